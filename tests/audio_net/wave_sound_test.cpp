// Tests of WaveSound (RIFF files checked against sox, the persistence form, volume, pan, seek,
// duplicates) and of DirectSoundWaveDevice on the in-memory wave output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio_net/direct_sound_wave_device.h"
#include "audio_net/sound_device_registry.h"
#include "audio_net/wave_sound.h"
#include "core/file_io.h"
#include "platform/memory/memory_wave_output.h"
#include "platform/wave_output.h"
#include "scene/model3d.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

// Only the address of this integer is used, as a non-null handle that stands for a window. Nothing
// in these tests reads through it, so no real window is needed.
int windowToken = 0;
PlatformWindow* const kWindow = reinterpret_cast<PlatformWindow*>(&windowToken);

std::string Path(const std::string& name) { return TempDir() + "/" + name; }

// Runs sox through Python and returns what it printed (the raw samples for "-t raw -").
std::string Sox(const std::string& arguments) {
  // The arguments are pasted between single quotes in the Python source and then run by a shell,
  // so they must not contain a single quote. With check=True a failing sox raises in Python
  // instead of yielding empty output. Commands that write to a named file print nothing here, and
  // their result is ignored.
  return CheckedPython("import subprocess\nout.write(subprocess.run('sox " + arguments +
                       "', shell=True, check=True, stdout=subprocess.PIPE).stdout)\n");
}

// The count is passed explicitly, so zero bytes inside the samples survive and comparisons cover
// the full length.
std::string Bytes(const ByteArray& a) {
  return std::string(reinterpret_cast<const char*>(a.data), static_cast<size_t>(a.Count()));
}

// Fills the layout fields and the samples directly and leaves names, flags and any existing buffer
// alone. The two derived fields follow from the others: 2 channels of 16 bits give a blockAlign of
// 4, and at 22050 Hz that makes 88200 bytes per second.
void SetSamples(WaveSound& s, int channels, int rate, int bits, const std::vector<uint8_t>& bytes) {
  s.channels = channels;
  s.samplesPerSecond = rate;
  s.bitsPerSample = bits;
  s.blockAlign = channels * bits / 8;
  // Uses the blockAlign set just above, so the two assignments must stay in this order.
  s.bytesPerSecond = rate * s.blockAlign;
  s.samples.Clear();
  for (uint8_t b : bytes) s.samples.Append(b);
}

// The caller must make sure that four bytes exist from the given offset.
uint32_t Le32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Starts at the highest byte and shifts down to the lowest, so the bytes 04 00 00 7F give
  // 0x7F000004. The cast to uint8_t keeps a char of 0x80 or more from being sign-extended over the
  // bytes already gathered.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// A RIFF file from its chunks (each id and body; odd bodies get their pad byte).
std::string Riff(const std::vector<std::pair<std::string, std::string>>& chunks) {
  // The form type belongs to the counted body, so the RIFF size is 4 plus all chunks, and the
  // whole file is 8 bytes longer than that size.
  std::string body = "WAVE";
  for (const auto& [id, data] : chunks) {
    body += id;
    // The chunk size is the length without padding. A body of "abc" stores 3 but takes 12 bytes in
    // the file: 8 for id and size, 3 of data and 1 pad byte. The pad does count in the outer RIFF
    // size.
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) body += static_cast<char>(n >> (8 * i));
    body += data;
    if (n & 1) body += '\0';
  }
  std::string file = "RIFF";
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) file += static_cast<char>(n >> (8 * i));
  return file + body;
}

// Builds the body of a "fmt " chunk without checking the values, so tests can describe impossible
// layouts. The fields add up to 16 bytes (2+2+4+4+2+2). A larger size appends zeros, as the
// 18-byte case does, and a smaller one would cut off the tail.
std::string Fmt(int tag, int channels, int rate, int align, int bits, size_t size = 16) {
  std::string f;
  auto put16 = [&f](int v) { f += static_cast<char>(v), f += static_cast<char>(v >> 8); };
  // Writes the low half first, and put16 writes the low byte first, so the result is
  // little-endian.
  auto put32 = [&](int v) { put16(v & 0xFFFF), put16((v >> 16) & 0xFFFF); };
  put16(tag), put16(channels), put32(rate), put32(rate * align), put16(align), put16(bits);
  f.resize(size, '\0');
  return f;
}

