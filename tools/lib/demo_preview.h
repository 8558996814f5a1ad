// DemoRiderPreview: draws a rider on a bike from the demo boxes with the software renderer, as a
// race puts them together, so the models can be looked at and checked.
#pragma once

#include <cstdint>
#include <string>

class Image;

struct DemoRiderView {
  std::string animation = "m_a_pedalsit";  // the rider's animation model
  float keyFrame = 1.0f;                   // its key-frame position
  std::string skin = "mskin1";
  int32_t bike = 0;           // bike row 0..7
  float forkAngle = 0.0f;     // degrees, positive to the left
  float yaw = 60.0f;          // the camera's direction round the rider, degrees (0 behind)
  float pitch = 12.0f;        // degrees above the horizon
  float distance = 11.0f;     // feet from the rider's middle
  int32_t width = 320;
  int32_t height = 240;
  int32_t pixelType = 4;      // IPF_565_RGB; IPF_8_I draws through the demo palette
};

// Merges the boxes a race merges from the folder libraryDir (host path of the set's
// "library" folder), places the rider object with its bike nodes and draws it into out (the
// renderer's colour buffer, copied; 8-bit pictures carry the palette). 1, or 0 with a message in
// error when a box is missing or nothing can be drawn.
int RenderDemoRider(const std::string& libraryDir, const DemoRiderView& view, Image& out,
                    std::string& error);
