// Tests of the MIDI stream service on the recording sink: event timing from division and tempo,
// buffers handed back in order, empty buffers at once, position callbacks, stops that hand every
// buffer back (deferred when made inside a callback) and refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/memory/memory_midi_stream.h"
#include "platform/midi_stream.h"

namespace {

// A buffer of events built in the test.
struct Events {
  // Once Ready has run, the buffer points into this vector, so a later Add may reallocate it and
  // leave that pointer stale.
  std::vector<uint8_t> bytes;
  MidiStreamBuffer buffer;
  // Appends one event of 12 bytes: the delta in ticks, a zero word and the event, each as 32 bits
  // with the low byte first. Shifting the bytes out gives this layout whatever the byte order of
  // the host.
  Events& Add(uint32_t delta, uint32_t event) {
    for (uint32_t w : {delta, 0u, event}) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return *this;
  }
  // Call it after the last Add, as it takes the address and size of the bytes at that moment. The
  // buffer is queued by address, so this object has to stay in place until the callback hands it
  // back.
  MidiStreamBuffer* Ready() {
    buffer.data = bytes.data();
    buffer.capacity = static_cast<uint32_t>(bytes.size());
    buffer.bytesUsed = static_cast<uint32_t>(bytes.size());
    buffer.user = this;
    return &buffer;
  }
};

// What the callback saw, in order.
struct Seen {
  std::vector<std::pair<int, MidiStreamBuffer*>> calls;
  // Optional step run after the call is recorded, so that a test can act inside the callback and
  // already find that call in the list.
  std::function<void(int, MidiStreamBuffer*)> also;
  static void Callback(void* instance, int message, MidiStreamBuffer* buffer) {
    Seen* seen = static_cast<Seen*>(instance);
    seen->calls.emplace_back(message, buffer);
    if (seen->also) seen->also(message, buffer);
  }
};

// A note-on message packed from the low byte up: status 0x90, key 0x3C (middle C), velocity 0x40.
constexpr uint32_t kNoteOn = 0x00403C90;

// Opens one stream on a fresh sink, with the callback recording into seen. Tests queue buffers,
// restart the stream and then move time on themselves by pumping the sink.
class SinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMidiStreamService(&sink);
    stream = MidiStreamOpen(&Seen::Callback, &seen);
    ASSERT_NE(stream, nullptr);
  }
  void TearDown() override {
    MidiStreamClose(stream);
    SetMidiStreamService(nullptr);
  }
  MemoryMidiStream sink;
  Seen seen;
  MidiStream* stream = nullptr;
};

TEST_F(SinkTest, TimesFollowDivisionAndTempo) {
  ASSERT_EQ(MidiStreamSetDivision(stream, 96), MIDI_STREAM_OK);
  Events a;
  // The tempo event takes its own 48 ticks at the old tempo, and the new tempo counts from there.
  // It is not recorded as played, so the five events of both buffers give four entries.
  a.Add(0, kNoteOn).Add(96, kNoteOn).Add(48, MIDI_EVENT_TEMPO | 250000).Add(96, kNoteOn);
  Events b;
  b.Add(1, kNoteOn);  // carries on from the last event of the buffer before
  ASSERT_EQ(MidiStreamQueue(stream, a.Ready()), MIDI_STREAM_OK);
  ASSERT_EQ(MidiStreamQueue(stream, b.Ready()), MIDI_STREAM_OK);
  sink.Pump(1000000);  // not restarted: nothing plays
  EXPECT_TRUE(sink.Played().empty());
  ASSERT_EQ(MidiStreamRestart(stream), MIDI_STREAM_OK);
  sink.PumpUntilIdle(10000000);
  const auto played = sink.Played();
  ASSERT_EQ(played.size(), 4u);
  // 500,000 us a quarter: 96 ticks 0.5 s, 48 more 0.25 s; then 250,000: 96 ticks 0.25 s.
  const uint64_t want[] = {0, 500000, 1000000, 1000000 + 2604};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(played[i].microseconds, want[i]) << i;
  // One tick is now 250,000 / 96 = 2,604.17 us, not a whole number, so rounding either way is
  // accepted.
  EXPECT_NEAR(static_cast<double>(played[3].microseconds), static_cast<double>(want[3]), 1.0);
  // Ticks add up whatever the tempo: 0 + 96 + 48 + 96.
  EXPECT_EQ(played[2].ticks, 240u);
  EXPECT_EQ(played[0].message, kNoteOn);
  // Both buffers came back in order.
  ASSERT_EQ(seen.calls.size(), 2u);
  EXPECT_EQ(seen.calls[0], std::make_pair(MIDI_STREAM_DONE, &a.buffer));
  EXPECT_EQ(seen.calls[1], std::make_pair(MIDI_STREAM_DONE, &b.buffer));
}