// Each test gets a fresh in-memory wave output with an open device on it. The output is declared
// before the device, so it is destroyed after it.
class WaveTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The output has to be installed before Open, because opening goes through it: a refusal set
    // on the output makes Open fail with -8.
    SetWaveOutput(&output);
    device.SetWindow(kWindow);
    ASSERT_EQ(device.Open(), 0);
  }
  void TearDown() override {
    // Closing comes before the output is taken away, so the device still has its back-end while it
    // lets go of its sounds.
    device.Close();
    SetWaveOutput(nullptr);
  }
  // A playable sound of 16-bit stereo samples 0, 1, 2 ... on the device.
  WaveSound* MakeSound(int bytes = 400) {
    // The sound is allocated with new and not deleted by the tests. They append it to the device,
    // whose Close in TearDown empties its list.
    WaveSound* s = new WaveSound(&device);
    std::vector<uint8_t> b(bytes);
    // It is the bytes that count up, modulo 256, so byte 5 holds 5 and byte 256 holds 0. The
    // default 400 bytes make 100 frames of 4 bytes.
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(i);
    SetSamples(*s, 2, 22050, 16, b);
    return s;
  }
  // Gives the tests a look inside the in-memory buffer behind a sound. The buffer first exists
  // after a successful Play or Duplicate, so call this afterwards.
  const MemoryWaveOutput::Buffer* State(WaveSound* s) { return MemoryWaveOutput::State(s->buffer); }

  MemoryWaveOutput output;
  DirectSoundWaveDevice device;
};

// ---- RIFF files ----

struct SoxCase {
  const char* what;
  const char* format;  // sox output options
  int channels, rate, bits;
};

// The expected samples come from sox decoding the same file again, not from a computed sine, so
// the comparison does not depend on how sox generates or rounds the tone.
TEST_F(WaveTest, SoxFilesLoadWithTheirFramesAndSamples) {
  const SoxCase cases[] = {
      {"8-bit mono", "-r 11025 -b 8 -c 1", 1, 11025, 8},
      {"16-bit stereo", "-r 22050 -b 16 -c 2", 2, 22050, 16},
      {"8-bit mono, odd data with its pad byte", "-r 8000 -b 8 -c 1", 1, 8000, 8},
  };
  // Lengths pair with the cases by index. The first two are seconds, while "1001s" means 1001
  // samples, which in 8-bit mono is 1001 bytes and so an odd data chunk.
  const char* lengths[] = {"0.25", "0.1", "1001s"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SoxCase& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string file = Path("sox" + std::to_string(i) + ".wav");
    // The format options stand before the file name, so sox applies them to the output; -n stands
    // for an empty input that synth fills.
    Sox("-n " + std::string(c.format) + " " + file + " synth " + lengths[i] + " sine 440");
    const std::string raw = Sox(file + " -t raw -");
    WaveSound s(&device);
    ASSERT_EQ(s.Load(file.c_str()), 0);
    EXPECT_EQ(s.channels, c.channels);
    EXPECT_EQ(s.samplesPerSecond, c.rate);
    EXPECT_EQ(s.bitsPerSample, c.bits);
    EXPECT_EQ(s.blockAlign, c.channels * c.bits / 8);
    EXPECT_EQ(s.bytesPerSecond, c.rate * s.blockAlign);
    EXPECT_EQ(Bytes(s.samples), raw);
    if (i == 2) {
      EXPECT_EQ(s.samples.Count() % 2, 1);  // its "data" chunk ends in a pad byte
    }
  }
}

TEST_F(WaveTest, ChunksBeforeDataAndOddSizesAreWalkedOver) {
  // sox's file with an odd "LIST" chunk and an odd unknown chunk put between "fmt " and "data".
  const std::string sox = Path("plain.wav");
  Sox("-n -r 11025 -b 8 -c 1 " + sox + " synth 0.01 sine 300");
  const std::string raw = Sox(sox + " -t raw -");
  const std::string extended = Path("extended.wav");
  // Cuts the file at its "data" id and inserts chunks of sizes 5 and 3, each followed by a zero
  // pad byte. A reader that skipped only the stated size would look for the next id one byte too
  // early. The new RIFF size adds 4 for "WAVE", which the body leaves out.
  CheckedPython("d = open('" + sox + "', 'rb').read()\n"
                "i = d.index(b'data')\n"
                "extra = b'LIST' + struct.pack('<I', 5) + b'INFOx\\0' + b'junk' + struct.pack('<I', 3) + b'abc\\0'\n"
                "body = d[12:i] + extra + d[i:]\n"
                "open('" + extended + "', 'wb').write(b'RIFF' + struct.pack('<I', len(body) + 4) + b'WAVE' + body)\n");
  WaveSound s(&device);
  ASSERT_EQ(s.Load(extended.c_str()), 0);
  EXPECT_EQ(Bytes(s.samples), raw);
  // sox reads it the same way.
  EXPECT_EQ(Sox(extended + " -t raw -"), raw);
}

