// Tests of the world span mappers against the reference per-pixel mappers on chosen and random
// gradients (the positions' limits, NaN, long spans), and of the division of the short segment.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "render/soft/texture_mappers.h"
#include "render/soft/world_surfaces.h"
#include "tests/render/soft/reference_world_mappers.h"
#include "tests/render/soft/span_gradients.h"

namespace {

TEST(SmallDivision, MatchesCDivisionAcrossTheInt32Range) {
  for (int32_t n = 1; n < kMapperSegment; ++n) {
    std::vector<int64_t> dividends;
    // The ends of the range, around 0 and a stride through all of it.
    for (int64_t a = 0; a < 70000; ++a) {
      dividends.push_back(INT32_MIN + a);
      dividends.push_back(INT32_MAX - a);
      dividends.push_back(a - 35000);
    }
    for (int64_t a = INT32_MIN; a <= INT32_MAX; a += 65521) dividends.push_back(a);
    // Multiples of n and their neighbours, where a rounding error would show first.
    for (int64_t q = INT32_MIN / n; q <= INT32_MAX / n; q += 9973) {
      for (int64_t d = -1; d <= 1; ++d) {
        const int64_t a = q * n + d;
        if (a >= INT32_MIN && a <= INT32_MAX) dividends.push_back(a);
      }
    }
    int32_t wrong = 0;
    for (const int64_t a64 : dividends) {
      const int32_t a = static_cast<int32_t>(a64);
      if (DivideBySmall(a, n) != a / n) {
        if (++wrong < 4) ADD_FAILURE() << a << " / " << n << " gave " << DivideBySmall(a, n);
      }
    }
    EXPECT_EQ(wrong, 0) << "divisor " << n;
  }
}

// One mapper of the engine's set and of the reference set, and the texels it reads.
struct MapperCase {
  const char* name;
  SizedSpanMapper WorldMapperSet::*mapper;
  int32_t texelSize;
  int32_t width, height, pitch;
};

const MapperCase kMappers[] = {
    {"lit8", &WorldMapperSet::lit8, 1, 37, 23, 40},
    {"lit8 odd pitch", &WorldMapperSet::lit8, 1, 5, 3, 7},
    {"plain8 64", &WorldMapperSet::plain8Small, 1, 64, 64, 64},
    {"plain8 256", &WorldMapperSet::plain8Large, 1, 256, 256, 256},
    {"plain8 other", &WorldMapperSet::plain8, 1, 32, 16, 32},
    {"lit16", &WorldMapperSet::lit16, 2, 29, 17, 60},
    {"plain16 64", &WorldMapperSet::plain16Small, 2, 64, 64, 128},
    {"plain16 other", &WorldMapperSet::plain16, 2, 10, 6, 20},
    // A pitch beyond the 16-bit multiply-add: the scalar segments.
    {"lit16 wide", &WorldMapperSet::lit16, 2, 20000, 2, 40000},
    {"lit8 wide", &WorldMapperSet::lit8, 1, 33000, 2, 33000},
};

// Draws the span with both mappers into buffers with a guard band after the span and expects
// the same bytes, guard included.
void ExpectSameSpan(const MapperCase& m, const std::vector<uint8_t>& texels, int32_t x,
                    int32_t length, const std::vector<float>& g, const char* what) {
  SpanTextureSize size;
  SetSpanTextureSize(size, m.width, m.height);
  constexpr int32_t kGuard = 8;
  const size_t bytes = static_cast<size_t>(length + kGuard) * static_cast<size_t>(m.texelSize);
  std::vector<uint8_t> engine(bytes, 0xA5);
  std::vector<uint8_t> expected(bytes, 0xA5);
  (worldSpanMappers.*m.mapper)(size, x, length, engine.data(), texels.data(), g.data(), m.pitch);
  (reference::mappers.*m.mapper)(size, x, length, expected.data(), texels.data(), g.data(),
                                 m.pitch);
  if (engine != expected) {
    size_t at = 0;
    while (engine[at] == expected[at]) ++at;
    ADD_FAILURE() << m.name << ", " << what << ": x " << x << " length " << length
                  << " differs first at byte " << at;
  }
}

std::vector<uint8_t> Texels(const MapperCase& m) {
  std::vector<uint8_t> texels(static_cast<size_t>(m.pitch) * static_cast<size_t>(m.height));
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i * 37 + i / 251);
  return texels;
}

