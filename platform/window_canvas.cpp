// Window canvas: GDI's drawing rules on an XRGB picture the size of the client area.
#include "platform/window_canvas.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/screen_present.h"
#include "platform/sdl/sdl_backends.h"
#include "platform/window.h"

namespace {

// Read and replaced without a lock. Null stands for the SDL presenter.
std::atomic<CanvasPresenter*> installed{nullptr};

// 0x00BBGGRR to 0xFFRRGGBB.
uint32_t ToXrgb(uint32_t colourRef) {
    // Red and blue change places and green stays in the middle byte: 0x000000FF (red) becomes
    // 0xFFFF0000. The top byte of the reference is dropped.
    return 0xFF000000u | (colourRef & 0xFF) << 16 | (colourRef & 0xFF00) | (colourRef >> 16 & 0xFF);
}

uint32_t ToColourRef(uint32_t xrgb) {
    // The 0xFF top byte is dropped, so no pixel of the picture can read back as
    // CANVAS_INVALID_COLOUR.
    return (xrgb >> 16 & 0xFF) | (xrgb & 0xFF00) | (xrgb & 0xFF) << 16;
}

uint32_t Load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Widens a channel of the given bits to 8 by repeating its top bits.
uint32_t Widen(uint32_t value, int bits) { return (value << (8 - bits)) | (value >> (2 * bits - 8)); }

uint32_t SourceXrgb(const CanvasBits& s, int32_t x, int32_t y) {
    const uint8_t* row = s.pixels + static_cast<intptr_t>(y) * s.stride;
    switch (s.format) {
        case CANVAS_BITS_INDEXED:
            // Without a colour table the index is its own grey: 0x40 gives 0x404040.
            return 0xFF000000u | (s.colours ? s.colours[row[x]] & 0xFFFFFF : uint32_t(row[x]) * 0x010101u);
        case CANVAS_BITS_1555: {
            const uint32_t v = Load16(row + 2 * x);
            // The top bit of the word is ignored. Repeating the top bits lets a full channel reach
            // 255: 0x1F gives 0xF8 | 0x07 = 0xFF, and 0x10 gives 0x84.
            return 0xFF000000u | Widen(v >> 10 & 0x1F, 5) << 16 | Widen(v >> 5 & 0x1F, 5) << 8 |
                   Widen(v & 0x1F, 5);
        }
        case CANVAS_BITS_565: {
            const uint32_t v = Load16(row + 2 * x);
            return 0xFF000000u | Widen(v >> 11, 5) << 16 | Widen(v >> 5 & 0x3F, 6) << 8 |
                   Widen(v & 0x1F, 5);
        }
        case CANVAS_BITS_888: {
            const uint8_t* p = row + 3 * x;
            return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
        case CANVAS_BITS_8888: {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            return 0xFF000000u | (v & 0xFFFFFF);
        }
        case CANVAS_BITS_4444: {
            const uint32_t v = Load16(row + 2 * x);
            return 0xFF000000u | (v >> 8 & 0xF) * 0x11u << 16 | (v >> 4 & 0xF) * 0x11u << 8 |
                   (v & 0xF) * 0x11u;
        }
        default: return 0xFF000000u;
    }
}

int32_t BytesPerPixel(int32_t format) {
    switch (format) {
        case CANVAS_BITS_INDEXED: return 1;
        case CANVAS_BITS_888: return 3;
        case CANVAS_BITS_8888: return 4;
        case CANVAS_BITS_1555:
        case CANVAS_BITS_565:
        case CANVAS_BITS_4444: return 2;
        default: return 0;
    }
}

}  // namespace

void SetCanvasPresenter(CanvasPresenter* presenter) { installed.store(presenter); }

CanvasPresenter* GetCanvasPresenter() {
    // One load serves both the test and the answer, so a change by another thread in between
    // cannot slip a null past the test.
    CanvasPresenter* p = installed.load();
    return p ? p : SdlCanvasPresenterInstance();
}

WindowCanvas::WindowCanvas(PlatformWindow* window) : window_(window) {
    int32_t size[2];
    // Without a window or a client size the canvas stays 0 x 0 with a null picture, and the bounds
    // checks of the drawing calls then let nothing through.
    if (window_ != nullptr && WindowGetClientSize(window_, size)) Resize(size[0], size[1]);
}

WindowCanvas::~WindowCanvas() { delete[] pixels_; }

void WindowCanvas::Resize(int32_t width, int32_t height) {
    if (width == width_ && height == height_) return;
    if (width < 1 || height < 1) {
        // A minimised window keeps its picture for when it comes back.
        return;
    }
    uint32_t* fresh = new (std::nothrow) uint32_t[static_cast<size_t>(width) * height];
    // A failed allocation keeps the old picture and the old size together, so the bounds checks
    // still match the buffer.
    if (fresh == nullptr) return;
    std::fill(fresh, fresh + static_cast<size_t>(width) * height, 0xFF000000u);
    // Rows are copied one by one because the width is also the row pitch, which may change. On the
    // first call height_ is 0 and the null pixels_ is not read.
    for (int32_t y = 0; y < std::min(height, height_); ++y)
        std::memcpy(fresh + static_cast<size_t>(y) * width, pixels_ + static_cast<size_t>(y) * width_,
                    sizeof(uint32_t) * std::min(width, width_));
    delete[] pixels_;
    pixels_ = fresh;
    width_ = width;
    height_ = height;
}

int WindowCanvas::GetSize(int32_t out[2]) {
    if (window_ == nullptr) return 0;
    int32_t size[2];
    if (!WindowGetClientSize(window_, size)) return 0;
    // The picture may differ from the size reported: when the client area is below 1 x 1, out gets
    // that size while Width() and Height() keep the old one.
    Resize(size[0], size[1]);
    out[0] = size[0];
    out[1] = size[1];
    return 1;
}

void WindowCanvas::Plot(int32_t x, int32_t y, uint32_t xrgb) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<size_t>(y) * width_ + x] = xrgb;
}

