// Gamma correction of images and of a model's material images through one lookup table.
#include "game/race/gamma.h"

#include <cmath>
#include <cstring>

#include "core/image.h"
#include "core/palette.h"
#include "game/settings/game_settings.h"
#include "scene/engine_models.h"
#include "scene/material.h"
#include "scene/model3d.h"

// Every correction goes through one shared table. ApplyGammaToLibrary walks a model's materials
// and hands their images to ApplyGamma, which fetches the table from PrepareGammaLookup and
// changes either the palette or, through CorrectRows, the pixels. Nothing marks an image as
// corrected, so a second call corrects it again, and a later change of the setting affects only
// images processed after it.
const float kGammaExponents[kGammaLevels] = {1.5f, 1.4f, 1.3f, 1.2f, 1.1f, 1.0f,
                                             0.9f, 0.8f, 0.7f, 0.6f, 0.5f};

namespace {

// Just under 256, so that the brightest input stays inside a byte.
constexpr float kLookupScale = 255.99f;

uint8_t gammaLookup[256];
// No valid level equals -1, so the first call to PrepareGammaLookup builds the table.
int32_t builtLevel = -1;

// Expands a channel of the given bit width to 8 bits, looks it up and cuts it back.
inline uint32_t Channel(const uint8_t* lookup, uint32_t value, uint32_t bits) {
  // With exponent 0.5, a 5-bit 8 becomes 64, looks up 127 and is cut back to 15.
  const uint32_t shift = 8 - bits;
  return static_cast<uint32_t>(lookup[value << shift]) >> shift;
}

void CorrectRows(Image& image, const uint8_t* lookup) {
  const int32_t width = image.width;
  for (int32_t y = 0; y < image.height; ++y) {
    // Widened before multiplying, so that a large image's row offset does not overflow 32 bits.
    uint8_t* row = image.firstRow + static_cast<int64_t>(y) * image.stride;
    switch (image.pixelType) {
      case IPF_8_I:
        // ApplyGamma sends 8-bit images here only when they have no palette; their bytes are then
        // corrected as levels themselves.
        for (int32_t x = 0; x < width; ++x) row[x] = lookup[row[x]];
        break;
      case IPF_1555_ARGB:
      case IPF_565_RGB:
      case IPF_4444_ARGB:
        for (int32_t x = 0; x < width; ++x) {
          uint16_t p;
          // Copied through memcpy because a row need not be aligned for 16-bit access.
          std::memcpy(&p, row + 2 * x, 2);
          uint32_t v = p;
          if (image.pixelType == IPF_1555_ARGB) {
            v = (v & 0x8000u) | (Channel(lookup, (v >> 10) & 31, 5) << 10) |
                (Channel(lookup, (v >> 5) & 31, 5) << 5) | Channel(lookup, v & 31, 5);
          } else if (image.pixelType == IPF_565_RGB) {
            v = (Channel(lookup, (v >> 11) & 31, 5) << 11) |
                (Channel(lookup, (v >> 5) & 63, 6) << 5) | Channel(lookup, v & 31, 5);
          } else {
            v = (v & 0xF000u) | (Channel(lookup, (v >> 8) & 15, 4) << 8) |
                (Channel(lookup, (v >> 4) & 15, 4) << 4) | Channel(lookup, v & 15, 4);
          }
          p = static_cast<uint16_t>(v);
          std::memcpy(row + 2 * x, &p, 2);
        }
        break;
      case IPF_888_RGB:
        // All three channels share one table, so their order does not matter; bytes between the
        // row's last pixel and the stride stay as they are.
        for (int32_t x = 0; x < 3 * width; ++x) row[x] = lookup[row[x]];
        break;
      case IPF_8888_ARGB:
        // Blue, green, red, alpha in memory: the alpha byte stays.
        for (int32_t x = 0; x < width; ++x) {
          uint8_t* p = row + 4 * x;
          p[0] = lookup[p[0]];
          p[1] = lookup[p[1]];
          p[2] = lookup[p[2]];
        }
        break;
      default:
        return;
    }
  }
}

}  // namespace

const uint8_t* PrepareGammaLookup() {
  int32_t level = gameSettings.GetSetting(kSettingGamma);
  if (level < 0 || level > kGammaMax) {
    level = level < 0 ? 0 : kGammaMax;
    gameSettings.SetSetting(kSettingGamma, level);
  }
  if (level != builtLevel) {
    const float e = kGammaExponents[level];
    for (int i = 0; i < 256; ++i) {
      const float base = static_cast<float>(i) / 256.0f;
      // Entry 64 has base 0.25: level 0 (exponent 1.5) gives 31, level 10 (exponent 0.5) gives
      // 127.
      gammaLookup[i] = static_cast<uint8_t>(std::pow(base, e) * kLookupScale);
    }
    builtLevel = level;
  }
  return gammaLookup;
}

int32_t GammaBuiltLevel() { return builtLevel; }

void ApplyGamma(Image* image) {
  // Comes before the null test, so even a call without an image brings the table up to date.
  const uint8_t* lookup = PrepareGammaLookup();
  if (image == nullptr) return;
  if (image->pixelType == IPF_8_I && image->palette != nullptr) {
    uint8_t* colours = image->palette->colours;
    // The pixels are indices into these colours and must stay unchanged.
    for (int32_t i = 0; i < Palette::kColourBytes; ++i) colours[i] = lookup[colours[i]];
    return;
  }
  if (image->pixelType == IPF_8_A || image->firstRow == nullptr || image->width <= 0 ||
      image->height <= 0) {
    return;
  }
  CorrectRows(*image, lookup);
}

void ApplyGammaToLibrary(Model3D* model) {
  if (model == nullptr) return;
  PrepareGammaLookup();
  for (int32_t index = 0;; ++index) {
    Material* material = FindMaterial(model, index, nullptr);
    // The model gives no count here; the first index without a material ends the walk.
    if (material == nullptr) break;
    Image* first = GetMaterialImage(material, 0);
    const char* name = material->name.Text();
    if (first != nullptr && first->pixelType == IPF_8888_ARGB && name != nullptr &&
        std::strncmp(name, kTerrainPrefix, std::strlen(kTerrainPrefix)) == 0) {
      continue;
    }
    for (int32_t i = 0;; ++i) {
      Image* image = GetMaterialImage(material, i);
      if (image == nullptr) break;
      ApplyGamma(image);
    }
  }
}
