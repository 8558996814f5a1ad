// Tests of the wave output service on its in-memory back-end: buffers, shared samples of
// duplicates, volume and pan ranges, lost buffers, and the record of what was played.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/memory/memory_wave_output.h"
#include "platform/wave_output.h"

namespace {

// Calls the wave output functions on opaque handles, then looks into the in-memory back-end to see
// what they did. The fixture installs a fresh back-end and opens a device on it; tests create
// buffers from the device and release them themselves. State exposes the samples, position, volume
// and pan of a buffer, while the back-end keeps a list of events and has switches that refuse a
// call or lose buffers. The last two tests do without the fixture, for null handles and for the
// default back-end.
int windowToken = 0;
// Just the address of an int, cast to give the open call a handle that is not null; there is no
// window to read behind it.
PlatformWindow* const kWindow = reinterpret_cast<PlatformWindow*>(&windowToken);
// The figures have to agree with each other: 2 channels of 16 bits make 4 bytes a frame, and 22050
// frames of 4 bytes make 88200 bytes a second.
const WaveFormat kStereo16{2, 22050, 88200, 4, 16};

class WaveOutputTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetWaveOutput(&output);
    device = WaveOutputOpen(kWindow);
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override {
    // The device was opened on this back-end, so it is closed while the back-end is still
    // installed.
    WaveOutputClose(device);
    SetWaveOutput(nullptr);
  }
  static const MemoryWaveOutput::Buffer* State(WaveBuffer* b) { return MemoryWaveOutput::State(b); }

  MemoryWaveOutput output;
  WaveOutputDevice* device = nullptr;
};

TEST_F(WaveOutputTest, BuffersStartSilentStoppedAndCentred) {
  WaveBuffer* b = WaveBufferCreate(device, kStereo16, 16);
  ASSERT_NE(b, nullptr);
  const MemoryWaveOutput::Buffer* s = State(b);
  EXPECT_EQ(s->samples->size(), 16u);
  EXPECT_EQ(std::string(s->samples->begin(), s->samples->end()), std::string(16, '\0'));
  EXPECT_EQ(s->position, 0u);
  // Zero is the top of the volume range, not silence, as levels run down to -10000; for pan it is
  // the middle.
  EXPECT_EQ(s->volume, 0);
  EXPECT_EQ(s->pan, 0);
  EXPECT_EQ(WaveBufferIsPlaying(b), 0);
  EXPECT_EQ(s->format.blockAlign, 4);
  WaveBufferRelease(b);
  EXPECT_EQ(output.LiveBuffers(), 0);
}

TEST_F(WaveOutputTest, RefusedSizesAndFormats) {
  struct Case {
    const char* what;
    WaveFormat format;
    size_t bytes;
  } cases[] = {
      {"empty", kStereo16, 0},
      {"below the least size", kStereo16, 3},
      {"beyond the largest size", kStereo16, WAVE_BUFFER_MAX_BYTES + 1},
      {"three channels", {3, 22050, 132300, 6, 16}, 16},
      {"twelve bits", {1, 22050, 44100, 2, 12}, 16},
      {"frame size inconsistent", {2, 22050, 44100, 2, 16}, 16},
      {"no rate", {1, 0, 0, 1, 8}, 16},
  };
  // Each row breaks one rule. In the inconsistent one, 2 channels of 16 bits need 4 bytes a frame
  // but it says 2, although its byte rate fits the wrong size.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WaveBufferCreate(device, c.format, c.bytes), nullptr);
  }
  EXPECT_EQ(WaveBufferCreate(nullptr, kStereo16, 16), nullptr);
  // Format and size are acceptable here, so the null can come only from this switch.
  output.RefuseCreate(true);
  EXPECT_EQ(WaveBufferCreate(device, kStereo16, 16), nullptr);
  EXPECT_EQ(output.LiveBuffers(), 0);
  EXPECT_TRUE(output.Events().size() == 1u);  // only the open
}

TEST_F(WaveOutputTest, WritesStayInsideTheBuffer) {
  WaveBuffer* b = WaveBufferCreate(device, kStereo16, 8);
  const char bytes[] = "abcdefgh";
  EXPECT_EQ(WaveBufferWrite(b, 0, bytes, 8), WAVE_OK);
  EXPECT_EQ(WaveBufferWrite(b, 6, "XY", 2), WAVE_OK);
  // 7 + 2 is one past the 8 bytes. The write is refused whole, so not even the X that would fit is
  // stored.
  EXPECT_EQ(WaveBufferWrite(b, 7, "XY", 2), WAVE_REFUSED);
  // An offset beyond the end is refused even when there is nothing to write.
  EXPECT_EQ(WaveBufferWrite(b, 9, "X", 0), WAVE_REFUSED);
  // SIZE_MAX + 2 wraps round to 1, so comparing the plain sum with the size would let this write
  // through.
  EXPECT_EQ(WaveBufferWrite(b, SIZE_MAX, "X", 2), WAVE_REFUSED);
  EXPECT_EQ(WaveBufferWrite(b, 0, nullptr, 2), WAVE_REFUSED);
  output.RefuseLock(true);
  EXPECT_EQ(WaveBufferWrite(b, 0, "zz", 2), WAVE_REFUSED);
  output.RefuseLock(false);
  const auto* s = State(b);
  EXPECT_EQ(std::string(s->samples->begin(), s->samples->end()), "abcdefXY");
  WaveBufferRelease(b);
}