void WindowCanvas::Span(int32_t x0, int32_t x1, int32_t y, uint32_t xrgb) {
    // The span is [x0, x1), clipped: on a picture 10 wide, -3 to 4 fills columns 0 to 3. Ends in
    // the wrong order fill nothing.
    if (y < 0 || y >= height_) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width_);
    for (int32_t x = x0; x < x1; ++x) pixels_[static_cast<size_t>(y) * width_ + x] = xrgb;
}

void WindowCanvas::SetPixel(int32_t x, int32_t y, uint32_t colourRef) { Plot(x, y, ToXrgb(colourRef)); }

uint32_t WindowCanvas::GetPixel(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return CANVAS_INVALID_COLOUR;
    return ToColourRef(pixels_[static_cast<size_t>(y) * width_ + x]);
}

void WindowCanvas::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colourRef) {
    const uint32_t xrgb = ToXrgb(colourRef);
    // Ends this far out are no screen drawing: refuse them rather than walk billions of points.
    constexpr int32_t kFar = 1 << 24;
    if (std::abs(x0) > kFar || std::abs(y0) > kFar || std::abs(x1) > kFar || std::abs(y1) > kFar)
        return;
    // Bresenham in 64 bits so that far-off ends cannot overflow; the last point is left out.
    int64_t x = x0, y = y0;
    // dy is kept negative so that one error term serves both axes. From (0, 0) to (3, 1) dx is 3,
    // dy is -1 and error starts at 2; three steps draw (0, 0), (1, 0) and (2, 1).
    const int64_t dx = std::llabs(int64_t(x1) - x0), dy = -std::llabs(int64_t(y1) - y0);
    const int64_t stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
    int64_t error = dx + dy;
    // Equal ends give zero steps, so such a line draws nothing.
    const int64_t steps = std::max(dx, -dy);
    for (int64_t i = 0; i < steps; ++i) {
        Plot(static_cast<int32_t>(x), static_cast<int32_t>(y), xrgb);
        // Taken once, before either change, so that both tests see the same error and one step can
        // move x and y together.
        const int64_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
    }
}

void WindowCanvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom,
                             uint32_t penColour, int filled, uint32_t brushColour) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1) return;
    const uint32_t pen = ToXrgb(penColour), brush = ToXrgb(brushColour);
    // Only the visible rows are walked, but the outline is found with the unclipped top and
    // bottom, so a cut-off rectangle gets no false edge at the picture's border.
    const int32_t y0 = std::max(top, 0), y1 = std::min(bottom, height_);
    for (int32_t y = y0; y < y1; ++y) {
        if (y == top || y == bottom - 1) {
            Span(left, right, y, pen);
        } else {
            if (filled) Span(left + 1, right - 1, y, brush);
            Plot(left, y, pen);
            Plot(right - 1, y, pen);
        }
    }
}

