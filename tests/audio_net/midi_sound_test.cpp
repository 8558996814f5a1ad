// Tests of MIDISound and MIDITrack (files written by mido and by hand, converted to stream
// events) and of MIDIDevice playing through the recording sink, pumped without real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio_net/midi_device.h"
#include "audio_net/midi_sound.h"
#include "audio_net/sound_device_registry.h"
#include "platform/memory/memory_midi_stream.h"
#include "platform/midi_stream.h"
#include "scene/model3d.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

std::string Path(const std::string& name) { return TempDir() + "/" + name; }

// Standard MIDI Files store numbers with the most significant byte first, so Be32(6) is the bytes
// 00 00 00 06 whatever the byte order of the machine.
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

// A Standard MIDI File from its header values and track bodies.
std::string Smf(int format, int division, const std::vector<std::string>& tracks,
                int trackCount = -1) {
  // The header is 14 bytes: the tag, a length of 6, then format, track count and division. A
  // negative trackCount means the real number of tracks; a given one may disagree with it, which
  // lets a test claim 3 tracks and supply 1.
  std::string f = "MThd" + Be32(6) + Be16(format) +
                  Be16(trackCount < 0 ? static_cast<int>(tracks.size()) : trackCount) + Be16(division);
  // The length comes from the body as it stands and no end event is added, so a caller that wants
  // a well-formed track appends kEnd itself.
  for (const std::string& t : tracks) f += "MTrk" + Be32(static_cast<uint32_t>(t.size())) + t;
  return f;
}

// Takes ints so that values above 0x7F need no casts at the call. Zero bytes are kept, whereas a
// string built from a plain literal would stop at the first one.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// An end-of-track event: delta 0, then meta event 0x2F with a length of 0.
const std::string kEnd = B({0x00, 0xFF, 0x2F, 0x00});

// One converted stream event with its absolute time.
struct Converted {
  // Counted from the start of the music, not from the previous event, so that a delta lost between
  // two buffers shows up in every later comparison.
  uint32_t ticks;
  // The status is the low byte and the data bytes follow upwards: 90 3C 40 becomes 0x00403C90. A
  // tempo has 0x01 in the top byte and the microseconds per quarter below it: 500,000 becomes
  // 0x0107A120.
  uint32_t word;
  bool operator==(const Converted& o) const { return ticks == o.ticks && word == o.word; }
};

// Lets gtest print a mismatch as tick and hex word. The stream goes back to decimal because the
// hex setting would otherwise stay on for the next event's ticks.
std::ostream& operator<<(std::ostream& os, const Converted& c) {
  return os << "{" << c.ticks << ", 0x" << std::hex << c.word << std::dec << "}";
}

// Each test gets its own sink and device. The sink is declared before the device, so it is
// destroyed after it and outlives the stream the device holds.
class MIDITest : public ::testing::Test {
protected:
  void SetUp() override {
    // The sink has to be in place before Open, so that the device's stream is opened on the sink.
    SetMidiStreamService(&sink);
    ASSERT_EQ(device.Open(), 0);
  }
  void TearDown() override {
    // The device closes its stream while the sink is still the service; the reverse order would
    // take the service away from under an open stream.
    device.Close();
    SetMidiStreamService(nullptr);
  }

  // Loads bytes written to a file into a new sound on the device.
  MIDISound* LoadBytes(const std::string& bytes, int* result = nullptr) {
    // The counter gives each load a file of its own, so a second sound in the same test does not
    // overwrite the first one's data.
    const std::string file = Path("t" + std::to_string(files++) + ".mid");
    WriteFile(file, bytes);
    // The sound is returned even when Load failed, so that its state can be checked. The caller
    // either deletes it or hands it to the device with Append, after which the device owns it.
    MIDISound* s = new MIDISound(&device);
    const int r = s->Load(file.c_str());
    if (result != nullptr) *result = r;
    return s;
  }

