// World loading: the servers' callback that loads a race world into the one world model when
// the world message arrives, merges the race's boxes and fonts into it and treats its
// textures for the renderer; and the loading picture.
#pragma once

#include <cstddef>
#include <cstdint>

class Image;
class ModelView;

// The longest world name a world message may carry, in bytes.
constexpr size_t kMaxWorldNameLength = 264;
// What a world name without an extension is given.
inline constexpr const char* kWorldExtension = ".3dd";
// The picture shown while a world loads.
inline constexpr const char* kLoadingImageName = "LoadingGame.tga";
// The display width from which the large game font is used.
constexpr int32_t kLargeFontWidth = 640;

// The boxes merged into every race world, in order; the first that fails ends the list.
extern const char* const kRaceAssetBoxes[8];
// The software renderer's reduced overlays (the first only in Single Track).
extern const char* const kSoftwareOverlayBoxes[4];

// The world name of a world message body: a 32-bit little-endian length, then the name's bytes
// (bodyLength bytes in all). The name goes into out (capacity bytes, zero-terminated), with
// ".3dd" appended when it holds no '.'. 0 when the length runs past the body or beyond
// kMaxWorldNameLength, the name is empty, holds a zero byte, an absolute path or a ".."
// component, or does not fit out.
int WorldNameFromMessage(const void* body, size_t bodyLength, char* out, size_t capacity);

// Worlds loaded so far (successfully or not): a screen notices a new world by it even when the
// new world has the old one's name.
extern int32_t worldLoadCount;

// The servers' callback (both servers, user data unused). Every message but the world message
// (category 0, code 8) returns 1 at once. The world message loads the named world into the
// view's model from dataPrefix (when set) or through the archive, showing the loading picture
// meanwhile; then, when the world loaded, the race boxes, the fonts, and gamma (hardware
// renderer) or the software overlays; tells the model's server the outcome, names the model
// after the file and binds it to the view again. Returns 0 when the world did not load (or
// the message was refused), else the result of the last asset step.
int OnServerWorldLoad(uint32_t header, const void* body, void* userData);

// Clears the renderer's viewport (black, depth 0), draws the image centred on the display
// (nothing without one), presents and flips waiting for the retrace. 1, or 0 without a view or
// renderer.
int ShowLoadingImage(ModelView* view, Image* image);