int WindowCanvas::StretchBits(int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                              const CanvasBits& source, int32_t sx, int32_t sy, int32_t sw,
                              int32_t sh) {
    if (pixels_ == nullptr || source.pixels == nullptr || dw < 1 || dh < 1 || sw < 1 || sh < 1 ||
        source.width < 1 || source.height < 1 || BytesPerPixel(source.format) == 0 ||
        source.stride < source.width * BytesPerPixel(source.format))
        return 0;
    // Each destination pixel takes the source pixel under its left or top edge. The columns are
    // worked out once; those landing outside the source are left out.
    const int64_t rowStart = std::max<int64_t>(0, -int64_t(dy));
    // With dy = -5, dh = 20 and a picture 10 high, j runs from 5 to 14, which are picture rows 0
    // to 9.
    const int64_t rowEnd = std::min<int64_t>(dh, int64_t(height_) - dy);
    const int64_t colStart = std::max<int64_t>(0, -int64_t(dx));
    const int64_t colEnd = std::min<int64_t>(dw, int64_t(width_) - dx);
    if (rowStart >= rowEnd || colStart >= colEnd) return 0;
    columns_.clear();
    try {
        // Reserving the whole visible width up front keeps push_back in the loop below from
        // allocating, and so from throwing outside the try.
        columns_.reserve(static_cast<size_t>(colEnd - colStart));
    } catch (...) {
        return 0;  // no memory for the column list: nothing drawn
    }
    int64_t firstColumn = -1;
    for (int64_t i = colStart; i < colEnd; ++i) {
        // i counts from the unclipped left edge, so clipping does not shift the picture. It is
        // never negative, so the division rounds down: stretching 2 columns to 4 takes 0, 0, 1, 1,
        // and shrinking 4 to 2 takes 0 and 2.
        const int64_t x = int64_t(sx) + i * sw / dw;
        if (x < 0 || x >= source.width) {
            if (firstColumn >= 0) break;  // past the source's right edge: the rest is too
            continue;
        }
        // The columns inside the source form one unbroken run, as x never falls when i grows, so
        // this start and the length of the list describe all of it.
        if (firstColumn < 0) firstColumn = i;
        columns_.push_back(static_cast<int32_t>(x));
    }
    if (columns_.empty()) return 0;
    const int32_t count = static_cast<int32_t>(columns_.size());
    const int32_t* xs = columns_.data();
    int drawn = 0;
    for (int64_t j = rowStart; j < rowEnd; ++j) {
        const int64_t y = int64_t(sy) + j * sh / dh;
        if (y < 0 || y >= source.height) continue;
        // out[i] pairs with xs[i]: both begin at firstColumn, not at the left edge dx.
        uint32_t* out = pixels_ + static_cast<size_t>(dy + j) * width_ + (dx + firstColumn);
        const uint8_t* row = source.pixels + static_cast<intptr_t>(y) * source.stride;
        if (source.format == CANVAS_BITS_INDEXED && source.colours != nullptr) {
            for (int32_t i = 0; i < count; ++i) out[i] = 0xFF000000u | (source.colours[row[xs[i]]] & 0xFFFFFF);
        } else if (source.format == CANVAS_BITS_565) {
            const uint32_t* words = ScreenXrgbOf565();
            for (int32_t i = 0; i < count; ++i) out[i] = words[Load16(row + 2 * xs[i])];
        } else {
            for (int32_t i = 0; i < count; ++i) out[i] = SourceXrgb(source, xs[i], static_cast<int32_t>(y));
        }
        drawn = 1;
    }
    return drawn;
}

void WindowCanvas::CopyFrom(int32_t x, int32_t y, int32_t w, int32_t h, WindowCanvas& source,
                            int32_t sx, int32_t sy) {
    for (int32_t j = 0; j < h; ++j) {
        const int64_t ty = int64_t(y) + j, fy = int64_t(sy) + j;
        if (ty < 0 || ty >= height_ || fy < 0 || fy >= source.height_) continue;
        for (int32_t i = 0; i < w; ++i) {
            const int64_t tx = int64_t(x) + i, fx = int64_t(sx) + i;
            if (tx < 0 || tx >= width_ || fx < 0 || fx >= source.width_) continue;
            pixels_[ty * width_ + tx] = source.pixels_[fy * source.width_ + fx];
        }
    }
}

void WindowCanvas::Present() {
    // pixels_ is set only together with a size of at least 1 x 1, so the presenter is never handed
    // an empty picture.
    if (window_ != nullptr && pixels_ != nullptr)
        GetCanvasPresenter()->Present(window_, pixels_, width_, height_);
}