TEST_F(WaveOutputTest, DuplicatesShareSamplesButNotState) {
  WaveBuffer* a = WaveBufferCreate(device, kStereo16, 8);
  ASSERT_EQ(WaveBufferSetVolume(a, -500), WAVE_OK);
  WaveBuffer* b = WaveBufferDuplicate(device, a);
  ASSERT_NE(b, nullptr);
  // Compares the pointers, not the contents: there is one block of samples, not two equal ones.
  EXPECT_EQ(State(a)->samples, State(b)->samples);
  // The duplicate starts with the volume its source has at that moment; from then on each keeps
  // its own play state and position.
  EXPECT_EQ(State(b)->volume, -500);
  WaveBufferWrite(a, 0, "12345678", 8);
  EXPECT_EQ((*State(b)->samples)[3], '4');
  WaveBufferPlay(b, 1);
  WaveBufferSetPosition(b, 4);
  EXPECT_EQ(WaveBufferIsPlaying(a), 0);
  EXPECT_EQ(State(a)->position, 0u);
  // The samples live on with the duplicate.
  WaveBufferRelease(a);
  EXPECT_EQ((*State(b)->samples)[0], '1');
  output.RefuseDuplicate(true);
  EXPECT_EQ(WaveBufferDuplicate(device, b), nullptr);
  output.RefuseDuplicate(false);
  EXPECT_EQ(WaveBufferDuplicate(device, nullptr), nullptr);
  WaveBufferRelease(b);
  EXPECT_EQ(output.LiveBuffers(), 0);
}

TEST_F(WaveOutputTest, VolumeAndPanRanges) {
  WaveBuffer* b = WaveBufferCreate(device, kStereo16, 8);
  struct Case {
    int32_t value;
    int volume;
    int pan;
  } cases[] = {
      {0, WAVE_OK, WAVE_OK},           {-10000, WAVE_OK, WAVE_OK},
      {-10001, WAVE_REFUSED, WAVE_REFUSED}, {1, WAVE_REFUSED, WAVE_OK},
      {10000, WAVE_REFUSED, WAVE_OK},  {10001, WAVE_REFUSED, WAVE_REFUSED},
  };
  // Volume takes -10000 to 0 and pan -10000 to 10000, so 1 and 10000 are refused by the first and
  // taken by the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(WaveBufferSetVolume(b, c.value), c.volume);
    EXPECT_EQ(WaveBufferSetPan(b, c.value), c.pan);
  }
  // A refused value leaves the last accepted one in place: -10000 from the second row for volume,
  // 10000 from the fifth for pan.
  EXPECT_EQ(State(b)->volume, -10000);
  EXPECT_EQ(State(b)->pan, 10000);
  output.RefuseVolume(true);
  output.RefusePan(true);
  EXPECT_EQ(WaveBufferSetVolume(b, -1), WAVE_REFUSED);
  EXPECT_EQ(WaveBufferSetPan(b, -1), WAVE_REFUSED);
  EXPECT_EQ(State(b)->volume, -10000);
  WaveBufferRelease(b);
}

TEST_F(WaveOutputTest, PlayingIsRecordedInOrder) {
  WaveBuffer* b = WaveBufferCreate(device, kStereo16, 8);
  const int32_t id = State(b)->id;
  // Drops what the setup recorded, so the list below can be compared from index 0.
  output.ClearEvents();
  WaveBufferSetVolume(b, -1200);
  WaveBufferSetPan(b, 300);
  WaveBufferPlay(b, 0);
  EXPECT_EQ(WaveBufferIsPlaying(b), 1);
  output.FinishPlaying();
  EXPECT_EQ(WaveBufferIsPlaying(b), 0);
  WaveBufferSetPosition(b, 4);
  WaveBufferPlay(b, 1);
  output.FinishPlaying();  // a looping buffer never ends
  EXPECT_EQ(WaveBufferIsPlaying(b), 1);
  WaveBufferStop(b);
  EXPECT_EQ(WaveBufferSetPosition(b, 9), WAVE_REFUSED);
  // The value of a Play event is its looping flag and that of a Position event the byte offset.
  // The refused move to 9 has no entry, so the list ends with the stop.
  const WaveEvent expected[] = {
      {WaveEventKind::Volume, id, -1200}, {WaveEventKind::Pan, id, 300},
      {WaveEventKind::Play, id, 0},       {WaveEventKind::Finish, id, 0},
      {WaveEventKind::Position, id, 4},   {WaveEventKind::Play, id, 1},
      {WaveEventKind::Stop, id, 0},
  };
  // Has to stop the test on a mismatch, since the loop indexes the events by the expected count.
  ASSERT_EQ(output.Events().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(output.Events()[i].kind, expected[i].kind);
    EXPECT_EQ(output.Events()[i].buffer, expected[i].buffer);
    EXPECT_EQ(output.Events()[i].value, expected[i].value);
  }
  output.RefusePlay(true);
  EXPECT_EQ(WaveBufferPlay(b, 0), WAVE_REFUSED);
  output.RefuseStop(true);
  EXPECT_EQ(WaveBufferStop(b), WAVE_REFUSED);
  WaveBufferRelease(b);
}

