// Menu previews: the preview chooser item, the turning rider and bike, the high-score table and
// the track names.
#include "game/screens/previews.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/image.h"
#include "core/matrix.h"
#include "core/vec.h"
#include "game/screens/high_score.h"
#include "game/screens/main_menu.h"
#include "game/screens/shell_context.h"
#include "game/settings/game_settings.h"
#include "render/model_view.h"
#include "render/render3d.h"
#include "render/render_wrappers.h"
#include "render/view_transform.h"
#include "scene/engine_models.h"
#include "scene/model3d.h"

// Draws the menu's preview chooser item and the high-score table from fixed text tables.
// DrawPreviewItem paints the item, uses the page code and the item's value to choose models for
// previewModels, sets the viewport and hands over to DrawRiderPreview or DrawBikePreview. Both go
// through DrawTurntable, which advances the shared turntableAngle and draws the models on the
// matrix stack. The viewport must be set before those calls and put back to the whole screen
// before the bar and text are drawn. DrawHighScoreTable works apart from this, drawing rows from a
// cache of one event's records.
float turntableAngle = 0.0f;

namespace {

// Indexed by the rider value, the same number DrawPreviewItem appends to the model name, so moving
// a row pairs a rider's facts with another's model. A missing row would leave null texts that
// still pass the range check in RiderFactsOf.
constexpr RiderFacts kRiders[kPreviewRiderCount] = {
    {"GLADYS", "19", "Downhill"}, {"ETHEL", "23", "Gates"},   {"VERNA", "21", "Trials"},
    {"JUNE", "29", "Singles"},    {"CHASIE", "32", "Gates"},  {"KIM", "26", "Trials"},
    {"COUNT", "23", "Downhill"},  {"LEROY", "25", "Gates"},   {"CORKY", "20", "Singles"},
    {"LARRY", "32", "Singles"},   {"LARS", "28", "Trials"},   {"STYMIE", "19", "Downhill"},
};

// Indexed by the bike value, which counts from 0 while the model names count from 1: value 2 gives
// "frame3" and "fork3". The two model names are looked up as they stand, so they must match the
// sub-models in the loaded world.
constexpr BikeCatalogueRow kBikes[kPreviewBikeCount] = {
    {"Vorn: Ridgeback", "All-round trail bike,", "steady on every surface.", "frame1", "fork1"},
    {"Vorn: Sidewinder", "Light and quick to turn", "through tight singletrack.", "frame2", "fork2"},
    {"Vorn: Boulder", "Low gearing and grip", "for trials and rock steps.", "frame3", "fork3"},
    {"Vorn: Freefall", "Long travel, slack angles", "for steep downhill runs.", "frame4", "fork4"},
    {"Vorn: Slipstream", "Stiff and fast, built", "for the gate slalom.", "frame5", "fork5"},
    {"Vorn: Badger", "Heavy steel that soaks", "up the roughest ground.", "frame6", "fork6"},
    {"Vorn: Kestrel", "Feather-light climber", "with a lively front end.", "frame7", "fork7"},
    {"Vorn: Tumbleweed", "Forgiving and playful,", "made for tricks.", "frame8", "fork8"},
};

// The row is the event and the column the track, in the same order as the high-score records;
// reordering either would put a name beside another track's score.
constexpr const char* kTrackNames[MainMenuMode::kEventCount][MainMenuMode::kTracksPerEvent] = {
    {"Wyoming Flats", "Martha's Vineyard", "Eden Prairie", "Willys Wild Ride", "9-Toe Barrows"},
    {"SaltMine Gulch", "North Shore", "Catskills", "Frozen North", "Tombstone"},
    {"Johnson's Valley", "Arriba Gulch", "Euler's Lunchbox", "Ragu's Breakdown", "Dire Straits"},
    {"Left Right Down", "Canada's Apology", "Spaghetti Way", "Nevers' Landing", "7X Switchback"},
};

constexpr const char* kHeadings[MainMenuMode::kEventCount] = {"TRIALS", "SINGLE TRACK",
                                                              "DOWNHILL", "GATE RACING"};

// The stage of each preview.
const Vec kRiderOffset(2.5f, 10.25f, -6.0f);
const Vec kRiderScale(2.0f, 2.0f, 2.0f);
const Vec kBikeOffset(0.0f, 5.0f, -2.5f);
const Vec kBikeLift(0.0f, 1.2f, 0.0f);
constexpr int kModelDrawFlags = 0x2000;
constexpr int kClearDepth = 2;
constexpr uint32_t kBlack = 0xFF000000u;

// Positions of the page.
constexpr int32_t kBarX = 0;
constexpr int32_t kBarY = 113;
constexpr int32_t kFactsX = 5;
constexpr int32_t kNameY = 143;
constexpr int32_t kAgeY = 173;
constexpr int32_t kBestEventY = 190;
// The bike page's two description lines sit under the name line at kNameY, which the rider page
// also uses. They may overlap the rider's age and event rows because only one of the two pages is
// drawn at a time.
constexpr int32_t kLine1Y = 165;
constexpr int32_t kLine2Y = 177;
constexpr int32_t kTableTop = 214;
constexpr int32_t kTableRow = 20;
constexpr int32_t kTrackX = 70;
constexpr int32_t kHolderX = 224;
constexpr int32_t kValueX = 433;

// The turntable: scale into view space, the stage's offset, the turn, then the model's own
// placing (scale for the rider, a lift for the bike); draws models last to first.
void DrawTurntable(ShellContext* shell, float seconds, Model3D* const* models, int count,
                   const Vec& offset, bool rider) {
  // The first model is required: without it nothing is drawn and the angle does not advance. Later
  // slots may be null.
  if (shell == nullptr || shell->view == nullptr || models[0] == nullptr) return;
  Render3D* renderer = ViewSystem::GetRenderer(shell->view);
  if (renderer == nullptr) return;
  RenderSystem::RenderView(renderer, 0, kBlack);
  ViewTransform* camera = RenderSystem::GetCamera(renderer);
  Matrix toView;
  if (camera != nullptr) toView.MakeScale(camera->scale);
  RenderSystem::PushLoad(renderer, &toView);
  Matrix place;
  place.MakeTranslation(offset);
  RenderSystem::PushPreMultiply(renderer, &place);
  Matrix turn;
  turn.FromEulerRotating(Vec(0.0f, 0.0f, AdvanceTurntable(seconds)));
  // The push order matters, since turns and shifts do not in general commute: the offset goes on
  // before the turn and the model's own placing after it.
  RenderSystem::PushPreMultiply(renderer, &turn);
  Matrix own;
  if (rider) {
    own.MakeScale(kRiderScale);
  } else {
    own.MakeTranslation(kBikeLift);
  }
  RenderSystem::PushPreMultiply(renderer, &own);
  RenderSystem::ClearViewport(renderer, kClearDepth, 0, 0.0f);
  // For a bike this order is gears, back wheel, front wheel, fork and then frame.
  for (int i = count - 1; i >= 0; --i) {
    // A slot whose model is missing is skipped.
    if (models[i] != nullptr) RenderSystem::DrawModel(renderer, models[i], kModelDrawFlags);
  }
  // Balances the one PushLoad and three PushPreMultiply calls above; a push added or removed there
  // must change this count.
  for (int i = 0; i < 4; ++i) RenderSystem::PopMatrix(renderer);
}

}  // namespace

