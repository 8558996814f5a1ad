// World span mappers: perspective-correct texture spans for 8- and 16-bit buffers, and span fills.
#pragma once

#include <cstdint>

// The working state of the wrapping and clamping mappers: the size of the texels they address.
// Each renderer holds its own (RenderSwiftmesh::spanTexture), so two renderers can draw at once.
struct SpanTextureSize {
  int32_t width = 1;
  int32_t height = 1;
};

// A world span mapper: draws length pixels from column x of the viewport at destination (the
// span's first pixel) from the texels (row pitch in bytes) with a surface's prepared gradient
// block (the current line's s0, t0, z0 and the x gradients). Always 1.
using WorldSpanMapper = int (*)(int32_t x, int32_t length, uint8_t* destination,
                                const uint8_t* texels, const float* gradients, int32_t pitch);
// The same with the state it draws with named: the form the renderer calls.
using SizedSpanMapper = int (*)(const SpanTextureSize& size, int32_t x, int32_t length,
                                uint8_t* destination, const uint8_t* texels,
                                const float* gradients, int32_t pitch);

// The mappers the world pass draws with, by colour buffer and texture kind. The renderer points
// at worldSpanMappers; another set (a reference mapper under test) can stand in for it.
struct WorldMapperSet {
  SizedSpanMapper lit8, plain8Small, plain8Large, plain8;
  SizedSpanMapper lit16, plain16Small, plain16;
};
extern const WorldMapperSet worldSpanMappers;

// Pixels per perspective-correct segment (one division each); a full segment steps by shifts.
constexpr int32_t kMapperSegment = 16;
constexpr int32_t kMapperSegmentShift = 4;

// C's truncating division of any int32 by 1 to 15 without a divide instruction (the steps of a
// span's short first segment). For 2^(l-1) < n <= 2^l and m = ceil(2^(32+l) / n), the magnitude
// x <= 2^31 gives x m / 2^(32+l) = x / n + x e / (n 2^(32+l)) with e = m n - 2^(32+l) < 2^l,
// an excess below 1 / (2n) while x / n lies at least 1 / n below the next whole number: the
// shifted product is floor(x / n). It fits 64 bits: m < 2^33, or m = 2^32 when n is a power of 2.
struct SmallDivisor {
  uint64_t multiplier;
  int32_t shift;
};

constexpr SmallDivisor MakeSmallDivisor(int32_t n) {
  int32_t l = 0;
  while ((int32_t{1} << l) < n) ++l;
  const uint64_t power = uint64_t{1} << (32 + l);
  return {(power + static_cast<uint64_t>(n) - 1) / static_cast<uint64_t>(n), 32 + l};
}

inline constexpr SmallDivisor kSmallDivisors[kMapperSegment] = {
    {0, 0},               MakeSmallDivisor(1),  MakeSmallDivisor(2),  MakeSmallDivisor(3),
    MakeSmallDivisor(4),  MakeSmallDivisor(5),  MakeSmallDivisor(6),  MakeSmallDivisor(7),
    MakeSmallDivisor(8),  MakeSmallDivisor(9),  MakeSmallDivisor(10), MakeSmallDivisor(11),
    MakeSmallDivisor(12), MakeSmallDivisor(13), MakeSmallDivisor(14), MakeSmallDivisor(15),
};

// a / n rounded toward 0 for 1 <= n < kMapperSegment.
inline int32_t DivideBySmall(int32_t a, int32_t n) {
  const SmallDivisor& d = kSmallDivisors[n];
  const uint32_t magnitude = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  const uint32_t quotient = static_cast<uint32_t>((uint64_t{magnitude} * d.multiplier) >> d.shift);
  return static_cast<int32_t>(a < 0 ? 0u - quotient : quotient);
}

// The plain 8-bit mappers address square textures of these sizes.
constexpr int32_t kSmallTextureSize = 64;
constexpr int32_t kLargeTextureSize = 256;

// Each mapper comes in two forms: with the size it wraps or clamps by given, and without, for
// callers outside a renderer, wrapping by the size last given to SetSpanTextureSize on the
// calling thread.

// 8-bit lit surface: the nearest texel, held inside the surface (no wrap).
int MapSpan8Lit(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
                const uint8_t* texels, const float* gradients, int32_t pitch);
int MapSpan8Lit(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                const float* gradients, int32_t pitch);
// 8-bit plain textures of 64 x 64 and 256 x 256, repeating.
int MapSpan8Tex64(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
                  const uint8_t* texels, const float* gradients, int32_t pitch);
int MapSpan8Tex64(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                  const float* gradients, int32_t pitch);
int MapSpan8Tex256(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
                   const uint8_t* texels, const float* gradients, int32_t pitch);
int MapSpan8Tex256(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                   const float* gradients, int32_t pitch);
// 8-bit plain texture of any other size, wrapping by the size.
int MapSpan8(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
             const uint8_t* texels, const float* gradients, int32_t pitch);
int MapSpan8(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
             const float* gradients, int32_t pitch);
// 16-bit plain texture of 64 x 64, repeating.
int MapSpan16Tex64(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
                   const uint8_t* texels, const float* gradients, int32_t pitch);
int MapSpan16Tex64(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                   const float* gradients, int32_t pitch);
// 16-bit lit surface or plain texture, wrapping by the size (a negative column or row counts
// back from the width or height).
int MapSpan16(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
              const uint8_t* texels, const float* gradients, int32_t pitch);
int MapSpan16(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
              const float* gradients, int32_t pitch);

// The size a mapper wraps by; sizes below 1 count as 1. The second form sets the calling
// thread's size for the mappers called without one.
void SetSpanTextureSize(SpanTextureSize& size, int32_t width, int32_t height);
void SetSpanTextureSize(int32_t width, int32_t height);

// n pixels of one value.
void FillSpan8(uint8_t* address, int32_t n, uint32_t value);
void FillSpan16(uint8_t* address, int32_t n, uint32_t value);
