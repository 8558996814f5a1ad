// Display, DisplayMode, DisplayModeList and DisplaySystem: base display, mode records and the flat calls.
#include "render/display.h"

#include "core/image.h"
#include "core/palette.h"
#include "core/type_io.h"

// Holds the base behaviour of displays, the records of their video modes and the null-tolerant
// functions callers go through. A call passes from DisplaySystem to a method of Display, where the
// base version mostly does nothing and a derived display does the work. The mode list, modeIndex,
// pixelType and palette are the shared state: modes are enumerated first, one is then chosen by
// its index, and pixelType decides how ColourToPixel packs a colour for drawing.
CRF_REGISTER_TYPE(DisplayMode, "DisplayMode", DefaultFactory<DisplayMode>, Type::ClassRecord());
CRF_REGISTER_TYPE(DisplayModeList, "DisplayModeList", DefaultFactory<DisplayModeList>,
                  List::ClassRecord());
CRF_REGISTER_TYPE(Display, "Display", DefaultFactory<Display>, Type::ClassRecord());

// ---- DisplayMode ----

DisplayMode::DisplayMode()
    : width(0), height(0), reserved(kReservedDefault), pixelType(IPF_None), flags(0),
      aspect(1.0f), name() {}

DisplayMode::DisplayMode(int32_t width, int32_t height, int32_t pixelType, float aspect,
                         int32_t reserved)
    : width(width), height(height), reserved(reserved), pixelType(pixelType), flags(0),
      aspect(aspect), name() {}

DisplayMode::~DisplayMode() = default;

// A failure can leave part of the record in the stream, since nothing is taken back. The flags go
// out whole; the bit that must not persist is dropped by Read.
int DisplayMode::Write(TypeIO& stream) {
  stream.WriteInt(width).WriteInt(height).WriteInt(pixelType).WriteInt(flags);
  if (!stream.Good()) return 0;
  stream.WriteFloat(aspect);
  return stream.Good() ? 1 : 0;
}

int DisplayMode::Read(TypeIO& stream) {
  // Values land in locals first, so a stream error at either check leaves the mode as it was.
  int32_t w = 0, h = 0, type = 0, bits = 0;
  stream.ReadInt(w).ReadInt(h).ReadInt(type).ReadInt(bits);
  if (!stream.Good()) return 0;
  float a = 0.0f;
  stream.ReadFloat(a);
  if (!stream.Good()) return 0;
  width = w;
  height = h;
  pixelType = type;
  // Flags stored as 3 come back as 2.
  flags = bits & ~DisplayModeFlagClearedOnRead;
  aspect = a;
  return 1;
}

float DisplayMode::AspectFor(int32_t width, int32_t height) {
  // floor(3w / 4) is 0 below two pixels: such a mode (the window pseudo-mode) is taken as square.
  if (width < 2) return 1.0f;
  // The check above keeps quarter at 1 or more, so neither division is by zero, and 64 bits keep 3
  // x width from overflowing. For 1280 x 1024, quarter is 960 and 1024 / 960 is 1, giving 1.0; for
  // 320 x 200, quarter is 240, the quotient is 0 and the result is 200 / 240, about 0.833.
  const uint64_t quarter = (3 * static_cast<uint64_t>(width)) / 4;
  const uint64_t q = static_cast<uint64_t>(static_cast<uint32_t>(height)) / quarter;
  if (q == 1) return 1.0f;
  return static_cast<float>(height) / (static_cast<float>(width) * 0.75f);
}

// ---- Display ----

Display::Display() : palette(nullptr), paletteActive(0), pixelType(IPF_None), modeIndex(-1), modes() {}

// A derived display must leave its mode in its own destructor: by the time this one runs, virtual
// calls reach only the base versions.
Display::~Display() = default;

int Display::Read(TypeIO&) { return 0; }
int Display::Write(TypeIO&) { return 0; }

int Display::GetSize(int32_t out[2]) {
  if (modeIndex == -1) return 0;
  DisplayMode* mode = modes.ItemAt(modeIndex);
  if (mode == nullptr) return 0;
  out[0] = mode->width;
  out[1] = mode->height;
  return 1;
}

