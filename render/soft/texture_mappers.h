// World span mappers: perspective-correct texture spans for 8- and 16-bit buffers, and span fills.
#pragma once

#include <cstdint>

// A world span mapper: draws length pixels from column x of the viewport at destination (the
// span's first pixel) from the texels (row pitch in bytes) with a surface's prepared gradient
// block (the current line's s0, t0, z0 and the x gradients). Always 1.
using WorldSpanMapper = int (*)(int32_t x, int32_t length, uint8_t* destination,
                                const uint8_t* texels, const float* gradients, int32_t pitch);

// Pixels per perspective-correct segment (one division each); a full segment steps by shifts.
constexpr int32_t kMapperSegment = 16;
constexpr int32_t kMapperSegmentShift = 4;
// The plain 8-bit mappers address square textures of these sizes.
constexpr int32_t kSmallTextureSize = 64;
constexpr int32_t kLargeTextureSize = 256;

// 8-bit lit surface: the nearest texel, held inside the surface (no wrap).
int MapSpan8Lit(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                const float* gradients, int32_t pitch);
// 8-bit plain textures of 64 x 64 and 256 x 256, repeating.
int MapSpan8Tex64(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                  const float* gradients, int32_t pitch);
int MapSpan8Tex256(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                   const float* gradients, int32_t pitch);
// 8-bit plain texture of any other size, wrapping by the SetSpanTextureSize size.
int MapSpan8(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
             const float* gradients, int32_t pitch);
// 16-bit plain texture of 64 x 64, repeating.
int MapSpan16Tex64(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                   const float* gradients, int32_t pitch);
// 16-bit lit surface or plain texture, wrapping by the SetSpanTextureSize size (a negative
// column or row counts back from the width or height).
int MapSpan16(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
              const float* gradients, int32_t pitch);

// The size MapSpan8 and MapSpan16 wrap by; sizes below 1 count as 1.
void SetSpanTextureSize(int32_t width, int32_t height);

// n pixels of one value.
void FillSpan8(uint8_t* address, int32_t n, uint32_t value);
void FillSpan16(uint8_t* address, int32_t n, uint32_t value);
