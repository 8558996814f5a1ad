// The OpenGL back-end of the 3D device service.
#pragma once

#include <cstdint>

class Device3DSystem;

Device3DSystem* GlDevice3DSystemInstance();

// Test hooks of the OpenGL device: report the device as a software device (no hardware
// description), and make every context off-screen (EGL surfaceless) even with a GL window.
void GlDevice3DReportSoftware(int on);
void GlDevice3DForceHeadless(int on);

struct Device3DSurface;
// Test hook: the 0xAARRGGBB words GL holds for one level of a texture surface (uploading it first
// when it changed); 1, or 0 without a texture or context.
int GlDevice3DReadTexture(Device3DSurface* texture, int level, uint32_t* out, int32_t count);
// 1 when the device draws into an SDL GL window's context, 0 when off-screen.
int GlDevice3DHasWindowContext();