  // Every event the sound converts from its start, buffer after buffer; *buffers counts them.
  std::vector<Converted> ConvertAll(MIDISound& s, int* buffers = nullptr, int* last = nullptr) {
    // One block serves all the calls, and each FillBuffer writes over the last one's events, so
    // they are copied out before the next round.
    std::vector<uint8_t> block(midi::kBufferBytes);
    MIDIBuffer b;
    b.header.data = block.data();
    b.header.capacity = midi::kBufferBytes;
    b.capacity = midi::kBufferBytes;
    std::vector<Converted> out;
    uint32_t time = 0;
    int n = 0;
    int r = 0;
    // The limit ends the test when a faulty conversion keeps returning 0 without reaching an end;
    // last then stays 0 instead of an end or failure code.
    for (int i = 0; i < 100000; ++i) {
      // Only the first call passes true, which starts from the beginning; the later ones carry on
      // where the previous buffer stopped.
      r = s.FillBuffer(i == 0, b);
      if (r != 0) break;
      ++n;
      // A short event takes 12 bytes: delta, stream id and event word, four bytes each.
      for (uint32_t k = 0; k < b.bytesUsed / 12; ++k) {
        MidiStreamEvent e;
        EXPECT_TRUE(MidiStreamEventAt(b.header, k, e));
        EXPECT_EQ(e.streamId, 0u);
        // The sum runs on across buffers, because the first delta of a buffer counts from the last
        // event of the buffer before it.
        time += e.delta;
        out.push_back(Converted{time, e.event});
      }
    }
    if (buffers != nullptr) *buffers = n;
    if (last != nullptr) *last = r;
    return out;
  }

  int files = 0;
  MemoryMidiStream sink;
  MIDIDevice device;
};

// ---- Files written by mido ----

// Writes a file with mido and prints the events our conversion must give: absolute tick and
// stream word per line (tracks merged by time, the earlier track first on equal times; sysex
// and meta events other than tempo dropped).
const char* kMidoPrelude = R"(
import mido
def expect(path):
    f = mido.MidiFile(path)
    events = []
    for ti, t in enumerate(f.tracks):
        now = 0
        for i, m in enumerate(t):
            now += m.time
            events.append((now, ti, i, m))
    events.sort(key=lambda e: (e[0], e[1], e[2]))
    for now, ti, i, m in events:
        if m.is_meta:
            if m.type != 'set_tempo':
                continue
            word = m.tempo | 0x01000000
        elif m.type == 'sysex':
            continue
        else:
            b = m.bytes() + [0, 0]
            word = b[0] | b[1] << 8 | b[2] << 16
            if (b[0] & 0xF0) == 0xB0 and b[1] == 7:
                word |= 0x40000000
        out.write(b'%d %d\n' % (now, word))
)";

// Reads the "tick word" lines that the Python side prints in decimal: "0 17277216" becomes {0,
// 0x0107A120}, a tempo of 500,000. Reading stops at the first text that is not a number.
std::vector<Converted> ParseExpected(const std::string& text) {
  std::vector<Converted> v;
  std::istringstream in(text);
  uint64_t t = 0, w = 0;
  while (in >> t >> w) v.push_back(Converted{static_cast<uint32_t>(t), static_cast<uint32_t>(w)});
  return v;
}

struct MidoCase {
  const char* what;
  const char* program;  // builds mido.MidiFile f
};

// Checks the conversion against an independent reader: mido writes each file, reads it back and
// lists the events, and the sound must give the same ticks and words in the same order.
TEST_F(MIDITest, MidoFilesConvertToTheExpectedStreamEvents) {
  const MidoCase cases[] = {
      {"format 0 with running status and a tempo change",
       "f = mido.MidiFile(type=0, ticks_per_beat=96)\n"
       "t = mido.MidiTrack(); f.tracks.append(t)\n"
       "t.append(mido.MetaMessage('set_tempo', tempo=500000, time=0))\n"
       "t.append(mido.Message('program_change', program=5, time=0))\n"
       "for i in range(40):\n"
       "    t.append(mido.Message('note_on', note=60 + i % 12, velocity=64, time=24))\n"
       "    t.append(mido.Message('note_on', note=60 + i % 12, velocity=0, time=24))\n"
       "    if i == 20: t.append(mido.MetaMessage('set_tempo', tempo=300000, time=0))\n"
       "t.append(mido.Message('control_change', control=7, value=90, time=10))\n"
       "t.append(mido.Message('pitchwheel', pitch=1000, time=3))\n"},
      {"format 1 with three tracks, equal times and sysex",
       "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
       "a = mido.MidiTrack(); b = mido.MidiTrack(); c = mido.MidiTrack(); f.tracks += [a, b, c]\n"
       "a.append(mido.MetaMessage('track_name', name='conductor'))\n"
       "a.append(mido.MetaMessage('set_tempo', tempo=600000, time=0))\n"
       "a.append(mido.MetaMessage('set_tempo', tempo=400000, time=960))\n"
       "for i in range(300):\n"
       "    b.append(mido.Message('note_on', channel=1, note=40 + i % 30, velocity=100, time=60))\n"
       "    b.append(mido.Message('note_off', channel=1, note=40 + i % 30, velocity=0, time=60))\n"
       "    c.append(mido.Message('note_on', channel=9, note=36, velocity=90, time=120))\n"
       "    if i % 50 == 0: c.append(mido.Message('sysex', data=[1, 2, 3, 4] * 20, time=0))\n"
       "c.append(mido.MetaMessage('marker', text='end', time=5))\n"},
      {"a long track read in many windows",
       "f = mido.MidiFile(type=0, ticks_per_beat=192)\n"
       "t = mido.MidiTrack(); f.tracks.append(t)\n"
       "for i in range(3000):\n"
       "    t.append(mido.Message('note_on' if i % 2 == 0 else 'note_off', channel=i % 3, note=i % 128, velocity=i % 100 + 1, time=i % 7))\n"
       "    if i % 97 == 0: t.append(mido.Message('control_change', channel=i % 3, control=7 if i % 2 else 10, value=i % 128, time=1))\n"},
  };
  int index = 0;
  for (const MidoCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("mido" + std::to_string(index++) + ".mid");
    // The script saves the file and then derives the expected events from that saved file, so both
    // sides start from the same bytes.
    const std::string expected = CheckedPython(std::string(kMidoPrelude) + c.program + "f.save('" +
                                               file + "')\nexpect('" + file + "')\n");
    const std::vector<Converted> want = ParseExpected(expected);
    // An empty list would mean that the script printed nothing usable, and comparing against it
    // would prove nothing.
    ASSERT_FALSE(want.empty());
    MIDISound s(&device);
    ASSERT_EQ(s.Load(file.c_str()), 0);
    int buffers = 0, last = 0;
    EXPECT_EQ(ConvertAll(s, &buffers, &last), want);
    EXPECT_EQ(last, midi::kMusicEnded);
    // The index has already been advanced, so 3 means the third case. Its track must be longer
    // than three windows, or the refilling of the window in mid-track would go untested.
    if (index == 3) {
      EXPECT_GT(static_cast<MIDITrack*>(s.tracks.At(0))->length, 3 * midi::kWindowBytes);
    }
    // More than one buffer is needed to show that times carry over from one buffer to the next.
    EXPECT_GT(buffers, 1);
  }
}