const RiderFacts* RiderFactsOf(int32_t rider) {
  return rider >= 0 && rider < kPreviewRiderCount ? &kRiders[rider] : nullptr;
}

const BikeCatalogueRow* BikeCatalogueOf(int32_t bike) {
  return bike >= 0 && bike < kPreviewBikeCount ? &kBikes[bike] : nullptr;
}

const char* HighScoreHeading(int32_t event) {
  return event >= 0 && event < MainMenuMode::kEventCount ? kHeadings[event] : nullptr;
}

// Adds the step, then wraps with fmod: from 350 degrees, half a second adds 45, and 395 becomes
// 35. A negative step works too: 10 minus 45 is -35, which becomes 325. Seconds that are not
// finite leave the angle as it was.
float AdvanceTurntable(float seconds) {
  if (std::isfinite(seconds)) turntableAngle += kTurntableRate * seconds;
  turntableAngle = std::fmod(turntableAngle, 360.0f);
  if (turntableAngle < 0.0f) turntableAngle += 360.0f;
  // Adding 360 to a tiny negative remainder can round to exactly 360, and an overflowed sum makes
  // fmod return NaN. The negated test catches both, where a plain >= would miss NaN.
  if (!(turntableAngle < 360.0f)) turntableAngle = 0.0f;
  return turntableAngle;
}