TEST_F(SinkTest, AZeroTempoKeepsTheTempoBeforeIt) {
  Events a;
  // No division is set here, yet 96 ticks last one quarter of 500,000 us: both are what a new
  // stream starts with.
  a.Add(0, MIDI_EVENT_TEMPO | 0).Add(96, kNoteOn);
  MidiStreamQueue(stream, a.Ready());
  MidiStreamRestart(stream);
  sink.PumpUntilIdle(10000000);
  ASSERT_EQ(sink.Played().size(), 1u);
  EXPECT_EQ(sink.Played()[0].microseconds, 500000u);
}

TEST_F(SinkTest, EmptyBuffersComeBackAtOnceEvenWhileStopped) {
  Events empty;
  MidiStreamQueue(stream, empty.Ready());
  sink.Pump(1);
  ASSERT_EQ(seen.calls.size(), 1u);
  EXPECT_EQ(seen.calls[0].first, MIDI_STREAM_DONE);
  // A part event is cut off.
  Events part;
  part.Add(0, kNoteOn);
  MidiStreamBuffer* b = part.Ready();
  // One byte short of the 12 an event takes, so the buffer holds no whole event and is treated
  // like the empty one.
  b->bytesUsed = 11;
  MidiStreamQueue(stream, b);
  sink.Pump(1);
  EXPECT_EQ(seen.calls.size(), 2u);
  EXPECT_TRUE(sink.Played().empty());
}

TEST_F(SinkTest, CallbackEventsRaisePositionMessages) {
  Events a;
  // The flagged event is played as well as reported; the buffer itself is done only after the note
  // 10 ticks later.
  a.Add(0, 0x005A07B0 | MIDI_EVENT_CALLBACK).Add(10, kNoteOn);
  MidiStreamQueue(stream, a.Ready());
  MidiStreamRestart(stream);
  sink.PumpUntilIdle(1000000);
  ASSERT_EQ(seen.calls.size(), 2u);
  EXPECT_EQ(seen.calls[0].first, MIDI_STREAM_POSITION);
  EXPECT_EQ(seen.calls[1].first, MIDI_STREAM_DONE);
  ASSERT_EQ(sink.Played().size(), 2u);
  EXPECT_EQ(sink.Played()[0].message, 0x005A07B0u);  // the flag is not part of the message
}

TEST_F(SinkTest, StopHandsEveryBufferBackBeforeItReturns) {
  Events a, b;
  a.Add(0, kNoteOn).Add(1000, kNoteOn);
  b.Add(10, kNoteOn);
  MidiStreamQueue(stream, a.Ready());
  MidiStreamQueue(stream, b.Ready());
  MidiStreamRestart(stream);
  // Enough for the note at 0 but not for the one 1,000 ticks on, so the stop finds a part played
  // and b not begun.
  sink.Pump(1000);
  ASSERT_EQ(sink.Played().size(), 1u);
  EXPECT_TRUE(seen.calls.empty());
  ASSERT_EQ(MidiStreamStop(stream), MIDI_STREAM_OK);
  ASSERT_EQ(seen.calls.size(), 2u);
  EXPECT_EQ(seen.calls[0].second, &a.buffer);
  EXPECT_EQ(seen.calls[1].second, &b.buffer);
  // Time starts again from 0 with what is queued after.
  Events c;
  c.Add(0, kNoteOn);
  MidiStreamQueue(stream, c.Ready());
  MidiStreamRestart(stream);
  sink.PumpUntilIdle(1000000);
  EXPECT_EQ(sink.Played().back().microseconds, 0u);
}

TEST_F(SinkTest, AStopInsideACallbackHandsItsBuffersBackAfterIt) {
  Events a, b;
  a.Add(0, kNoteOn);
  b.Add(100000, kNoteOn);
  int depth = 0;
  int deepest = 0;
  seen.also = [&](int message, MidiStreamBuffer* buffer) {
    // Counts the callbacks in progress. Handing b back from within the stop would run this
    // function a second time before the first had returned, and deepest would be 2.
    ++depth;
    deepest = std::max(deepest, depth);
    if (message == MIDI_STREAM_DONE && buffer == &a.buffer) {
      EXPECT_EQ(MidiStreamStop(stream), MIDI_STREAM_OK);
      // Not handed back yet: this callback has not returned.
      EXPECT_EQ(seen.calls.size(), 1u);
    }
    --depth;
  };
  MidiStreamQueue(stream, a.Ready());
  MidiStreamQueue(stream, b.Ready());
  MidiStreamRestart(stream);
  // A single pump covers the whole exchange: the note of a plays, its callback stops the stream,
  // and b comes back before the pump returns, long before its own note is due.
  sink.Pump(1000);
  ASSERT_EQ(seen.calls.size(), 2u);
  EXPECT_EQ(seen.calls[1].second, &b.buffer);
  EXPECT_EQ(deepest, 1);  // never one callback inside another
}

