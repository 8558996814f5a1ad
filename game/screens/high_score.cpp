// HighScore: the file "HighScores.dat", the comparison, the name entry and the save.
#include "game/screens/high_score.h"

#include <cstring>
#include <ctime>

#include "audio_net/engine_sounds.h"
#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "core/random.h"
#include "game/screens/race_screen.h"
#include "game/screens/shell_context.h"
#include "game/settings/game_settings.h"
#include "platform/files.h"
#include "render/display.h"
#include "render/model_view.h"
#include "render/render_wrappers.h"
#include "scene/engine_models.h"
#include "scene/material.h"
#include "scene/model3d.h"

// Runs the name entry screen for a race result and keeps the record file. Activate sets the
// display mode and compares raceResult with the stored value; with no record to enter it sets
// done, and the next Frame leaves the screen. Otherwise Frame loads the screen on its first call
// and draws the name that KeyEvent edits, until Enter or Escape saves the record and sets done.
// The file is a fixed grid of records by event and track, each a zero-padded name followed by a
// four-byte float, and it is read and written whole.
CRF_REGISTER_TYPE(HighScore, "HighScore", nullptr, InteractionMode::ClassRecord());

namespace {

constexpr const char* kStartNames[10] = {"Gladys", "Ethel", "Verna", "June",  "Chasie",
                                         "Kim",    "Count", "Leroy", "Corky", "Larry"};
// These agree with the Windows virtual-key codes, in which digits and letters have the codes of
// their ASCII digits and capitals; KeyEvent relies on that.
constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyShift = 16;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeySpace = 32;
constexpr int32_t kKeyComma = 188;
constexpr int32_t kKeyMinus = 189;
constexpr int32_t kKeyPeriod = 190;
constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;
// Pixel formats in order of preference; Activate stops at the first one the display accepts.
constexpr int32_t kScreenKinds[] = {IPF_565_RGB, IPF_8_I, 0};

// Writes the lowest byte first whatever the machine's byte order, so the file format stays fixed:
// 1.0 has the bits 0x3F800000 and is stored as 00 00 80 3F. GetFloat is the exact reverse.
void PutFloat(uint8_t* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

float GetFloat(const uint8_t* at) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

}  // namespace

// The result is -1 for an event or track outside the grid, and callers must test for it before
// they add it to a pointer.
int64_t HighScoreOffset(int32_t event, int32_t track) {
  if (event < 0 || event >= kHighScoreEvents || track < 0 || track >= kHighScoreTracks) return -1;
  return static_cast<int64_t>(event) * kHighScoreEventBytes +
         static_cast<int64_t>(track) * kHighScoreRecordBytes;
}

void NewHighScoreBytes(uint8_t out[kHighScoreFileBytes]) {
  // The zero fill also ends the names, since only their letters are copied in below.
  std::memset(out, 0, kHighScoreFileBytes);
  for (size_t r = 0; r < kHighScoreFileBytes / kHighScoreRecordBytes; ++r) {
    uint8_t* record = out + r * kHighScoreRecordBytes;
    const char* name = kStartNames[RandomNext() % 10];
    std::memcpy(record, name, std::strlen(name));
    PutFloat(record + kHighScoreNameBytes, kHighScoreStartValue);
  }
}

int CreateHighScoreFile() {
  uint8_t bytes[kHighScoreFileBytes];
  NewHighScoreBytes(bytes);
  return FileSaveWhole(kHighScoreFileName, bytes, sizeof bytes);
}

// Gives 1 for a full read, 0 when the file cannot be opened and -1 when it is too short. After -1
// the buffer may be partly filled, so callers rebuild it entirely before use.
int ReadHighScoreFile(uint8_t out[kHighScoreFileBytes]) {
  PlatformFile* f = FileOpen(kHighScoreFileName, "rb");
  if (f == nullptr) return 0;
  const size_t got = FileRead(f, out, kHighScoreFileBytes);
  FileClose(f);
  return got == kHighScoreFileBytes ? 1 : -1;
}

HighScoreRecord HighScoreRecordAt(const uint8_t bytes[kHighScoreFileBytes], int32_t event,
                                  int32_t track) {
  HighScoreRecord record{};
  const int64_t offset = HighScoreOffset(event, track);
  if (offset < 0) return record;
  std::memcpy(record.name, bytes + offset, kHighScoreNameBytes);
  // A name that fills its whole field has no zero in the file, so one is added here.
  record.name[kHighScoreNameBytes] = 0;
  record.value = GetFloat(bytes + offset + kHighScoreNameBytes);
  return record;
}

void PutHighScoreRecord(uint8_t bytes[kHighScoreFileBytes], int32_t event, int32_t track,
                        const char* name, float value) {
  const int64_t offset = HighScoreOffset(event, track);
  if (offset < 0) return;
  uint8_t* record = bytes + offset;
  // The old name is cleared first; otherwise Kim written over Gladys would read back as Kimdys.
  std::memset(record, 0, kHighScoreNameBytes);
  // A null name is stored as an empty one, and a long name is cut at kMaxNameLength.
  const size_t n = name != nullptr ? strnlen(name, HighScore::kMaxNameLength) : 0;
  std::memcpy(record, name, n);
  PutFloat(record + kHighScoreNameBytes, value);
}

HighScore::HighScore(ShellContext* shell) : InteractionMode(shell) {
  // Seeding comes before the file check because a new file draws its start names from the random
  // generator.
  RandomSeed(static_cast<unsigned>(std::time(nullptr)));
  PlatformFile* f = FileOpen(kHighScoreFileName, "rb");
  if (f != nullptr) {
    FileClose(f);
  } else {
    CreateHighScoreFile();
  }
}

HighScore::~HighScore() {
  // Covers a screen destroyed without Deactivate, which sets the pointer to null after destroying
  // the model, so the model is not destroyed twice.
  if (screenModel != nullptr) DestroyModelOrView(screenModel);
}

TypeRecord* HighScore::GetType() { return ClassRecord(); }

int HighScore::Activate() {
  std::memset(name, 0, sizeof name);
  nameLength = 0;
  shiftHeld = 0;
  bool switched = false;
  for (int32_t kind : kScreenKinds) {
    if (SwitchDisplayMode(kScreenWidth, kScreenHeight, kind) != 0) {
      switched = true;
      break;
    }
  }
  // The call with zeros is the last resort once each listed format has failed; if it fails too,
  // the screen does not activate.
  if (!switched && SwitchDisplayMode(0, 0, 0) == 0) return 0;
  done = 0;
  const int32_t event = gameSettings.GetSetting(kSettingEvent);
  const int32_t track = gameSettings.GetSetting(kSettingTrack);
  // A result of no valid event and track has no record to beat.
  if (HighScoreOffset(event, track) < 0) {
    done = 1;
    return 1;
  }
  uint8_t bytes[kHighScoreFileBytes];
  const int read = ReadHighScoreFile(bytes);
  // Without a readable file there is nothing to compare with, so the screen closes on its first
  // frame and still counts as activated.
  if (read == 0) {
    done = 1;
    return 1;
  }
  if (read < 0) {
    // A cut-off file holds no record for some tracks: it is made anew and compared with.
    NewHighScoreBytes(bytes);
    if (FileSaveWhole(kHighScoreFileName, bytes, sizeof bytes) == 0) {
      done = 1;
      return 1;
    }
  }
  const float stored = HighScoreRecordAt(bytes, event, track).value;
  // A higher result wins in the trials and a lower one in the other events, and a tie counts as a
  // record. Against a stored 60, both 60 and 61 pass in the trials, and 60 and 59 elsewhere.
  const bool record = event == kEventTrials ? raceResult >= stored : raceResult <= stored;
  if (!record) done = 1;
  return 1;
}

int HighScore::Deactivate() {
  if (screenModel != nullptr) DestroyModelOrView(screenModel);
  // A null model makes the next Frame load the screen again. The image and sounds were found in
  // the destroyed model, so their pointers are dropped with it.
  screenModel = nullptr;
  backgroundImage = nullptr;
  clapSound = nullptr;
  clickSound = nullptr;
  return 1;
}

void HighScore::Click() {
  if (clickSound != nullptr) PlaySound(clickSound, 0);
}

int HighScore::KeyEvent(int32_t state, int32_t code) {
  // Shift is handled before the key-down test below, which would discard its release and leave
  // capitals on.
  if (code == kKeyShift) {
    if (state == kKeyDown) shiftHeld = 1;
    if (state == kKeyUp) shiftHeld = 0;
    return 0;
  }
  if (state != kKeyDown) return 0;
  // The click sounds even when the name is full, but the character is then dropped. The zero is
  // rewritten after each letter, so name stays a valid string.
  auto append = [&](char c) {
    Click();
    if (nameLength < kMaxNameLength) {
      name[nameLength++] = c;
      name[nameLength] = 0;
    }
  };
  if (code == kKeyBackspace) {
    if (nameLength > 0) name[--nameLength] = 0;
    Click();
  } else if (code == kKeyEnter) {
    Click();
    // An empty name is replaced before SaveRecord, which writes whatever name holds.
    if (nameLength == 0) std::strcpy(name, kDefaultName);
    SaveRecord();
    done = 1;
    return 1;
  } else if (code == kKeyEscape) {
    Click();
    // Escape discards the typed name but still saves the result, under the default name.
    std::memset(name, 0, sizeof name);
    std::strcpy(name, kDefaultName);
    SaveRecord();
    done = 1;
  } else if (code == kKeySpace) {
    append(' ');
  } else if (code == kKeyComma) {
    append(',');
  } else if (code == kKeyMinus) {
    append('-');
  } else if (code == kKeyPeriod) {
    append('.');
  } else if (code >= '0' && code <= '9') {
    append(static_cast<char>(code));
  } else if (code >= 'A' && code <= 'Z') {
    // Without Shift the capital is moved to lower case: code 65 becomes 65 - 65 + 97 = 97, the
    // letter a.
    append(static_cast<char>(shiftHeld != 0 ? code : code - 'A' + 'a'));
  }
  return 0;
}

int HighScore::SaveRecord() {
  const int32_t event = gameSettings.GetSetting(kSettingEvent);
  const int32_t track = gameSettings.GetSetting(kSettingTrack);
  if (HighScoreOffset(event, track) < 0) return 0;
  uint8_t bytes[kHighScoreFileBytes];
  // The file is read again so that the other tracks' records are written back unchanged. A short
  // file is replaced by start records before this one is put in.
  const int read = ReadHighScoreFile(bytes);
  if (read == 0) return 0;
  if (read < 0) NewHighScoreBytes(bytes);
  PutHighScoreRecord(bytes, event, track, name, raceResult);
  return FileSaveWhole(kHighScoreFileName, bytes, sizeof bytes);
}

int HighScore::Frame(float seconds) {
  (void)seconds;
  if (done != 0) return kFramePop;
  ModelView* view = context != nullptr ? context->view : nullptr;
  Render3D* renderer = view != nullptr ? ViewSystem::GetRenderer(view) : nullptr;
  // Loading happens once per activation. A failure further down leaves the screen at once, and the
  // model made so far is left for Deactivate or the destructor to destroy.
  if (screenModel == nullptr) {
    if (CreateModel(&screenModel) != kApiOk) {
      screenModel = nullptr;
      return kFramePop;
    }
    if (context == nullptr || context->library == nullptr || context->library->Get(screenModel, kScreenBox, 1) == nullptr) {
      return kFramePop;
    }
    RenderSystem::PrepareModel(renderer, screenModel);
    Material* background = FindMaterial(screenModel, -1, "background");
    backgroundImage = background != nullptr ? GetMaterialImage(background, 0) : nullptr;
    if (backgroundImage == nullptr) return kFramePop;
    // Only an image that carries a palette changes the default and display palettes.
    if (backgroundImage->palette != nullptr) {
      SetDefaultPalette(backgroundImage->palette);
      DisplaySystem::SetPalette(view != nullptr ? ViewSystem::GetDisplay(view) : nullptr,
                                defaultPalette);
    }
    clapSound = FindSound(screenModel, -1, "clap");
    clickSound = FindSound(screenModel, -1, "click");
    // Played inside the loading block, so the clap is heard once and not on each frame.
    if (clapSound != nullptr) PlaySound(clapSound, 0);
  }
  RenderSystem::DrawImage(renderer, 0, 0, kScreenWidth, kScreenHeight, backgroundImage, 0, 0, 0,
                          1.0f);
  // Two bytes more than name, for the cursor mark and the closing zero: Kim is shown as Kim_.
  char shown[sizeof name + 2];
  std::memcpy(shown, name, nameLength);
  shown[nameLength] = '_';
  shown[nameLength + 1] = 0;
  // Drawn after the background, which covers the whole screen and would hide it. The null font
  // makes DrawText use the default font and its image.
  DrawText(kNameX, kNameY, shown, kWholeText, nullptr, nullptr);
  RenderSystem::Present(renderer);
  if (view != nullptr) DisplaySystem::Flip(ViewSystem::GetDisplay(view), 1);
  return kFrameKeep;
}