TEST_F(WaveTest, SavedFilesAreReadBackBySoxWithTheSameSamples) {
  struct Case {
    // 777 bytes need a pad byte, 4000 bytes are 1000 stereo frames, and 1002 bytes are 501 mono
    // samples of 16 bits.
    int channels, rate, bits, bytes;
  } cases[] = {{1, 11025, 8, 777}, {2, 44100, 16, 4000}, {1, 22050, 16, 1002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    WaveSound s(&device);
    std::vector<uint8_t> b(c.bytes);
    // Stepping by 7 modulo 256 visits all 256 byte values before repeating, so a shifted, swapped
    // or dropped byte shows up in the comparison.
    for (int i = 0; i < c.bytes; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    SetSamples(s, c.channels, c.rate, c.bits, b);
    // The upper-case extension must also select the RIFF form, or sox could not read the file
    // back.
    const std::string file = Path("saved.WAV");
    ASSERT_EQ(s.Save(file.c_str()), 0);
    EXPECT_EQ(Sox(file + " -t raw -"), Bytes(s.samples));
    // sox sees the same layout.
    EXPECT_EQ(CheckedPython("import subprocess\nout.write(subprocess.run(['soxi', '-r', '" +
                            file + "'], check=True, stdout=subprocess.PIPE).stdout)\n"),
              std::to_string(c.rate) + "\n");
    // "fact" counts samples of every channel: bytes x 8 / bits.
    const std::string saved = ReadFile(file);
    const size_t fact = saved.find("fact");
    ASSERT_NE(fact, std::string::npos);
    // The value lies 8 bytes past the id, after the chunk's own size field. The cases give 777,
    // 2000 and 501.
    EXPECT_EQ(Le32At(saved, fact + 8), static_cast<uint32_t>(c.bytes * 8 / c.bits));
    // The RIFF size leaves out its own 8-byte header. The next check shows that an odd data chunk
    // was padded to an even file length.
    EXPECT_EQ(Le32At(saved, 4) + 8, saved.size());
    EXPECT_EQ(saved.size() % 2, 0u);
    // And our reader takes it back.
    WaveSound back(&device);
    ASSERT_EQ(back.Load(file.c_str()), 0);
    EXPECT_EQ(Bytes(back.samples), Bytes(s.samples));
    EXPECT_EQ(back.samplesPerSecond, c.rate);
  }
}

TEST_F(WaveTest, FactOfSixteenBitStereo) {
  WaveSound s(&device);
  SetSamples(s, 2, 22050, 16, std::vector<uint8_t>(4000, 0));
  const std::string file = Path("fact.wav");
  ASSERT_EQ(s.Save(file.c_str()), 0);
  const std::string saved = ReadFile(file);
  // 4000 x 8 / 16 is 2000, which counts both channels; counting four-byte frames would give 1000.
  EXPECT_EQ(Le32At(saved, saved.find("fact") + 8), 2000u);
}

TEST_F(WaveTest, SaveRefusesWhatItCannotWrite) {
  WaveSound s(&device);
  EXPECT_EQ(s.Save(Path("empty.wav").c_str()), WaveSound::kFormatError);  // no format yet
  SetSamples(s, 1, 8000, 8, {1, 2, 3});
  EXPECT_EQ(s.Save((TempDir() + "/no/such/folder/x.wav").c_str()), WaveSound::kWriteFailed);
  // A name of 300 letters is longer than the 255 bytes common file systems allow, so creating the
  // file fails even though the folder exists.
  EXPECT_EQ(s.Save((TempDir() + "/" + std::string(300, 'a') + ".wav").c_str()),
            WaveSound::kWriteFailed);
}

struct BadFile {
  const char* what;
  std::string bytes;
  int result;
};

// The expected codes fall in two groups: -3 when the RIFF header or a full "fmt " chunk cannot be
// had, and -6 when the described layout cannot be played or no data chunk follows.
TEST_F(WaveTest, BadFilesGiveTheirCodesAndKeepTheSound) {
  const std::string pcm = Fmt(1, 1, 8000, 1, 8);
  const BadFile cases[] = {
      {"not RIFF", "RIFX" + Riff({{"fmt ", pcm}, {"data", "ab"}}).substr(4), -3},
      {"not WAVE", Riff({{"fmt ", pcm}}).replace(8, 4, "AVI "), -3},
      {"no fmt", Riff({{"data", "abcd"}}), -3},
      {"fmt of 14 bytes", Riff({{"fmt ", pcm.substr(0, 14)}, {"data", "ab"}}), -3},
      {"format tag 3", Riff({{"fmt ", Fmt(3, 1, 8000, 4, 32, 18)}, {"data", "abcd"}}), -6},
      {"no data", Riff({{"fmt ", pcm}}), -6},
      {"three channels", Riff({{"fmt ", Fmt(1, 3, 8000, 3, 8)}, {"data", "abc"}}), -6},
      {"no channels", Riff({{"fmt ", Fmt(1, 0, 8000, 0, 8)}, {"data", "abc"}}), -6},
      {"12 bits", Riff({{"fmt ", Fmt(1, 1, 8000, 2, 12)}, {"data", "ab"}}), -6},
      {"block align 0", Riff({{"fmt ", Fmt(1, 2, 8000, 0, 16)}, {"data", "abcd"}}), -6},
      {"rate 0", Riff({{"fmt ", Fmt(1, 1, 0, 1, 8)}, {"data", "ab"}}), -6},
      {"short file", "RIF", -3},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("bad.wav");
    WriteFile(file, c.bytes);
    WaveSound s(&device);
    // Gives the sound a layout and four bytes unlike those in the files, so a load that failed
    // after changing something would be noticed. Refusal must leave the old contents in place.
    SetSamples(s, 2, 44100, 16, {9, 9, 9, 9});
    EXPECT_EQ(s.Load(file.c_str()), c.result);
    EXPECT_EQ(s.samples.Count(), 4);
    EXPECT_EQ(s.channels, 2);
  }
  WaveSound s(&device);
  // A file that does not exist gives the same code as one that is not RIFF.
  EXPECT_EQ(s.Load(Path("missing.wav").c_str()), -3);
}

TEST_F(WaveTest, DataLongerThanTheFileIsAReadFailureBeforeAnyAllocation) {
  std::string file = Riff({{"fmt ", Fmt(1, 1, 8000, 1, 8)}, {"data", "abcd"}});
  // The size field follows the four-letter id. It is little-endian, so its fourth byte is the
  // highest, and changing that byte turns 4 into 0x7F000004.
  const size_t size = file.find("data") + 4;
  file[size + 3] = '\x7F';  // 0x7F000004 bytes claimed
  WriteFile(Path("long.wav"), file);
  WaveSound s(&device);
  SetSamples(s, 1, 8000, 8, {1, 2});
  // Unlike the refusals with -3 and -6 above, this failure comes once the format has been
  // accepted, and the previous sound is not kept.
  EXPECT_EQ(s.Load(Path("long.wav").c_str()), -4);
  EXPECT_EQ(s.samples.Count(), 0);  // a short read empties the sound
  EXPECT_EQ(s.channels, 0);
}

TEST_F(WaveTest, OnlyTheWavExtensionIsRiff) {
  WaveSound s(&device);
  SetSamples(s, 1, 8000, 8, {10, 20, 30, 40, 50});
  s.waveFlags = WaveSound::kNoDuplicates;
  s.name.Assign("kept");
  ASSERT_EQ(s.Save(Path("a.wav").c_str()), 0);
  // The extension has to match as a whole: ".wave" begins like ".wav" but selects the other form.
  ASSERT_EQ(s.Save(Path("b.wave").c_str()), 0);  // persistence form
  EXPECT_EQ(ReadFile(Path("a.wav")).substr(0, 4), "RIFF");
  EXPECT_NE(ReadFile(Path("b.wave")).substr(0, 4), "RIFF");

  for (const char* name : {"a.wav", "b.wave"}) {
    SCOPED_TRACE(name);
    WaveSound back(&device);
    back.name.Assign("mine");
    back.fileName.Assign("my file");
    ASSERT_EQ(back.Load(Path(name).c_str()), 0);
    EXPECT_EQ(Bytes(back.samples), Bytes(s.samples));
    EXPECT_EQ(back.channels, 1);
    EXPECT_STREQ(back.name.Text(), "mine");  // Load keeps the names
    EXPECT_STREQ(back.fileName.Text(), "my file");
  }
  WaveSound riffAsPersistence(&device);
  EXPECT_EQ(riffAsPersistence.Load(Path("a.wave").c_str()), -3);  // no such file
  // The form is chosen by the name, not by the contents. RIFF bytes under ".wave" are read as the
  // persistence form and fail with -4.
  WriteFile(Path("c.wave"), ReadFile(Path("a.wav")));
  EXPECT_EQ(riffAsPersistence.Load(Path("c.wave").c_str()), -4);
}

TEST_F(WaveTest, PersistenceFormInOrder) {
  WaveSound s(&device);
  SetSamples(s, 2, 11025, 8, {1, 2, 3, 4});
  s.waveFlags = 1;
  s.name.Assign("n");
  s.fileName.Assign("f.wav");
  ASSERT_EQ(s.Save(Path("p.waveSound").c_str()), 0);
  const std::string b = ReadFile(Path("p.waveSound"));
  // int32 0, name (1 + "n"), fileName (5 + "f.wav"), 1, five ints, count 4, bytes, flags.
  std::string expect;
  auto put = [&expect](uint32_t v) {
    for (int i = 0; i < 4; ++i) expect += static_cast<char>(v >> (8 * i));
  };
  put(0), put(1), expect += "n", put(5), expect += "f.wav", put(1);
  put(2), put(11025), put(22050), put(2), put(8), put(4);
  expect += std::string("\x01\x02\x03\x04", 4);
  put(1);
  EXPECT_EQ(b, expect);
  // A stored layout that cannot be played is refused.
  std::string bad = expect;
  // Counts back from the end: 4 bytes of flags, 4 samples, 4 of count and 20 for the five ints. In
  // this 54-byte file that is offset 22, the low byte of channels.
  bad[expect.size() - 4 - 4 - 4 - 4 * 5] = 7;  // channels 7
  WriteFile(Path("bad.waveSound"), bad);
  WaveSound back(&device);
  EXPECT_EQ(back.Load(Path("bad.waveSound").c_str()), -4);
  EXPECT_EQ(back.channels, 0);
}

// ---- Playing ----

TEST_F(WaveTest, PlayMakesTheBufferOnceAndStarts) {
  WaveSound* s = MakeSound();
  device.Append(s);
  EXPECT_EQ(s->IsPlaying(), 0);
  ASSERT_EQ(s->Play(), 0);
  ASSERT_NE(s->buffer, nullptr);
  EXPECT_EQ(State(s)->samples->size(), 400u);
  EXPECT_EQ((*State(s)->samples)[5], 5);
  EXPECT_EQ(State(s)->playing, 1);
  EXPECT_EQ(State(s)->looping, 0);
  EXPECT_EQ(s->IsPlaying(), 1);
  EXPECT_NE(s->flags & Sound::kPlaying, 0u);
  WaveBuffer* first = s->buffer;
  s->SetLooping(1);
  ASSERT_EQ(s->Play(), 0);
  // A second Play reuses the existing buffer and passes on the looping state set in between.
  EXPECT_EQ(s->buffer, first);
  EXPECT_EQ(State(s)->looping, 1);
  // Played once to its end it reads as not playing, while its flag stays.
  s->SetLooping(0);
  // Looping is switched off and the sound restarted so that it can run out. IsPlaying then follows
  // the buffer, while the flag waits for Stop.
  s->Play();
  output.FinishPlaying();
  EXPECT_EQ(s->IsPlaying(), 0);
  EXPECT_NE(s->flags & Sound::kPlaying, 0u);
  ASSERT_EQ(s->Stop(), 0);
  EXPECT_EQ(s->flags & Sound::kPlaying, 0u);
}

TEST_F(WaveTest, PlayNeedsTheExactDevice) {
  WaveSound none(nullptr);
  SetSamples(none, 1, 8000, 8, {1, 2, 3, 4});
  EXPECT_EQ(none.Play(), -8);
  EXPECT_EQ(none.Stop(), -8);
  EXPECT_EQ(none.IsPlaying(), 0);
  // A plain SoundDevice is no better than none: the calls that need the wave output refuse it with
  // -8, and Duplicate returns null.
  SoundDevice other;
  WaveSound wrong(&other);
  SetSamples(wrong, 1, 8000, 8, {1, 2, 3, 4});
  EXPECT_EQ(wrong.Play(), -8);
  EXPECT_EQ(wrong.SetPan(0.5f), -8);
  EXPECT_EQ(wrong.SetVolume(0.5f), -8);
  EXPECT_EQ(wrong.Duplicate(), nullptr);
}

TEST_F(WaveTest, EmptySoundsAndRefusalsGiveTheirCodes) {
  WaveSound empty(&device);
  EXPECT_EQ(empty.Play(), -11);
  WaveSound* s = MakeSound();
  device.Append(s);
  output.RefuseCreate(true);
  // A refused buffer gives the same code as a sound without samples, a refused lock gives -14.
  // Neither spoils the sound, since Play succeeds once the refusals are lifted.
  EXPECT_EQ(s->Play(), -11);
  output.RefuseCreate(false);
  output.RefuseLock(true);
  EXPECT_EQ(s->Play(), -14);
  output.RefuseLock(false);
  ASSERT_EQ(s->Play(), 0);
  output.RefuseStop(true);
  EXPECT_EQ(s->Stop(), -8);
  output.RefuseStop(false);
  output.RefusePlay(true);
  // The earlier Stop was refused, so this one clears the playing flag first. The check after the
  // refused Play then proves that a failed start does not set it.
  s->Stop();
  EXPECT_EQ(s->Play(), -8);
  EXPECT_EQ(s->flags & Sound::kPlaying, 0u);
}

TEST_F(WaveTest, LostBufferIsMadeAgainAndTheNextPlayStarts) {
  WaveSound* s = MakeSound();
  device.Append(s);
  ASSERT_EQ(s->Play(), 0);
  output.LoseBuffers();
  // The call that meets a lost buffer reports -8 although it has already built and refilled a new
  // one. The caller has to play again to hear it.
  EXPECT_EQ(s->Play(), -8);
  ASSERT_NE(s->buffer, nullptr);
  EXPECT_EQ((*State(s)->samples)[7], 7);  // refilled
  EXPECT_EQ(s->Play(), 0);
}

TEST_F(WaveTest, VolumeInHundredthsOfADecibel) {
  WaveSound* s = MakeSound();
  device.Append(s);
  EXPECT_EQ(s->SetVolume(1.5f), -9);
  EXPECT_EQ(s->SetVolume(-0.1f), -9);
  // NaN is refused like any value outside 0 to 1, and a refusal leaves the stored volume
  // unchanged.
  EXPECT_EQ(s->SetVolume(NAN), -9);
  EXPECT_EQ(s->volume, 1.0f);
  EXPECT_EQ(s->SetVolume(0.5f), 0);  // no buffer yet: stored
  ASSERT_EQ(s->Play(), 0);
  EXPECT_EQ(State(s)->volume, -5000);
  const struct {
    float v;
    int32_t hundredths;
  } table[] = {{1.0f, 0}, {0.5f, -5000}, {0.0f, -10000}, {0.99999f, 0}, {0.3333f, -6667}};
  for (const auto& row : table) {
    EXPECT_EQ(s->SetVolume(row.v), 0);
    EXPECT_EQ(State(s)->volume, row.hundredths) << row.v;
  }
  // On a positioned sound the attenuation counts.
  s->flags |= Sound::kPositioned3D;
  s->attenuation = 0.5f;
  // Volume and attenuation are multiplied before scaling: 0.25 x 0.5 = 0.125, and (0.125 - 1) x
  // 10000 = -8750.
  EXPECT_EQ(s->SetVolume(0.25f), 0);
  EXPECT_EQ(State(s)->volume, -8750);
  output.RefuseVolume(true);
  EXPECT_EQ(s->SetVolume(0.2f), -8);
}

TEST_F(WaveTest, PanTruncatedAndClampedAndKeptForTheFirstPlay) {
  WaveSound* s = MakeSound();
  device.Append(s);
  EXPECT_EQ(s->SetPan(0.25f), 0);
  ASSERT_EQ(s->Play(), 0);
  EXPECT_EQ(State(s)->pan, 2500);
  const struct {
    float p;
    int32_t value;
  } table[] = {{-1.0f, -10000}, {2.0f, 10000}, {-3.0f, -10000}, {0.12345f, 1234}, {-0.00005f, 0}};
  for (const auto& row : table) {
    EXPECT_EQ(s->SetPan(row.p), 0);
    EXPECT_EQ(State(s)->pan, row.value) << row.p;
  }
  output.RefusePan(true);
  EXPECT_EQ(s->SetPan(0.1f), -8);
}

TEST_F(WaveTest, PositionedSoundJoinsTheListenerListWhenPlayed) {
  WaveSound* s = MakeSound();
  device.Append(s);
  s->SetPosition3D(Vec(10, 0, 0));
  EXPECT_EQ(device.active3D.IndexOf(s), 0);
  device.SetListener(Vec(0, 0, 0), Vec(0, 0, 0));  // not playing: it leaves
  EXPECT_EQ(device.active3D.Count(), 0);
  ASSERT_EQ(s->Play(), 0);
  // Play puts the sound back on the list after SetListener dropped it, and Stop takes it off at
  // once without waiting for another listener update.
  EXPECT_EQ(device.active3D.IndexOf(s), 0);
  EXPECT_EQ(State(s)->pan, 1000);  // panScale 0.1 at x = 10
  ASSERT_EQ(s->Stop(), 0);
  EXPECT_EQ(device.active3D.Count(), 0);
}

TEST_F(WaveTest, SeekMovesToWholeFrames) {
  // Ten bytes are two whole frames of 4 bytes and a rest of 2, so the last position a seek may
  // reach is 8.
  WaveSound* s = MakeSound(10);
  device.Append(s);
  EXPECT_EQ(s->Seek(0.5f), 0);  // no buffer: nothing
  ASSERT_EQ(s->Play(), 0);
  const struct {
    float f;
    size_t position;
  } table[] = {{0.5f, 4}, {1.0f, 8}, {2.0f, 8}, {-1.0f, 0}, {NAN, 0}, {0.79f, 4}, {0.8f, 8}};
  for (const auto& row : table) {
    EXPECT_EQ(s->Seek(row.f), 0);
    EXPECT_EQ(State(s)->position, row.position) << row.f;
  }
  output.RefusePosition(true);
  EXPECT_EQ(s->Seek(0.0f), -8);
}

TEST_F(WaveTest, DuplicatesShareTheSamplesAndStopWithTheOriginal) {
  WaveSound* s = MakeSound();
  device.Append(s);
  s->SetLooping(1);
  // A sound that never played makes its buffer to share.
  WaveSound* d = static_cast<WaveSound*>(s->Duplicate());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(s->Children().Count(), 1);
  // The duplicate's own sample array stays empty, because the audio is shared through the buffers.
  // Its size must therefore come from the buffer, as the seek below relies on: half of 400 bytes
  // is 200.
  EXPECT_EQ(d->samples.Count(), 0);
  EXPECT_EQ(State(d)->samples, State(s)->samples);
  EXPECT_EQ(d->channels, 2);
  EXPECT_EQ(d->IsLooping(), 1);
  ASSERT_EQ(s->Play(), 0);
  ASSERT_EQ(d->Play(), 0);
  EXPECT_EQ((d->flags & Sound::kPlaying), Sound::kPlaying);
  // The copy does not take the original's playing flag.
  WaveSound* e = static_cast<WaveSound*>(s->Duplicate());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->flags & Sound::kPlaying, 0u);
  // A duplicate seeks over its shared size.
  EXPECT_EQ(d->Seek(0.5f), 0);
  EXPECT_EQ(State(d)->position, 200u);

  // Stopping the original also stops its duplicates.
  ASSERT_EQ(s->Stop(), 0);
  EXPECT_EQ(State(d)->playing, 0);

  // Refused or forbidden duplicates are null and never enter the children.
  output.RefuseDuplicate(true);
  EXPECT_EQ(s->Duplicate(), nullptr);
  output.RefuseDuplicate(false);
  s->waveFlags = WaveSound::kNoDuplicates;
  EXPECT_EQ(s->Duplicate(), nullptr);
  // The two children are d and e, the duplicates that succeeded.
  EXPECT_EQ(s->Children().Count(), 2);
  for (int i = 0; i < s->Children().Count(); ++i) EXPECT_NE(s->Children().At(i), nullptr);
  EXPECT_EQ(s->Stop(), 0);
}

// ---- The device ----

TEST_F(WaveTest, DeviceOpensOnItsWindowAndClosesItsSounds) {
  DirectSoundWaveDevice d;
  EXPECT_STREQ(DirectSoundWaveDevice::ClassRecord()->name, "DirectSoundWaveDevice");
  EXPECT_EQ(d.Open(), -8);
  d.SetWindow(kWindow);
  output.RefuseOpen(true);
  EXPECT_EQ(d.Open(), -8);
  output.RefuseOpen(false);
  ASSERT_EQ(d.Open(), 0);
  EXPECT_EQ(d.Open(), 0);
  // NewSound ties the sound to the device but does not add it to the list; the Append below does
  // that.
  Sound* made = d.NewSound();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), WaveSound::ClassRecord());
  EXPECT_EQ(made->device, &d);
  d.Append(made);
  SetSamples(*static_cast<WaveSound*>(made), 1, 8000, 8, {1, 2, 3, 4});
  ASSERT_EQ(made->Play(), 0);
  // Closing works while a sound is still playing and empties the list. The test does not touch the
  // sound again afterwards.
  EXPECT_EQ(d.Close(), 0);
  EXPECT_EQ(d.Count(), 0);
  EXPECT_EQ(d.IsOpen(), 0);
  EXPECT_EQ(d.Close(), 0);
}