int Display::SetMode(int32_t) { return 0; }

int Display::Close() {
  modeIndex = -1;
  EndPalette();
  return 0;
}

int Display::EnumerateModes(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int Display::Clear(uint32_t) { return 0; }
int Display::Flip(int) { return 0; }
int Display::AttachImage(Image*) { return 0; }
int Display::PresentRect(int32_t, int32_t, int32_t, int32_t) { return 0; }

int Display::BeginPalette() {
  paletteActive = 1;
  return 0;
}

int Display::EndPalette() {
  paletteActive = 0;
  return 0;
}

// Each channel loses its low bits to fit its field. For 0xFF8040C0 the 565 case gives 0x8218, the
// 1555 case 0xC118 and the 4444 case 0xF84C.
uint32_t Display::ColourToPixel(uint32_t colour) {
  const uint32_t a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF,
                 b = colour & 0xFF;
  switch (pixelType) {
    case IPF_8_I:
      // No palette set yet (start-up sets one right after the first mode): index 0.
      return palette != nullptr ? static_cast<uint32_t>(palette->NearestIndex(colour)) : 0;
    case IPF_8_A:
      return a;
    case IPF_1555_ARGB:
      return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    case IPF_565_RGB:
      return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    case IPF_888_RGB:
      return r << 16 | g << 8 | b;
    case IPF_4444_ARGB:
      return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
    // Types without a case, such as IPF_8888_ARGB and IPF_None, get the colour word unchanged.
    default:
      return colour;
  }
}

void Display::SetPixel(int32_t, int32_t, uint32_t) {}
uint32_t Display::GetPixel(int32_t, int32_t) { return 0; }
void Display::DrawLine(int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void Display::FrameRect(int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void Display::FillRect(int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void Display::Reserved(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       int32_t) {}
void Display::StretchBlit(int32_t, int32_t, int32_t, int32_t, Image*, int32_t, int32_t, int32_t,
                          int32_t) {}
void Display::CopyToImage(Image*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void Display::Blit(int32_t, int32_t, int32_t, int32_t, Image*, int32_t, int32_t) {}

// Both calls are virtual, so a derived display's own versions run around the change. The pointer
// must be stored before BeginPalette, which may copy colours out of the palette member.
int Display::SetPalette(Palette* newPalette) {
  EndPalette();
  palette = newPalette;
  return BeginPalette();
}

// ---- DisplaySystem ----

namespace DisplaySystem {

int EnumerateModes(Display* display, int32_t minWidth, int32_t minHeight, int32_t minBits,
                   int32_t maxWidth, int32_t maxHeight, int32_t maxBits) {
  if (display == nullptr) return 0;
  return display->EnumerateModes(minWidth, minHeight, minBits, maxWidth, maxHeight, maxBits);
}

int32_t GetModeCount(Display* display) { return display != nullptr ? display->modes.Count() : 0; }

DisplayMode* GetMode(Display* display, int32_t index) {
  // The range check lets a caller pass on the -1 from GetModeIndex and get null back.
  if (display == nullptr || index < 0 || index >= display->modes.Count()) return nullptr;
  return display->modes.ItemAt(index);
}

int SetMode(Display* display, int32_t index) {
  if (display == nullptr) return 0;
  return index == -1 ? display->Close() : display->SetMode(index);
}

int32_t GetModeIndex(Display* display) { return display != nullptr ? display->modeIndex : -1; }

int GetSize(Display* display, int32_t out[2]) {
  return display != nullptr ? display->GetSize(out) : 0;
}

int SetPalette(Display* display, Palette* palette) {
  if (display == nullptr) return 0;
  display->SetPalette(palette);
  return 1;
}

int Flip(Display* display, int wait) {
  if (display == nullptr) return 0;
  display->Flip(wait);
  return 1;
}

void CopyToImage(Display* display, Image* image, int32_t dx, int32_t dy, int32_t w, int32_t h,
                 int32_t sx, int32_t sy) {
  if (display != nullptr) display->CopyToImage(image, dx, dy, w, h, sx, sy);
}

}  // namespace DisplaySystem