TEST_F(WaveOutputTest, LostBuffersAreRestoredEmpty) {
  WaveBuffer* b = WaveBufferCreate(device, kStereo16, 8);
  WaveBufferWrite(b, 0, "12345678", 8);
  WaveBufferPlay(b, 1);
  // Losing a buffer also stops it. Until it is restored, play and write answer WAVE_LOST, which a
  // caller can tell from a plain refusal.
  output.LoseBuffers();
  EXPECT_EQ(WaveBufferIsPlaying(b), 0);
  EXPECT_EQ(WaveBufferPlay(b, 1), WAVE_LOST);
  EXPECT_EQ(WaveBufferWrite(b, 0, "x", 1), WAVE_LOST);
  EXPECT_EQ(WaveBufferDuplicate(device, b), nullptr);
  output.RefuseRestore(true);
  EXPECT_EQ(WaveBufferRestore(b), WAVE_REFUSED);
  output.RefuseRestore(false);
  EXPECT_EQ(WaveBufferRestore(b), WAVE_OK);
  // Restoring makes the buffer usable again but does not bring the samples back: all 8 bytes are
  // zero, so a caller has to write them once more.
  EXPECT_EQ(std::string(State(b)->samples->begin(), State(b)->samples->end()),
            std::string(8, '\0'));
  EXPECT_EQ(WaveBufferPlay(b, 0), WAVE_OK);
  EXPECT_EQ(WaveBufferRestore(b), WAVE_OK);  // not lost
  WaveBufferRelease(b);
}

TEST_F(WaveOutputTest, ClosingTheOutputLosesItsBuffers) {
  // A second device on the same back-end, so that one can be closed while the one of the fixture
  // stays open.
  WaveOutputDevice* second = WaveOutputOpen(kWindow);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(output.OpenOutputs(), 2);
  WaveBuffer* b = WaveBufferCreate(second, kStereo16, 8);
  WaveBufferPlay(b, 1);
  WaveOutputClose(second);
  EXPECT_EQ(output.OpenOutputs(), 1);
  EXPECT_EQ(WaveBufferIsPlaying(b), 0);
  EXPECT_EQ(WaveBufferPlay(b, 0), WAVE_LOST);
  // Unlike the buffers lost above, this one has no open device to come back to. All that is left
  // is to release it, which still works after the close.
  EXPECT_EQ(WaveBufferRestore(b), WAVE_REFUSED);
  WaveBufferRelease(b);
  output.RefuseOpen(true);
  EXPECT_EQ(WaveOutputOpen(kWindow), nullptr);
}

TEST(WaveOutput, NullHandlesAreRefused) {
  EXPECT_EQ(WaveBufferPlay(nullptr, 0), WAVE_REFUSED);
  EXPECT_EQ(WaveBufferStop(nullptr), WAVE_REFUSED);
  // The question whether a buffer plays is answered with 0 for null, not with a refusal code.
  EXPECT_EQ(WaveBufferIsPlaying(nullptr), 0);
  EXPECT_EQ(WaveBufferSetVolume(nullptr, 0), WAVE_REFUSED);
  EXPECT_EQ(WaveBufferSetPan(nullptr, 0), WAVE_REFUSED);
  EXPECT_EQ(WaveBufferSetPosition(nullptr, 0), WAVE_REFUSED);
  EXPECT_EQ(WaveBufferRestore(nullptr), WAVE_REFUSED);
  EXPECT_EQ(WaveBufferWrite(nullptr, 0, "x", 1), WAVE_REFUSED);
  WaveBufferRelease(nullptr);
  WaveOutputClose(nullptr);
}

TEST(WaveOutput, DefaultOutputIsInMemory) {
  // Null does not leave the service without a back-end: it selects the default in-memory one,
  // which is also what the teardown of the fixture goes back to.
  SetWaveOutput(nullptr);
  EXPECT_EQ(GetWaveOutput(), DefaultMemoryWaveOutput());
  WaveOutputDevice* d = WaveOutputOpen(kWindow);
  ASSERT_NE(d, nullptr);
  // A device remembers the back-end it was opened on.
  EXPECT_EQ(d->owner, DefaultMemoryWaveOutput());
  WaveOutputClose(d);
}

}  // namespace