const char* TrackNameOf(int32_t event, int32_t track) {
  // Gives an empty text rather than null, so DrawHighScoreTable can pass the result on without a
  // check.
  if (event < 0 || event >= MainMenuMode::kEventCount || track < 0 ||
      track >= MainMenuMode::kTracksPerEvent)
    return "";
  return kTrackNames[event][track];
}

const char* MainMenuMode::TrackName(int32_t event, int32_t track) {
  return TrackNameOf(event, track);
}

void MainMenuMode::DrawRiderPreview(ShellContext* shell, float seconds) {
  DrawTurntable(shell, seconds, previewModels, 1, kRiderOffset, true);
}

void MainMenuMode::DrawBikePreview(ShellContext* shell, float seconds, int count) {
  if (count < 1) return;
  // Keeps the drawing loop inside previewModels.
  if (count > kPreviewSlots) count = kPreviewSlots;
  DrawTurntable(shell, seconds, previewModels, count, kBikeOffset, false);
}

void MainMenuMode::DrawHighScoreTable(int32_t event) {
  if (event < 0 || event >= kEventCount) return;
  // The file is read only when the event differs from the cached one, not on each redraw. Code
  // that needs a fresh read of the same event must first change cachedTableEvent.
  if (event != cachedTableEvent) {
    uint8_t bytes[kHighScoreFileBytes];
    // A cut-off file is read as far as it goes: what is missing reads as empty records.
    std::memset(bytes, 0, sizeof bytes);
    if (ReadHighScoreFile(bytes) != 0) {
      for (int32_t j = 0; j < kTracksPerEvent; ++j) {
        const HighScoreRecord record = HighScoreRecordAt(bytes, event, j);
        // Copies the full size of the cache row, so record.name must be at least that long.
        std::memcpy(cachedNames[j], record.name, sizeof cachedNames[j]);
        cachedValues[j] = record.value;
      }
    }
    cachedTableEvent = event;
  }
  for (int32_t j = 0; j < kTracksPerEvent; ++j) {
    const int32_t y = kTableTop + kTableRow * j;
    DrawText(kTrackX, y, TrackName(event, j), kWholeText, nullptr, nullptr);
    DrawText(kHolderX, y, cachedNames[j], kWholeText, nullptr, nullptr);
    char value[48];
    // Two decimals and a unit by event: 61.5 becomes "61.50 sec.", or "61.50 pts." for trials.
    std::snprintf(value, sizeof value, "%-.2f%s", static_cast<double>(cachedValues[j]),
                  event == kEventTrials ? " pts." : " sec.");
    DrawText(kValueX, y, value, kWholeText, nullptr, nullptr);
  }
}