TEST(WorldMappersAgainstReference, ChosenGradientsAndLengths) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct GradientCase {
    const char* what;
    std::vector<float> g;
  };
  const GradientCase gradients[] = {
      {"receding floor", Block(0.5f, 0.3f, 2.0f, 0.05f, 0.9f, -0.002f)},
      {"inside a lit surface", Block(3.0f, 0.02f, 2.0f, 0.01f, 0.5f, 0.0001f)},
      {"negative positions", Block(-40.0f, 0.7f, -9.0f, -0.3f, 1.0f, 0.0f)},
      {"z through zero", Block(1.0f, 0.5f, 2.0f, 0.25f, 0.01f, -0.0004f)},
      {"z zero", Block(1.0f, 0.5f, -2.0f, 0.25f, 0.0f, 0.0f)},
      {"beyond the limits", Block(1e12f, -1e9f, -1e12f, 3e9f, 1.0f, 0.0f)},
      {"at the limits", Block(8192.0f, 0.0f, -8192.0f, 0.0f, 1.0f, 0.0f)},
      {"NaN z", Block(1.0f, 0.5f, 2.0f, 0.25f, nan, 0.0f)},
      {"NaN s", Block(nan, 0.5f, 2.0f, 0.25f, 1.0f, 0.0f)},
      {"infinite t step", Block(1.0f, 0.5f, 2.0f, inf, 1.0f, 0.0f)},
      {"steep steps", Block(0.0f, 90.0f, 0.0f, -70.0f, 1.0f, 0.0f)},
      {"half texels", Block(0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 0.0f)},
  };
  // Every short first segment, one segment and more, and spans of several chunks.
  std::vector<int32_t> lengths;
  for (int32_t n = 1; n <= 40; ++n) lengths.push_back(n);
  for (const int32_t n : {255, 256, 511, 512, 513, 527, 528, 529, 1100}) lengths.push_back(n);
  for (const MapperCase& m : kMappers) {
    const std::vector<uint8_t> texels = Texels(m);
    for (const GradientCase& c : gradients) {
      for (const int32_t length : lengths) {
        for (const int32_t x : {0, 3, 301}) ExpectSameSpan(m, texels, x, length, c.g, c.what);
      }
    }
  }
}

TEST(WorldMappersAgainstReference, RandomGradients) {
  std::mt19937 rng(20261219);
  // Magnitudes from tiny to past the limits, either sign.
  auto value = [&rng](float largest) {
    const float magnitude = std::ldexp(1.0f, static_cast<int>(rng() % 40) - 20);
    const float sign = (rng() & 1) != 0 ? -1.0f : 1.0f;
    const float fraction = 0.5f + static_cast<float>(rng() % 1000) / 1000.0f;
    const float v = sign * magnitude * fraction;
    return std::fabs(v) > largest ? sign * largest * fraction : v;
  };
  for (const MapperCase& m : kMappers) {
    const std::vector<uint8_t> texels = Texels(m);
    for (int i = 0; i < 300; ++i) {
      const float z0 = value(4.0f);
      const std::vector<float> g =
          Block(value(1e6f), value(1e3f), value(1e6f), value(1e3f), z0, value(0.01f));
      const int32_t length = 1 + static_cast<int32_t>(rng() % 700);
      const int32_t x = static_cast<int32_t>(rng() % 640);
      ExpectSameSpan(m, texels, x, length, g, "random");
    }
  }
}

}  // namespace
