// Direct3DTexture and Direct3DTextureList: device textures made from engine images and materials,
// and the texture-format map from engine pixel formats to device formats ("texture formats.txt").
#pragma once

#include <cstdint>

#include "core/list.h"
#include "platform/device3d.h"

class Image;
class Material;
class Direct3DTextureList;
struct PlatformFile;

// Engine formats with a map entry: codes 1..7 (IPF_8_I .. IPF_4444_ARGB).
constexpr int32_t kTextureFormatCodes = 7;

// One device texture surface and what it was made from.
class Direct3DTexture : public Type {
public:
  Direct3DTexture();
  ~Direct3DTexture() override;  // Release
  Direct3DTexture(const Direct3DTexture&) = delete;
  Direct3DTexture& operator=(const Direct3DTexture&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // A one-level texture of the image: 1, or 0 when it cannot be made.
  int CreateFromImage(Image* source, Direct3DTextureList* list);
  // A texture with one level per image of the material: 1 or 0.
  int CreateFromMaterial(Material* source, Direct3DTextureList* list);
  // Copies the source images into the levels, converting pixels: 0 without a surface, else 1.
  int Load();
  // Releases the surface.
  void Release();

  Device3DSurface* surface;  // owned; null = no texture
  Device3DSurface* texture;  // what SetTexture takes (the surface's top level)
  Material* material;        // not owned; null for an image texture
  Image* image;              // not owned; a material texture: its first image
  int32_t deviceCode;        // engine code of the device format of the surface
};

// Every texture of a renderer (owned) and the texture-format map.
class Direct3DTextureList : public ListOf<Direct3DTexture> {
public:
  static constexpr const char* kLogName = "texture formats.txt";

  Direct3DTextureList();
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // A new texture of the image (owned by the list), or null.
  Direct3DTexture* AddImage(Image* source);
  Direct3DTexture* AddMaterial(Material* source);
  // Builds the map against the device's formats, logs it and finds the staging formats; 1.
  int BuildFormatMap(Device3DDraw* directDraw, Device3DDevice* device);
  // A texture surface for the image with levels levels (each half the one before): 1, or 0 for a
  // null image or out pointer, levels < 1, an image format without a device format, or a refusal.
  int CreateTextureSurface(Image* source, int32_t levels, Device3DSurface** out, int32_t* outCode);
  // With a code: the staging format of that engine code into out (when not null), the code
  // replaced by the staging code, 1; without a code 0.
  int GetStagingFormat(Device3DPixelFormat* out, int32_t* code);

  Device3DDraw* directDraw;  // not owned
  Device3DDevice* device;    // not owned
  Device3DPixelFormat deviceFormats[kTextureFormatCodes];  // index code - 1; all zero when none
  int32_t deviceCodes[kTextureFormatCodes];                // 0 = none
  Device3DPixelFormat stagingFormats[kTextureFormatCodes];
  int32_t stagingCodes[kTextureFormatCodes];
};

// The probe template of a format: bit count and red, green, blue, alpha bits, or palettised.
Device3DPixelFormat TextureFormatTemplate(uint32_t bits, uint32_t red, uint32_t green, uint32_t blue,
                                          uint32_t alpha, int palettised);
// Fills record as the template and copies over it the device's first matching texture format;
// 1 when one matched.
int FindDeviceTextureFormat(Device3DDevice* device, Device3DPixelFormat* record);
// The format a 16 x 16 system-memory surface of the template would get and its engine code.
int32_t StagingSurfaceFormat(Device3DDraw* directDraw, const Device3DPixelFormat& templateFormat,
                             Device3DPixelFormat* out);
// Writes one pixel-format dump to the log.
void LogPixelFormat(PlatformFile* log, const Device3DPixelFormat& format);
// The log word of an engine code ("IPF_None" for 0 or an unknown code).
const char* TextureFormatName(int32_t code);
// Bytes per pixel of an engine code (1, 2, 3 or 4); 0 for an unknown code.
int32_t TextureCodeBytes(int32_t code);
