// Benchmarks of the present path at 640 x 480: the page conversion alone (8-bit through the palette, 5-6-5),
// a whole full-screen flip into memory, and a flip uploaded to an SDL window surface (dummy driver).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/palette.h"
#include "platform/fullscreen_surface.h"
#include "platform/memory/memory_screen.h"
#include "platform/memory/memory_window.h"
#include "platform/screen_present.h"
#include "platform/window.h"
#include "platform/window_canvas.h"
#include "render/fullscreen_display.h"
#include "render/window_display.h"

namespace {

// Times the steps that bring a finished frame to the screen, from bare pixel conversion up to
// whole flips and window presents. The conversion cases run on plain buffers, while the others
// build a window and a display, pick a mode and repeat one present call. The in-memory cases first
// install local objects as the global platform services, since window creation and mode listing
// depend on them. Teardown runs backwards: the display goes at the end of an inner block, then the
// window, then the service pointers are cleared.
constexpr int32_t kWidth = 640, kHeight = 480;

void BM_ConvertIndexed(benchmark::State& state) {
  std::vector<uint8_t> page(size_t(kWidth) * kHeight);
  // 31 is odd, so the byte steps through all 256 palette indices before repeating: 0, 31, 62 and
  // so on to 248, then 279 wraps to 23.
  for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 31);
  std::vector<uint32_t> out(page.size());
  uint32_t xrgb[256];
  // Only i = 255 carries past 24 bits (0x010100FD), and the carry lands in the top byte that is
  // already 0xFF, giving 0xFF0100FD.
  for (uint32_t i = 0; i < 256; ++i) xrgb[i] = 0xFF000000u | i * 0x010203u;
  for (auto _ : state) {
    ScreenConvertIndexed(page.data(), kWidth, xrgb, out.data(), kWidth * 4, kWidth, kHeight);
    benchmark::DoNotOptimize(out.data());
  }
  // Items are pixels, so the reported rate is pixels per second.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ConvertIndexed);

void BM_Convert565(benchmark::State& state) {
  std::vector<uint16_t> page(size_t(kWidth) * kHeight);
  // The multiplication comes before the shift, and the cast keeps bits 16 to 31 of the product: i
  // = 1 gives 0x9E37, i = 2 gives 0x3C6E.
  for (size_t i = 0; i < page.size(); ++i) page[i] = uint16_t(i * 2654435761u >> 16);
  std::vector<uint32_t> out(page.size());
  for (auto _ : state) {
    // Row strides are in bytes, not pixels: 1280 for the 16-bit page and 2560 for the output.
    ScreenConvert565(reinterpret_cast<uint8_t*>(page.data()), kWidth * 2, out.data(), kWidth * 4, kWidth,
                     kHeight);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Convert565);

// A whole DirectDrawDisplay flip on the in-memory screen: chain swap, conversion, frame copy.
void FlipInMemory(benchmark::State& state, int32_t bits) {
  MemoryWindowSystem windows;
  MemoryScreen screen;
  SetWindowSystem(&windows);
  SetFullscreenSurfaces(&screen);
  PlatformWindow* window = WindowCreate("bench", kWidth, kHeight, WINDOW_FULLSCREEN);
  {
    DirectDrawDisplay display(window);
    // The mode must be offered before the enumeration, as SetMode(0) takes the first mode listed.
    screen.Offer(kWidth, kHeight, bits);
    display.EnumerateModes(0, 0, 8, 1600, 1200, 32);
    display.SetMode(0);
    Palette palette;
    display.SetPalette(&palette);
    display.FillRect(0, 0, kWidth, kHeight, bits == 8 ? 7 : 0xF800);
    for (auto _ : state) benchmark::DoNotOptimize(display.Flip(1));
    display.Close();
  }
  WindowDestroy(window);
  // The globals point at locals of this function, so they are cleared before those go out of
  // scope.
  SetFullscreenSurfaces(nullptr);
  SetWindowSystem(nullptr);
}

void BM_FlipMemory8(benchmark::State& state) { FlipInMemory(state, 8); }
void BM_FlipMemory565(benchmark::State& state) { FlipInMemory(state, 16); }
BENCHMARK(BM_FlipMemory8);
BENCHMARK(BM_FlipMemory565);

// The same flip through SDL to the window surface of the dummy driver.
void FlipSdl(benchmark::State& state, int32_t type) {
  // SDL reads the variable when its video starts, so it is set before the window is created; the 1
  // replaces a value already in the environment.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  PlatformWindow* window = WindowCreate("bench", kWidth, kHeight, 0);
  if (window == nullptr) {
    state.SkipWithError("no SDL video");
    return;
  }
  {
    DirectDrawDisplay display(window);
    display.EnumerateModes(0, 0, 8, 1600, 1200, 32);
    int32_t index = -1;
    // There is no early exit, so the last mode with the wanted pixel type wins; -1 remains when
    // none matches.
    for (int32_t i = 0; i < display.modes.Count(); ++i)
      if (display.modes.ItemAt(i)->pixelType == type) index = i;
    if (index < 0 || !display.SetMode(index)) {
      state.SkipWithError("no mode");
    } else {
      Palette palette;
      display.SetPalette(&palette);
      for (auto _ : state) benchmark::DoNotOptimize(display.Flip(1));
      const DisplayMode* mode = display.modes.ItemAt(index);
      // The mode comes from the driver's list and need not be 640 x 480, so the label records the
      // size measured.
      state.SetLabel(std::to_string(mode->width) + "x" + std::to_string(mode->height));
    }
    display.Close();
  }
  WindowDestroy(window);
}

void BM_FlipSdlDummy8(benchmark::State& state) { FlipSdl(state, IPF_8_I); }
void BM_FlipSdlDummy565(benchmark::State& state) { FlipSdl(state, IPF_565_RGB); }
BENCHMARK(BM_FlipSdlDummy8);
BENCHMARK(BM_FlipSdlDummy565);

}  // namespace

namespace {

// The window display's present: a 5-6-5 or 8-bit frame blitted 1:1 onto the canvas (conversion to
// XRGB included), shown in memory.
void WindowBlit(benchmark::State& state, int32_t type) {
  MemoryWindowSystem windows;
  SetWindowSystem(&windows);
  // One object serves as both window system and presenter, so both globals must be cleared at the
  // end.
  SetCanvasPresenter(&windows);
  PlatformWindow* window = WindowCreate("bench", kWidth, kHeight, WINDOW_RESIZABLE);
  {
    WindowCanvas canvas(window);
    DCDisplay display(window, &canvas);
    display.EnumerateModes(0, 0, 0, 0, 0, 0);
    display.SetMode(0);
    // Only the 8-bit frame gets a palette; 5-6-5 pixels carry their own colour, such as 0xF800 for
    // full red.
    Image frame(kWidth, kHeight, type, type == IPF_8_I ? defaultPalette : nullptr);
    frame.Clear(type == IPF_8_I ? 7 : 0xF800);
    display.AttachImage(&frame);
    for (auto _ : state) benchmark::DoNotOptimize(display.PresentAll());
  }
  WindowDestroy(window);
  SetCanvasPresenter(nullptr);
  SetWindowSystem(nullptr);
}

void BM_WindowPresent8(benchmark::State& state) { WindowBlit(state, IPF_8_I); }
void BM_WindowPresent565(benchmark::State& state) { WindowBlit(state, IPF_565_RGB); }
BENCHMARK(BM_WindowPresent8);
BENCHMARK(BM_WindowPresent565);

}  // namespace
