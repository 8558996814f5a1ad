// InteractionMode::DrawText and the default font: bitmap-font text through the renderer.
#include <cstring>

#include "core/font.h"
#include "core/image.h"
#include "core/library.h"
#include "game/screens/interaction_mode.h"
#include "game/screens/shell_context.h"
#include "render/render_wrappers.h"
#include "scene/material.h"
#include "scene/model3d.h"

namespace {

// Loads the default font and its glyph box from the archive, once per run: a failure is not
// retried every frame. The shares are kept for the rest of the run.
void LoadDefaultFont(DefaultFont& loaded, Library* library, Render3D* renderer) {
  loaded.tried = true;
  if (library == nullptr) return;
  Type* font = library->Get(nullptr, InteractionMode::kDefaultFontName, 1);
  if (font != nullptr && IsKindOf(font->GetType(), FontCellArray::ClassRecord())) {
    loaded.font = static_cast<FontCellArray*>(font);
  } else if (font != nullptr) {
    library->Release(font);
  }
  Type* box = library->Get(nullptr, InteractionMode::kDefaultFontBoxName, 1);
  if (box != nullptr && IsKindOf(box->GetType(), Model3D::ClassRecord())) {
    loaded.box = static_cast<Model3D*>(box);
  } else if (box != nullptr) {
    library->Release(box);
  }
  if (loaded.box == nullptr) return;
  if (renderer != nullptr) RenderSystem::PrepareModel(renderer, loaded.box);
  if (loaded.box->GetMaterialCount() <= 0) return;
  Material* material = loaded.box->GetMaterial(0);
  if (material != nullptr && material->images.Count() > 0) {
    loaded.image = material->images.ItemAt(0);
  }
}

}  // namespace

DefaultFont& DefaultTextFont() {
  static DefaultFont loaded;
  return loaded;
}

void InteractionMode::DrawText(int32_t x, int32_t y, const char* text, int32_t length,
                               FontCellArray* font, Image* fontImage) {
  ModelView* view = context != nullptr ? context->view : nullptr;
  Render3D* renderer = view != nullptr ? ViewSystem::GetRenderer(view) : nullptr;
  if (font == nullptr) {
    DefaultFont& fallback = DefaultTextFont();
    if (!fallback.tried) LoadDefaultFont(fallback, context != nullptr ? context->library : nullptr,
                                         renderer);
    font = fallback.font;
    fontImage = fallback.image;
  }
  if (font == nullptr || fontImage == nullptr || renderer == nullptr || text == nullptr) return;

  const size_t whole = std::strlen(text);
  size_t count = length == kWholeText || length < 0 ? whole : static_cast<size_t>(length);
  if (count > whole) count = whole;  // never past the terminating zero
  for (size_t i = 0; i < count; ++i) {
    const char c = text[i];
    if (c == ' ') {
      x += kFontSpaceAdvance;
      continue;
    }
    // A character whose cell index lies past the font's cells draws nothing.
    const FontCell* cell = font->CellFor(c);
    if (cell == nullptr) continue;
    RenderSystem::DrawImage(renderer, x, y, cell->width, cell->height, fontImage, cell->x, cell->y,
                            kTextDrawFlags, 1.0f);
    x += cell->width;
  }
}