TEST_F(WaveTest, SoundsWithoutDeviceTakeTheCurrentWaveDevice) {
  SoundDevice* current = nullptr;
  ASSERT_EQ(AcquireWaveDevice(kWindow, &current), 0);
  EXPECT_EQ(current->GetType(), DirectSoundWaveDevice::ClassRecord());
  // A sound built without a device argument looks up the current wave device at construction. Once
  // that device is released, a new sound gets null.
  WaveSound s;
  EXPECT_EQ(s.device, current);
  EXPECT_EQ(ReleaseWaveDevice(current), 0);
  WaveSound t;
  EXPECT_EQ(t.device, nullptr);
}

TEST_F(WaveTest, BindingReplacesOnlyWavePlaceholders) {
  WaveSound source(&device);
  SetSamples(source, 1, 8000, 8, {5, 6, 7, 8});
  ASSERT_EQ(source.Save(Path("bound.wav").c_str()), 0);
  ASSERT_EQ(source.Save(Path("bound.waveSound").c_str()), 0);

  Model3D model;
  SoundList* sounds = model.GetSounds();
  ASSERT_NE(sounds, nullptr);
  const std::string files[] = {Path("bound.wav"), Path("music.mid"), Path("bound.waveSound"),
                               Path("gone.WAV")};
  // The placeholders are plain Sound objects that carry just a name and a file name, and the
  // extension decides which of them become WaveSounds.
  for (const std::string& f : files) {
    Sound* p = new Sound();
    p->name.Assign(("n" + f.substr(f.size() - 4)).c_str());
    p->fileName.Assign(f.c_str());
    ASSERT_EQ(sounds->Append(p), 1);
  }
  device.BindModel(&model);
  ASSERT_EQ(sounds->Count(), 4);
  // The ".mid" entry stays a plain Sound. The missing ".WAV" file still gets a WaveSound, only
  // without samples, so playing it gives -11. Positions and file names are kept.
  const TypeRecord* expect[] = {WaveSound::ClassRecord(), Sound::ClassRecord(),
                                WaveSound::ClassRecord(), WaveSound::ClassRecord()};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Sound* item = sounds->SoundAt(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetType(), expect[i]);
    EXPECT_STREQ(item->fileName.Text(), files[i].c_str());
  }
  EXPECT_STREQ(sounds->SoundAt(0)->name.Text(), "n.wav");
  EXPECT_EQ(static_cast<WaveSound*>(sounds->SoundAt(0))->samples.Count(), 4);
  EXPECT_EQ(static_cast<WaveSound*>(sounds->SoundAt(2))->samples.Count(), 4);
  EXPECT_EQ(static_cast<WaveSound*>(sounds->SoundAt(3))->samples.Count(), 0);  // silent
  EXPECT_EQ(sounds->SoundAt(3)->Play(), -11);

  // Puts a sound on the device first, so that binding a null model has something to remove.
  device.Append(device.NewSound());
  device.BindModel(nullptr);
  EXPECT_EQ(device.Count(), 0);
}