TEST_F(SinkTest, AStopFromAnotherThreadWaitsForTheCallbackInProgress) {
  Events a, b;
  a.Add(0, kNoteOn);
  b.Add(1000000, kNoteOn);
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::atomic<bool> stopReturned{false};
  seen.also = [&](int, MidiStreamBuffer* buffer) {
    // Only the callback for a is held up; b comes back through this same function once the stop
    // goes ahead.
    if (buffer != &a.buffer) return;
    // Tells the main thread that the callback is running, so the stop is not started before there
    // is a callback to wait for.
    inside = true;
    while (!release) std::this_thread::yield();
    // The stop has not come back while this callback runs.
    EXPECT_FALSE(stopReturned.load());
  };
  MidiStreamQueue(stream, a.Ready());
  MidiStreamQueue(stream, b.Ready());
  MidiStreamRestart(stream);
  std::thread pump([&] { sink.Pump(1000); });
  while (!inside) std::this_thread::yield();
  std::thread stopper([&] {
    MidiStreamStop(stream);
    stopReturned = true;
  });
  // Gives the stopper time to enter the stop and, were it not to wait, to return and set its flag.
  // Without the pause the check in the callback could pass just because the stopper had not
  // started.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  release = true;
  // Both threads have to end before the calls are read, since the list has no lock of its own.
  pump.join();
  stopper.join();
  EXPECT_TRUE(stopReturned);
  ASSERT_EQ(seen.calls.size(), 2u);
  EXPECT_EQ(seen.calls[1].second, &b.buffer);
}

TEST_F(SinkTest, RefusalsAndBadArguments) {
  EXPECT_EQ(MidiStreamSetDivision(stream, 0), MIDI_STREAM_REFUSED);
  // In standard MIDI files a division with the top bit set counts SMPTE frames instead of ticks a
  // quarter; the stream takes only the latter.
  EXPECT_EQ(MidiStreamSetDivision(stream, 0x8000), MIDI_STREAM_REFUSED);
  EXPECT_EQ(MidiStreamQueue(stream, nullptr), MIDI_STREAM_REFUSED);
  MidiStreamBuffer over;
  over.capacity = 12;
  // The data really has 24 bytes, so the only thing wrong is a used count above the stated
  // capacity.
  over.bytesUsed = 24;
  uint8_t data[24] = {};
  over.data = data;
  EXPECT_EQ(MidiStreamQueue(stream, &over), MIDI_STREAM_REFUSED);
  EXPECT_EQ(MidiStreamRestart(nullptr), MIDI_STREAM_REFUSED);
  EXPECT_EQ(MidiStreamClose(nullptr), MIDI_STREAM_OK);
  EXPECT_EQ(MidiStreamOpen(nullptr, nullptr), nullptr);
  sink.RefuseOpen(true);
  EXPECT_EQ(MidiStreamOpen(&Seen::Callback, &seen), nullptr);
  sink.RefuseOpen(false);
  // The refused open left the stream of the fixture working.
  ASSERT_EQ(MidiStreamSetVolume(stream, 0x12345678), MIDI_STREAM_OK);
  EXPECT_EQ(sink.Volume(), 0x12345678u);
  sink.RefuseVolume(true);
  EXPECT_EQ(MidiStreamSetVolume(stream, 1), MIDI_STREAM_REFUSED);
}

TEST_F(SinkTest, CloseHandsBackWhatIsQueued) {
  Events a;
  a.Add(0, kNoteOn).Add(96, kNoteOn);
  MidiStreamQueue(stream, a.Ready());
  EXPECT_EQ(MidiStreamClose(stream), MIDI_STREAM_OK);
  // The teardown will then close null, which returns OK, instead of closing the same stream twice.
  stream = nullptr;
  ASSERT_EQ(seen.calls.size(), 1u);
  EXPECT_EQ(seen.calls[0].first, MIDI_STREAM_DONE);
  EXPECT_EQ(sink.OpenStreams(), 0);
}

}  // namespace
