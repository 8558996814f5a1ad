// WorldRenderer: a race world drawn by the software renderer into memory, as the race screen
// draws it (fog and sky from the world's default region).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/vec.h"

class Image;
class MemoryDisplay;
class Model3D;
class ModelView;
class RenderSwiftmesh;

class WorldRenderer {
public:
  // pixelType: IPF_8_I (the default palette) or IPF_565_RGB.
  WorldRenderer(Model3D& world, int32_t width, int32_t height, int32_t pixelType);
  ~WorldRenderer();
  WorldRenderer(const WorldRenderer&) = delete;
  WorldRenderer& operator=(const WorldRenderer&) = delete;

  // One frame from the camera at position with the camera's Euler angles (degrees).
  void Draw(const Vec& position, const Vec& angles);
  // One frame from the world's camera 0.
  void DrawFromCamera0();
  // The finished frame (the renderer's colour buffer).
  Image& Frame();
  // Polygons the last frame drew.
  int32_t PolygonCount() const;
  // The renderer drawing the frames (tests set its world mappers).
  RenderSwiftmesh& Renderer() { return *renderer_; }

private:
  Model3D& world_;
  std::unique_ptr<MemoryDisplay> display_;
  std::unique_ptr<RenderSwiftmesh> renderer_;
  std::unique_ptr<ModelView> view_;
  uint32_t sky_ = 0xFFDEDDBDu;
  int32_t clearFlags_ = 1;
};

// Loads the world as a race does (through the archive "engine.gbl" of the current folder and
// "library\"), sets the default palette from "GamePalette.tga", draws it from camera 0 and saves
// the frame as a TGA. 1, or 0 with a message in error.
int RenderWorldPicture(const char* worldPath, const char* outPath, int32_t width, int32_t height,
                       int32_t pixelType, std::string& error);