TEST_F(WaveTest, SoundListReadsWaveSoundsWithTheirSamples) {
  SoundList list;
  WaveSound* s = new WaveSound(&device);
  SetSamples(*s, 1, 8000, 16, {1, 2, 3, 4, 5, 6});
  s->name.Assign("boxed");
  list.Append(s);
  {
    // The inner block ends the writer's life before the same file is opened for reading.
    FileIO out(Path("list.bin").c_str());
    ASSERT_TRUE(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite));
    ASSERT_TRUE(list.Write(out));
    out.Close();
  }
  SoundList back;
  FileIO in(Path("list.bin").c_str());
  ASSERT_TRUE(in.Open(TypeIO::kFormatBinary, TypeIO::kRead));
  ASSERT_TRUE(back.Read(in));
  ASSERT_EQ(back.Count(), 1);
  // The reading list is not told what it holds, so the element's type must come from the stream
  // itself.
  ASSERT_EQ(back.At(0)->GetType(), WaveSound::ClassRecord());
  WaveSound* read = static_cast<WaveSound*>(back.At(0));
  EXPECT_STREQ(read->name.Text(), "boxed");
  EXPECT_EQ(Bytes(read->samples), Bytes(s->samples));
  EXPECT_EQ(read->bitsPerSample, 16);
}

}  // namespace
