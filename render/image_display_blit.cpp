// Image::BlitToDisplay: hands an image rectangle to a display's 1:1 blit.
#include "core/image.h"
#include "render/display.h"

void Image::BlitToDisplay(Display* display, int32_t dx, int32_t dy, int32_t width, int32_t height,
                          int32_t sx, int32_t sy) {
  if (display != nullptr) display->Blit(dx, dy, width, height, this, sx, sy);
}