void MainMenuMode::DrawPreviewItem(Render3D* renderer, int i, float seconds, int32_t* candidate) {
  MenuItem& item = items[i];
  const int32_t x = ItemLeft(i);
  const int32_t y = kItemRows[i];
  const bool over = OnItem(i);
  // Written only when the item is hit, so the caller's value stands otherwise.
  if (over) *candidate = i;
  char name[32];
  // Item 2 uses picture "2_h" when hit and "2_n" when not.
  std::snprintf(name, sizeof name, over ? "%d_h" : "%d_n", i);
  DrawImageAt(PagePicture(name), x, y);
  // The preview's position is in page coordinates, while the arrows below are offset from the
  // item's own corner.
  DrawImageAt(MaterialImage(menuImages, "modelbk"), item.words[MenuItem::kPreviewX],
              item.words[MenuItem::kPreviewY]);
  if (HitLeftRight(0, i)) {
    DrawImageAt(leftArrowImage, x + item.words[MenuItem::kPreviewLeftX],
                y + item.words[MenuItem::kPreviewArrowsY]);
  } else if (HitLeftRight(1, i)) {
    DrawImageAt(rightArrowImage, x + item.words[MenuItem::kPreviewRightX],
                y + item.words[MenuItem::kPreviewArrowsY]);
  }
  // A null world leaves every model slot null, so the turntable draws nothing but the bar and the
  // texts still appear.
  Model3D* world = context != nullptr && context->view != nullptr
                       ? ViewSystem::GetModel(context->view)
                       : nullptr;
  const int32_t value = item.words[MenuItem::kPreviewValue];
  Image* bar = MaterialImage(menuImages, "bar");
  if (IsCode("SR")) {
    char model[32];
    // The stored text is a prefix: "abc" with value 3 looks up "abc3". At most 11 characters plus
    // a 32-bit number fit the buffer.
    std::snprintf(model, sizeof model, "%s%d", item.Text(MenuItem::kPreviewModel), value);
    previewModels[0] = world != nullptr ? FindSubModel(world, -1, model) : nullptr;
    // The bike page fills these same slots, so its parts are cleared here rather than left behind.
    for (int s = 1; s < kPreviewSlots; ++s) previewModels[s] = nullptr;
    RenderSystem::SetViewport(renderer, item.words[MenuItem::kPreviewX],
                              item.words[MenuItem::kPreviewY], item.words[MenuItem::kPreviewWidth],
                              item.words[MenuItem::kPreviewHeight]);
    DrawRiderPreview(context, seconds);
    // Back to the whole screen first, because the bar and texts are placed in page coordinates,
    // not within the preview rectangle.
    RenderSystem::SetViewport(renderer, 0, 0, kScreenWidth, kScreenHeight);
    DrawImageAt(bar, kBarX, kBarY);
    if (const RiderFacts* facts = RiderFactsOf(value)) {
      char line[64];
      DrawText(kFactsX, kNameY, facts->name, kWholeText, nullptr, nullptr);
      std::snprintf(line, sizeof line, "Age       : %s", facts->age);
      DrawText(kFactsX, kAgeY, line, kWholeText, nullptr, nullptr);
      std::snprintf(line, sizeof line, "Best Event: %s", facts->bestEvent);
      DrawText(kFactsX, kBestEventY, line, kWholeText, nullptr, nullptr);
    }
  } else if (IsCode("SB")) {
    const BikeCatalogueRow* row = BikeCatalogueOf(value);
    // With a value outside the catalogue the frame and fork names are null. Slot 0 then stays
    // empty, and DrawTurntable draws nothing, even though the wheels and gears, which all bikes
    // share, may be found.
    const char* names[kPreviewSlots] = {row != nullptr ? row->frameModel : nullptr,
                                        row != nullptr ? row->forkModel : nullptr, "front_wheel",
                                        "back_wheel", "gears"};
    for (int s = 0; s < kPreviewSlots; ++s) {
      previewModels[s] =
          world != nullptr && names[s] != nullptr ? FindSubModel(world, -1, names[s]) : nullptr;
    }
    RenderSystem::SetViewport(renderer, item.words[MenuItem::kPreviewX],
                              item.words[MenuItem::kPreviewY], item.words[MenuItem::kPreviewWidth],
                              item.words[MenuItem::kPreviewHeight]);
    DrawBikePreview(context, seconds, kPreviewSlots);
    RenderSystem::SetViewport(renderer, 0, 0, kScreenWidth, kScreenHeight);
    DrawImageAt(bar, kBarX, kBarY);
    if (row != nullptr) {
      DrawText(kFactsX, kNameY, row->displayName, kWholeText, nullptr, nullptr);
      DrawText(kFactsX, kLine1Y, row->line1, kWholeText, nullptr, nullptr);
      DrawText(kFactsX, kLine2Y, row->line2, kWholeText, nullptr, nullptr);
    }
  }
  RenderSystem::SetViewport(renderer, 0, 0, kScreenWidth, kScreenHeight);
}