// ---- Hand-made files ----

TEST_F(MIDITest, HeaderOfOneTrack) {
  int r = -1;
  MIDISound* s = LoadBytes(Smf(0, 96, {B({0x00, 0x90, 0x3C, 0x40}) + kEnd}), &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(s->format, 0);
  EXPECT_EQ(s->division, 96);
  EXPECT_EQ(s->tracks.Count(), 1);
  // 14 bytes of file header, 8 of track header, and a body of 8: four for the note event and four
  // for kEnd.
  EXPECT_EQ(s->fileLength, 14 + 8 + 8);
  delete s;
}

// The second event has a delta and two data bytes but no status, so it takes over 0x90 from the
// first. Its velocity of 0 is passed on unchanged and not turned into a note-off.
TEST_F(MIDITest, RunningStatusGivesTwoEventsOnOneStatus) {
  MIDISound* s = LoadBytes(Smf(0, 96, {B({0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x00}) + kEnd}));
  EXPECT_EQ(ConvertAll(*s), (std::vector<Converted>{{0, 0x00403C90}, {0, 0x00003C90}}));
  delete s;
}

TEST_F(MIDITest, TempoSetsTicksPerBuffer) {
  MIDISound* s = LoadBytes(Smf(0, 96, {B({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) + kEnd}));
  EXPECT_EQ(ConvertAll(*s), (std::vector<Converted>{{0, 0x0107A120}}));
  // The ticks per buffer follow from tempo and division: at 96 ticks per 500,000 microseconds, 11
  // ticks last about 57 milliseconds.
  EXPECT_EQ(device.ticksPerBuffer.load(), 11u);
  EXPECT_EQ(device.tempo.load(), 500000u);
  delete s;
}

TEST_F(MIDITest, ATempoOfZeroKeepsThePreviousTempo) {
  MIDISound* s = LoadBytes(Smf(0, 96, {B({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x10, 0xFF,
                                           0x51, 0x03, 0x00, 0x00, 0x00, 0x10, 0x90, 0x3C, 0x40}) +
                                         kEnd}));
  // The zero tempo at tick 16 gives no stream event, but its delta still counts: the note 16 ticks
  // later lands on tick 32.
  EXPECT_EQ(ConvertAll(*s), (std::vector<Converted>{{0, 0x0107A120}, {32, 0x00403C90}}));
  EXPECT_EQ(device.ticksPerBuffer.load(), 11u);
  delete s;
}

TEST_F(MIDITest, EqualTimesMergeWithTheEarlierTrackFirst) {
  MIDISound* s = LoadBytes(Smf(1, 96, {B({0x10, 0x91, 0x30, 0x50}) + kEnd,
                                       B({0x10, 0x92, 0x40, 0x50, 0x00, 0x93, 0x41, 0x51}) + kEnd,
                                       B({0x08, 0x94, 0x50, 0x50}) + kEnd}));
  // The third track comes first because its note is at tick 8. At tick 16 the first track's 0x91
  // goes ahead of the second track's 0x92, and 0x93 follows with a delta of 0.
  EXPECT_EQ(ConvertAll(*s), (std::vector<Converted>{
                                {8, 0x00505094}, {16, 0x00503091}, {16, 0x00504092}, {16, 0x00514193}}));
  delete s;
}

TEST_F(MIDITest, SysExIsDroppedAndItsTimeCountsInTheNextDelta) {
  MIDISound* s = LoadBytes(Smf(0, 96, {B({0x00, 0x90, 0x3C, 0x40, 0x64, 0xF0, 0x03, 0x7E, 0x7F,
                                           0xF7, 0x32, 0x80, 0x3C, 0x00}) +
                                         kEnd}));
  std::vector<uint8_t> block(midi::kBufferBytes);
  MIDIBuffer b;
  b.header.data = block.data();
  b.header.capacity = b.capacity = midi::kBufferBytes;
  ASSERT_EQ(s->FillBuffer(1, b), 0);
  ASSERT_EQ(b.bytesUsed, 24u);
  MidiStreamEvent e;
  ASSERT_TRUE(MidiStreamEventAt(b.header, 1, e));
  // 100 ticks (0x64) before the dropped sysex and 50 (0x32) after it. Losing the first part would
  // play all the rest of the music too early.
  EXPECT_EQ(e.delta, 150u);
  EXPECT_EQ(e.event, 0x00003C80u);
  delete s;
}

TEST_F(MIDITest, AnEventThatDoesNotFitOpensTheNextBufferWithItsFullDelta) {
  // 86 notes 10 ticks apart: 85 fill a 1,024-byte buffer (1,020 bytes), the last waits.
  std::string track;
  for (int i = 0; i < 86; ++i) track += B({i == 0 ? 0 : 10, 0x90, 0x3C, 0x40});
  MIDISound* s = LoadBytes(Smf(0, 96, {track + kEnd}));
  // Set high so that the space in the buffer, not the tick limit, is what ends it.
  device.ticksPerBuffer = 100000;  // as a slow tempo would leave it
  std::vector<uint8_t> block(midi::kBufferBytes);
  MIDIBuffer b;
  b.header.data = block.data();
  b.header.capacity = b.capacity = midi::kBufferBytes;
  ASSERT_EQ(s->FillBuffer(1, b), 0);
  EXPECT_EQ(b.bytesUsed, 85u * 12);
  // The 86th event was already taken from the track when it turned out not to fit in the 4 bytes
  // left, so the sound has to hold it for the next call.
  EXPECT_NE(s->conversionState & MIDISound::kEventWaiting, 0u);
  ASSERT_EQ(s->FillBuffer(0, b), 0);
  ASSERT_EQ(b.bytesUsed, 12u);
  MidiStreamEvent e;
  ASSERT_TRUE(MidiStreamEventAt(b.header, 0, e));
  EXPECT_EQ(e.delta, 10u);
  // The end is reported by a call of its own with no bytes used; the call that delivered the last
  // event still returned 0.
  EXPECT_EQ(s->FillBuffer(0, b), midi::kMusicEnded);
  EXPECT_EQ(b.bytesUsed, 0u);
  delete s;
}

TEST_F(MIDITest, ABufferCoversAtMostTicksPerBuffer) {
  // No tempo yet: ticksPerBuffer 0, so a buffer takes events up to one step past its start.
  std::string track;
  for (int i = 0; i < 10; ++i) track += B({i == 0 ? 0 : 5, 0x90, 0x3C, 0x40});
  MIDISound* s = LoadBytes(Smf(0, 96, {track + kEnd}));
  int buffers = 0;
  const auto all = ConvertAll(*s, &buffers);
  EXPECT_EQ(all.size(), 10u);
  // Ten notes 5 ticks apart come out in five buffers although all ten would fit in one, so here
  // the tick limit decides and not the space.
  EXPECT_EQ(buffers, 5);
  delete s;
}

struct BadMidi {
  const char* what;
  // A string and not a char pointer, because the files contain zero bytes.
  std::string bytes;
  int result;
};

// In these cases -6 stands for content that is refused (wrong tags, a division of 0 or an SMPTE
// one) and -4 for data that ends before the stated lengths or counts are met.
TEST_F(MIDITest, BadFilesAreRefusedAtLoad) {
  const BadMidi cases[] = {
      {"not MThd", "RIFF" + Smf(0, 96, {kEnd}).substr(4), -6},
      {"short header", "MThd" + Be32(4) + B({0, 0, 0, 1}), -4},
      {"nothing", "", -4},
      {"division 0", Smf(0, 0, {kEnd}), -6},
      {"SMPTE division", Smf(0, 0xE728, {kEnd}), -6},
      {"not MTrk", "MThd" + Be32(6) + Be16(0) + Be16(1) + Be16(96) + "XTrk" + Be32(4) + kEnd, -6},
      {"track longer than the file", "MThd" + Be32(6) + Be16(0) + Be16(1) + Be16(96) + "MTrk" +
                                         Be32(0x7FFFFFFF) + kEnd,
       -4},
      {"more tracks than there are", Smf(0, 96, {kEnd}, 3), -4},
  };
  for (const BadMidi& c : cases) {
    SCOPED_TRACE(c.what);
    int r = 0;
    MIDISound* s = LoadBytes(c.bytes, &r);
    EXPECT_EQ(r, c.result);
    // A failed load leaves no tracks behind, not even the complete first one of the file that
    // claims three.
    EXPECT_EQ(s->tracks.Count(), 0);
    delete s;
  }
  MIDISound s(&device);
  // A file that does not exist has its own code, distinct from those for bad content.
  EXPECT_EQ(s.Load(Path("none.mid").c_str()), -3);
}

TEST_F(MIDITest, DamagedTracksStopTheConversion) {
  const struct {
    const char* what;
    std::string track;
  } cases[] = {
      {"a five-byte quantity", B({0x00, 0x90, 0x3C, 0x40, 0x81, 0x81, 0x81, 0x81, 0x01, 0x3C, 0x00})},
      {"sysex longer than the track", B({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F, 0x01})},
      {"meta longer than the track", B({0x00, 0xFF, 0x01, 0x7F, 0x41})},
      {"data without status", B({0x00, 0x3C, 0x40})},
      {"a status byte of the system", B({0x00, 0xF3, 0x01})},
      {"a message cut off", B({0x00, 0x90, 0x3C})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int r = 0;
    MIDISound* s = LoadBytes(Smf(0, 96, {c.track}), &r);
    // The chunk lengths are right, so Load accepts these files; the damage inside the track is met
    // only when the events are converted.
    ASSERT_EQ(r, 0);
    int last = 0;
    ConvertAll(*s, nullptr, &last);
    // Either outcome is accepted, as long as the conversion stops. A value of 0 would mean that
    // ConvertAll ran into its round limit.
    EXPECT_TRUE(last == midi::kConversionFailed || last == midi::kMusicEnded) << last;
    delete s;
  }
}

TEST_F(MIDITest, PersistenceFormAndSave) {
  MIDISound* s = LoadBytes(Smf(1, 120, {B({0x00, 0x90, 0x3C, 0x40}) + kEnd, kEnd}));
  s->name.Assign("tune");
  // Saving under a MIDI file extension is refused; the form written below is the library's own and
  // not a MIDI file.
  EXPECT_EQ(s->Save(Path("tune.MID").c_str()), -10);
  ASSERT_EQ(s->Save(Path("tune.midiSound").c_str()), 0);
  MIDISound back(&device);
  back.name.Assign("mine");
  // The persistence form is read, then the same name is read as a MIDI file, which it is not.
  EXPECT_EQ(back.Load(Path("tune.midiSound").c_str()), -6);
  // The name set before the load survives, although the form that was read holds "tune".
  EXPECT_STREQ(back.name.Text(), "mine");
  FileIO in(Path("tune.midiSound").c_str());
  ASSERT_TRUE(in.Open(TypeIO::kFormatBinary, TypeIO::kRead));
  MIDISound read(&device);
  ASSERT_TRUE(read.Read(in));
  EXPECT_STREQ(read.name.Text(), "tune");
  EXPECT_EQ(read.division, 120);
  EXPECT_EQ(read.format, 1);
  ASSERT_EQ(read.tracks.Count(), 2);
  // The first track's 8 bytes, the note and kEnd, come back in the window.
  EXPECT_EQ(static_cast<MIDITrack*>(read.tracks.At(0))->window.Count(), 8);
  delete s;
}

// ---- Playing through the recording sink ----

// Quarter notes at division 96 and 500,000 us a quarter, then at 250,000 from tick 192.
std::string TimedTune() {
  // The note at tick 192 has no status byte although a tempo event stands before it, so the tune
  // also relies on running status lasting across a meta event.
  return Smf(0, 96, {B({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,     // tempo 500,000
                        0x00, 0x90, 0x3C, 0x40,                       // tick 0
                        0x60, 0x3E, 0x40,                             // tick 96
                        0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,     // tick 192: 250,000
                        0x00, 0x40, 0x40,                             // tick 192
                        0x60, 0x41, 0x40}) +                          // tick 288
                         kEnd});
}

TEST_F(MIDITest, TheSinkPlaysNotesAtTheTimesTempoAndDivisionGive) {
  MIDISound* s = LoadBytes(TimedTune());
  // The device owns the sound from here on, so the test does not delete it.
  device.Append(s);
  ASSERT_EQ(s->Play(), 0);
  EXPECT_EQ(s->IsPlaying(), 1);
  sink.PumpUntilIdle(5000000);
  // The end of the music changes the sound's and the device's state, so both are read only after
  // this wait.
  device.WaitForEndHandling();
  const auto played = sink.Played();
  ASSERT_EQ(played.size(), 4u);
  // 96 ticks last 500,000 microseconds at first, so ticks 96 and 192 fall on 500,000 and
  // 1,000,000. From tick 192 a quarter takes 250,000, which puts tick 288 at 1,250,000.
  const uint64_t times[] = {0, 500000, 1000000, 1250000};
  const uint32_t notes[] = {0x3C, 0x3E, 0x40, 0x41};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(played[i].microseconds, times[i]) << i;
    EXPECT_EQ((played[i].message >> 8) & 0xFF, notes[i]) << i;
    EXPECT_EQ(played[i].message & 0xFF, 0x90u);
  }
  EXPECT_EQ(played[3].ticks, 288u);
  // Not looping: it stopped by itself and reads as not playing.
  EXPECT_EQ(s->IsPlaying(), 0);
  EXPECT_EQ(device.state.load(), MIDIDevice::kStopped);
  // Both buffers are back with the device; while music is streaming the count is 0.
  EXPECT_EQ(device.emptyBuffers.load(), 2);
}

TEST_F(MIDITest, ALoopingSoundStartsAgainFromTheBeginning) {
  MIDISound* s = LoadBytes(TimedTune());
  device.Append(s);
  s->SetLooping(1);
  ASSERT_EQ(s->Play(), 0);
  // Three passes of the tune and a bit (each 1.25 s to its last note).
  for (int i = 0; i < 40 && sink.Played().size() < 12; ++i) {
    sink.Pump(100000);
    // Waiting in each round lets the end of a pass be handled before time moves on. The 40 rounds
    // give 4 seconds, enough for three passes of 1.25 seconds.
    device.WaitForEndHandling();
  }
  const auto played = sink.Played();
  ASSERT_GE(played.size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ((played[i].message >> 8) & 0xFF, (i % 4 == 0 ? 0x3Cu : i % 4 == 1 ? 0x3Eu : i % 4 == 2 ? 0x40u : 0x41u)) << i;
  // Each pass starts the stream's time again.
  EXPECT_EQ(played[4].microseconds, 0u);
  EXPECT_EQ(played[5].microseconds, 500000u);
  EXPECT_EQ(s->IsPlaying(), 1);
  ASSERT_EQ(s->Stop(), 0);
  EXPECT_EQ(s->IsPlaying(), 0);
  EXPECT_EQ(device.state.load(), MIDIDevice::kStopped);
  const size_t after = sink.Played().size();
  sink.Pump(3000000);
  // Three more seconds bring no notes, so Stop also dropped what was already queued.
  EXPECT_EQ(sink.Played().size(), after);
}

// Both events fit into the first buffer, so the music is fully converted before anything has been
// heard. The end must still wait for the notes to play, and looping must still start the tune
// again.
TEST_F(MIDITest, MusicShorterThanOneBufferEndsAndLoopsLikeLongerMusic) {
  MIDISound* s = LoadBytes(Smf(0, 96, {B({0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00}) + kEnd}));
  device.Append(s);
  ASSERT_EQ(s->Play(), 0);
  sink.PumpUntilIdle(2000000);
  device.WaitForEndHandling();
  EXPECT_EQ(s->IsPlaying(), 0);
  EXPECT_EQ(sink.Played().size(), 2u);

  // The notes of the first run are dropped so that the count below covers the looping run alone:
  // six messages are three passes of two.
  sink.Clear();
  s->SetLooping(1);
  ASSERT_EQ(s->Play(), 0);
  for (int i = 0; i < 50 && sink.Played().size() < 6; ++i) {
    sink.Pump(100000);
    device.WaitForEndHandling();
  }
  EXPECT_GE(sink.Played().size(), 6u);
  EXPECT_EQ(s->IsPlaying(), 1);
  EXPECT_EQ(s->Stop(), 0);
}

TEST_F(MIDITest, StopHandsEveryBufferBackWithoutWaiting) {
  std::string track;
  for (int i = 0; i < 400; ++i) track += B({0x20, 0x90, 0x3C, 0x40});
  MIDISound* s = LoadBytes(Smf(0, 96, {B({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) + track + kEnd}));
  device.Append(s);
  ASSERT_EQ(s->Play(), 0);
  // The notes span 12,800 ticks, about 67 seconds at this tempo, so after 0.2 seconds the music is
  // far from its end and both buffers are in use.
  sink.Pump(200000);
  EXPECT_EQ(device.emptyBuffers.load(), 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(s->Stop(), 0);
  // Measured in real time, which the sink does not advance: a Stop that waited for the queued
  // music would hang or run into a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(device.emptyBuffers.load(), 2);
  EXPECT_EQ(device.state.load(), MIDIDevice::kStopped);
  EXPECT_EQ(s->IsPlaying(), 0);
  // Seek to the start rewinds a stopped sound; it plays from its beginning again.
  EXPECT_EQ(s->Seek(0.0f), 1);
  // Only the start can be sought; another fraction returns 0.
  EXPECT_EQ(s->Seek(0.5f), 0);
  sink.Clear();
  ASSERT_EQ(s->Play(), 0);
  EXPECT_EQ(s->Seek(0.0f), 0);  // playing: nothing
  sink.Pump(200000);
  ASSERT_FALSE(sink.Played().empty());
  // Tick 32 is the first note of the track, so the rewind worked. It falls at about 166,667
  // microseconds, within the 200,000 pumped.
  EXPECT_EQ(sink.Played()[0].ticks, 32u);
  // DetachAt gives the sound back to the caller, who deletes it. The deletion must also clear the
  // device's current sound, or the device would keep a dangling pointer.
  delete device.DetachAt(device.IndexOf(s));  // a playing sound stops as it goes
  EXPECT_EQ(device.currentSound.load(), nullptr);
  EXPECT_EQ(device.state.load(), MIDIDevice::kStopped);
}

TEST_F(MIDITest, ARefusedBufferStillLetsTheMusicEnd) {
  std::string track;
  for (int i = 0; i < 300; ++i) track += B({0x08, 0x90, 0x3C, 0x40});
  MIDISound* s = LoadBytes(Smf(0, 96, {B({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) + track + kEnd}));
  device.Append(s);
  ASSERT_EQ(s->Play(), 0);
  // Refused only after Play has queued its first buffers, so the failure comes when a used buffer
  // is to be queued again. The music must then end instead of waiting for a buffer that will not
  // come.
  sink.RefuseQueue(true);
  sink.PumpUntilIdle(20000000);
  device.WaitForEndHandling();
  EXPECT_EQ(s->IsPlaying(), 0);
  EXPECT_EQ(device.state.load(), MIDIDevice::kStopped);
  sink.RefuseQueue(false);
  // Refused from the first buffer: it ends at once.
  sink.RefuseQueue(true);
  // Play still returns 0 here; the refusal shows only in the end handling that follows.
  ASSERT_EQ(s->Play(), 0);
  device.WaitForEndHandling();
  EXPECT_EQ(s->IsPlaying(), 0);
  sink.RefuseQueue(false);
}

TEST_F(MIDITest, PlayNeedsTheExactDeviceAndADivisionTheStreamTakes) {
  MIDISound none(nullptr);
  EXPECT_EQ(none.Play(), -8);
  EXPECT_EQ(none.Stop(), -8);
  EXPECT_EQ(none.Seek(0.0f), -8);
  EXPECT_EQ(none.Rewind(), -8);
  EXPECT_EQ(none.Duplicate(), nullptr);
  EXPECT_EQ(none.SetVolume(0.5f), -10);
  MIDISound* s = LoadBytes(TimedTune());
  device.Append(s);
  sink.RefuseDivision(true);
  EXPECT_EQ(s->Play(), -5);
  // A Play that fails must leave the sound reading as not playing, or it would seem busy with no
  // music to end it.
  EXPECT_EQ(s->IsPlaying(), 0);
  sink.RefuseDivision(false);
  sink.RefuseRestart(true);
  MIDISound* t = LoadBytes(TimedTune());
  device.Append(t);
  EXPECT_EQ(t->Play(), -3);
  EXPECT_EQ(t->IsPlaying(), 0);
  sink.RefuseRestart(false);
}

TEST_F(MIDITest, VolumeAndPanGoToTheOutputWhilePlaying) {
  EXPECT_EQ(device.SetVolume(0.5f), 0);  // not playing: stored only
  EXPECT_EQ(device.volume, 0.5f);
  // Half of 0xFFFF, rounded down, is 0x7FFF. The left volume is in the low 16 bits and the right
  // one in the high 16.
  EXPECT_EQ(device.OutputVolume(), 0x7FFFu | 0x7FFFu << 16);
  EXPECT_EQ(device.SetVolume(2.0f), 0);
  EXPECT_EQ(device.volume, 1.0f);
  EXPECT_EQ(device.OutputVolume(), 0xFFFFFFFFu);
  MIDISound* s = LoadBytes(TimedTune());
  device.Append(s);
  ASSERT_EQ(s->Play(), 0);
  EXPECT_EQ(device.SetPan(0.5f), 0);
  // The volume is 1 by now, so a pan of 0.5 to the right halves the left side and leaves the right
  // one full.
  EXPECT_EQ(sink.Volume(), 0x7FFFu | 0xFFFFu << 16);
  EXPECT_EQ(device.SetPan(-3.0f), 0);
  EXPECT_EQ(device.pan, -1.0f);
  // The pan is clamped to -1, which silences the right side and keeps the left at full.
  EXPECT_EQ(sink.Volume(), 0xFFFFu);
  sink.RefuseVolume(true);
  EXPECT_EQ(device.SetVolume(0.2f), -14);
  sink.RefuseVolume(false);
}

TEST_F(MIDITest, CloseStopsJoinsAndClosesTheStreamOnce) {
  MIDISound* s = LoadBytes(TimedTune());
  device.Append(s);
  ASSERT_EQ(s->Play(), 0);
  sink.Pump(100000);
  EXPECT_EQ(device.Close(), 0);
  EXPECT_EQ(sink.OpenStreams(), 0);
  int closes = 0;
  for (const MidiCall& c : sink.Calls()) closes += c.kind == MidiCallKind::Close ? 1 : 0;
  // Closing during play goes through stopping as well, yet the stream itself may be closed just
  // once.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(device.Close(), 0);
  EXPECT_EQ(device.stream, nullptr);
  // The reopened device is closed again by TearDown.
  EXPECT_EQ(device.Open(), 0);  // and it opens again
}

TEST_F(MIDITest, BindingReplacesOnlyMIDIPlaceholders) {
  WriteFile(Path("bound.mid"), TimedTune());
  Model3D model;
  SoundList* sounds = model.GetSounds();
  // One existing MIDI file, one name that is not MIDI, and one MIDI name in capitals without a
  // file behind it.
  for (const char* f : {"bound.mid", "sound.wav", "absent.MID"}) {
    Sound* p = new Sound();
    p->name.Assign(f);
    p->fileName.Assign(Path(f).c_str());
    sounds->Append(p);
  }
  device.BindModel(&model);
  EXPECT_EQ(sounds->At(0)->GetType(), MIDISound::ClassRecord());
  EXPECT_EQ(sounds->At(1)->GetType(), Sound::ClassRecord());
  EXPECT_EQ(sounds->At(2)->GetType(), MIDISound::ClassRecord());
  EXPECT_STREQ(sounds->SoundAt(0)->name.Text(), "bound.mid");
  EXPECT_STREQ(sounds->SoundAt(0)->fileName.Text(), Path("bound.mid").c_str());
  EXPECT_EQ(static_cast<MIDISound*>(sounds->SoundAt(0))->tracks.Count(), 1);
  // A missing file does not prevent the replacement; the result is a MIDI sound without tracks.
  EXPECT_EQ(static_cast<MIDISound*>(sounds->SoundAt(2))->tracks.Count(), 0);  // no such file
  device.Append(device.NewSound());
  // Binding no model empties the device's own list, including the sound just appended.
  device.BindModel(nullptr);
  EXPECT_EQ(device.Count(), 0);
}

TEST_F(MIDITest, SoundsWithoutDeviceTakeTheCurrentMIDIDevice) {
  SoundDevice* current = nullptr;
  ASSERT_EQ(AcquireMIDIDevice(nullptr, &current), 0);
  EXPECT_EQ(current->GetType(), MIDIDevice::ClassRecord());
  {
    // The inner scope destroys this sound before the device it points to is released.
    MIDISound s;
    EXPECT_EQ(s.device, current);
  }
  EXPECT_EQ(ReleaseMIDIDevice(current), 0);
  MIDISound t;
  // The fixture's device is open at this point but was not acquired through the registry, so it
  // does not count as the current one.
  EXPECT_EQ(t.device, nullptr);
}

}  // namespace
