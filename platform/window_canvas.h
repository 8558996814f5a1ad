// Window canvas: an XRGB picture of a window's client area, drawn with GDI's rules and shown at once.
#pragma once

#include <cstdint>
#include <vector>

struct PlatformWindow;
class PaletteHandle;

// Colours are GDI colour references, 0x00BBGGRR.
constexpr uint32_t CANVAS_INVALID_COLOUR = 0xFFFFFFFF;

// Source pixel layouts of CanvasStretchBits.
enum CanvasBitsFormat : int32_t {
    CANVAS_BITS_INDEXED = 1,  // 8-bit indices into colours
    CANVAS_BITS_1555 = 3,
    CANVAS_BITS_565 = 4,
    CANVAS_BITS_888 = 5,      // bytes blue, green, red
    CANVAS_BITS_8888 = 6,     // 0xAARRGGBB words
    CANVAS_BITS_4444 = 7,
};

// A top-down source picture.
struct CanvasBits {
    int32_t width, height;
    int32_t stride;           // bytes from one row to the next
    int32_t format;           // CanvasBitsFormat
    const uint8_t* pixels;
    const uint32_t* colours;  // 256 0x00RRGGBB words for CANVAS_BITS_INDEXED
};

// The canvas of one window. Its size follows the window's client area.
class WindowCanvas {
public:
    // Null window: a canvas with no picture (every call does nothing, sizes 0).
    explicit WindowCanvas(PlatformWindow* window);
    ~WindowCanvas();
    WindowCanvas(const WindowCanvas&) = delete;
    WindowCanvas& operator=(const WindowCanvas&) = delete;

    PlatformWindow* Window() const { return window_; }
    // Client width and height; 0 (out untouched) without a window. Resizes the picture (kept
    // content in the overlap, black elsewhere) when the client area changed.
    int GetSize(int32_t out[2]);
    // The colour as shown: the picture holds 24 bits, so every colour is its own nearest.
    uint32_t NearestColour(uint32_t colourRef) const { return colourRef & 0x00FFFFFF; }

    // One pixel; points outside are not drawn. GetPixel answers CANVAS_INVALID_COLOUR outside.
    void SetPixel(int32_t x, int32_t y, uint32_t colourRef);
    uint32_t GetPixel(int32_t x, int32_t y);
    // A one-pixel line from (x0, y0) towards (x1, y1); the end pixel is not drawn.
    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colourRef);
    // A rectangle covering [left, right) x [top, bottom): a one-pixel outline in the pen colour
    // and, when filled, the inside in the brush colour. Corners given in either order.
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t penColour,
                   int filled, uint32_t brushColour);
    // Scales the source rectangle (sx, sy, sw, sh) onto (dx, dy, dw, dh), each destination pixel
    // taking the nearest source pixel; source row sy lands on row dy. Clipped to the picture and
    // the source. 1 when something was drawn, else 0.
    int StretchBits(int32_t dx, int32_t dy, int32_t dw, int32_t dh, const CanvasBits& source,
                    int32_t sx, int32_t sy, int32_t sw, int32_t sh);
    // Copies a rectangle of another canvas (1:1, clipped to both).
    void CopyFrom(int32_t x, int32_t y, int32_t w, int32_t h, WindowCanvas& source, int32_t sx,
                  int32_t sy);
    // The selected logical palette (not owned), or null.
    void SelectPalette(PaletteHandle* palette) { palette_ = palette; }
    PaletteHandle* SelectedPalette() const { return palette_; }

    // Shows the picture in the window.
    void Present();

    // The picture: XRGB words, row y at Pixels() + y * width.
    const uint32_t* Pixels() const { return pixels_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

private:
    void Plot(int32_t x, int32_t y, uint32_t xrgb);
    void Span(int32_t x0, int32_t x1, int32_t y, uint32_t xrgb);
    void Resize(int32_t width, int32_t height);

    PlatformWindow* window_;
    PaletteHandle* palette_ = nullptr;
    uint32_t* pixels_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    std::vector<int32_t> columns_;  // the source column of each destination column of a stretch
};

// Shows canvas pictures in their windows; the canvas asks the installed one.
class CanvasPresenter {
public:
    virtual ~CanvasPresenter() = default;
    virtual void Present(PlatformWindow* window, const uint32_t* xrgb, int32_t width,
                         int32_t height) = 0;
};

// Installs a presenter (not owned); null restores the SDL one.
void SetCanvasPresenter(CanvasPresenter* presenter);
CanvasPresenter* GetCanvasPresenter();
