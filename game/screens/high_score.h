// HighScore: the screen that takes a record-breaking race result under a typed name, and the
// file "HighScores.dat" of the best result per event and track.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/screens/interaction_mode.h"

class Image;
class Model3D;
class Sound;

// "HighScores.dat": 20 records of 20 bytes (a zero-padded 16-byte name, a little-endian float),
// the five tracks of event 0 first.
inline constexpr const char* kHighScoreFileName = "HighScores.dat";
constexpr int32_t kHighScoreEvents = 4;
constexpr int32_t kHighScoreTracks = 5;
constexpr size_t kHighScoreNameBytes = 16;
constexpr size_t kHighScoreRecordBytes = 20;
constexpr size_t kHighScoreEventBytes = kHighScoreTracks * kHighScoreRecordBytes;
constexpr size_t kHighScoreFileBytes = kHighScoreEvents * kHighScoreEventBytes;
// Every record of a new file.
constexpr float kHighScoreStartValue = 800.0f;

// One record.
struct HighScoreRecord {
  char name[kHighScoreNameBytes + 1];  // always zero-terminated
  float value;
};

// Byte offset of a record; -1 outside events 0..3 and tracks 0..4.
int64_t HighScoreOffset(int32_t event, int32_t track);
// The 400 bytes of a new file: 800.0 in every record under one of ten names chosen by the
// game's generator.
void NewHighScoreBytes(uint8_t out[kHighScoreFileBytes]);
// Writes a new file through the safe save. 1, or 0 when it cannot be written.
int CreateHighScoreFile();
// Reads the whole file: 1 with all 400 bytes, 0 when it does not open, -1 when it is shorter.
int ReadHighScoreFile(uint8_t out[kHighScoreFileBytes]);
// The record at (event, track) of the file's bytes.
HighScoreRecord HighScoreRecordAt(const uint8_t bytes[kHighScoreFileBytes], int32_t event,
                                  int32_t track);
// Puts the record (name zero-padded to 16 bytes, at most 15 characters kept) into the bytes.
void PutHighScoreRecord(uint8_t bytes[kHighScoreFileBytes], int32_t event, int32_t track,
                        const char* name, float value);

class HighScore : public InteractionMode {
public:
  static constexpr int32_t kMaxNameLength = 15;
  static constexpr int32_t kNameX = 249;
  static constexpr int32_t kNameY = 307;
  static constexpr const char* kDefaultName = "VORN";
  static constexpr const char* kScreenBox = "menus\\HighScore.box";

  // Seeds the game's generator from the clock; makes "HighScores.dat" when it cannot be read.
  explicit HighScore(ShellContext* context);
  ~HighScore() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Decides whether the last race's result is a record of its event and track; without one the
  // screen leaves at its first frame.
  int Activate() override;
  int Deactivate() override;
  int KeyEvent(int32_t state, int32_t code) override;
  int Frame(float seconds) override;

  // Writes the typed name and raceResult into the record of (setting 5, setting 16) through the
  // safe save. 0 when the event or track is not a valid one or the file cannot be written (the
  // old file stays whole).
  virtual int SaveRecord();

  Model3D* screenModel = nullptr;
  Image* backgroundImage = nullptr;
  Sound* clapSound = nullptr;
  Sound* clickSound = nullptr;
  uint8_t done = 0;
  char name[20] = {};
  uint8_t nameLength = 0;
  uint8_t shiftHeld = 0;

private:
  void Click();
};
