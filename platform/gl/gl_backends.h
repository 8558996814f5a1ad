// The OpenGL back-end of the 3D device service.
#pragma once

class Device3DSystem;

Device3DSystem* GlDevice3DSystemInstance();

// Test hooks of the OpenGL device: report the device as a software device (no hardware
// description), and make every context off-screen (EGL surfaceless) even with a GL window.
void GlDevice3DReportSoftware(int on);
void GlDevice3DForceHeadless(int on);
