// Benchmarks of the sound paths: our mixer rendering one second of 44.1 kHz stereo with 16
// voices (looping, resampled from 22,050 and 11,025 Hz, panned), and the MIDI conversion of a
// 10,000-event file into stream buffers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio_net/midi_device.h"
#include "audio_net/midi_sound.h"
#include "platform/sdl/sdl_audio_mixer.h"

namespace {

// Times two separate sound paths, with their input prepared before the timed loops. The mixer
// benchmark fills looping voices with sine waves of mixed formats, then pulls output in pieces of
// the callback's size. The MIDI benchmark writes a generated file, loads it once, then rewinds and
// converts it to the end in each iteration.
constexpr int kDeviceRate = 44100;
constexpr int kCallbackFrames = 1024;  // frames SDL asks for per callback

void BM_MixOneSecond(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  AudioMixer mixer(kDeviceRate);
  for (int v = 0; v < voices; ++v) {
    // Voices 0, 1, 2 take 44100, 22050 and 11025 Hz and the pattern repeats; every fourth voice is
    // stereo, so rates and channel counts mix.
    const int rate = v % 3 == 0 ? 44100 : v % 3 == 1 ? 22050 : 11025;
    const int channels = v % 4 == 0 ? 2 : 1;
    const int align = channels * 2;
    // Half a second of sound: voice 0 has 44100 * 4 / 2 = 88,200 bytes. It is shorter than the
    // second rendered, so voices must loop.
    std::vector<uint8_t> bytes(static_cast<size_t>(rate) * static_cast<size_t>(align) / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const int s = static_cast<int>(8000.0 * std::sin(0.01 * static_cast<double>(i) * (v + 1)));
      // 16-bit samples are stored low byte first.
      bytes[i] = static_cast<uint8_t>(s & 0xFF);
      bytes[i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
    }
    const int32_t id = mixer.Create(WaveFormat{channels, rate, rate * align, align, 16}, bytes.size());
    mixer.Write(id, 0, bytes.data(), bytes.size());
    mixer.SetVolume(id, -300 * (v % 5));
    // The remainder keeps the pan within -10000..10000: voice 0 gets -10000, voice 15 gets 9500.
    mixer.SetPan(id, (v * 1300) % 20001 - 10000);
    mixer.Play(id, 1);
  }
  std::vector<int16_t> out(static_cast<size_t>(kCallbackFrames) * 2);
  for (auto _ : state) {
    // One second in the callback's own pieces.
    for (int done = 0; done < kDeviceRate; done += kCallbackFrames) mixer.Mix(out.data(), kCallbackFrames);
    benchmark::DoNotOptimize(out.data());
  }
  // An iteration counts as one second of sound, so 100 iterations in half a second report 200.
  state.counters["seconds_of_output_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A format 1 file of two tracks holding events notes in all, with running status and tempo
// changes, in the folder of the benchmark's temporary files.
std::string WriteMidiFile(int events) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string tracks;
  for (int t = 0; t < 2; ++t) {
    std::string body;
    for (int i = 0; i < events / 2; ++i) {
      // Deltas of 1 to 5 stay below 128 and so fit one byte of MIDI's variable-length form.
      body += static_cast<char>(i % 5 + 1);  // delta
      if (t == 0 && i % 500 == 0) {
        body += std::string("\xFF\x51\x03\x07\xA1\x20", 6);
        // The delta of the note that follows the tempo event. That note also writes its status
        // byte, since 500 is a multiple of 100; a meta event ends running status.
        body += '\0';
      }
      if (i % 100 == 0) body += static_cast<char>(0x90 | t);
      body += static_cast<char>(40 + i % 40);
      // Velocity 0 makes a note-on act as a note-off, so both share one running status.
      body += static_cast<char>(i % 2 == 0 ? 90 : 0);
    }
    // The explicit length is needed because the literal holds zero bytes, which would end a plain
    // C string.
    body += std::string("\x00\xFF\x2F\x00", 4);
    tracks += "MTrk" + be32(static_cast<uint32_t>(body.size())) + body;
  }
  const std::string file = std::string("MThd") + be32(6) + std::string("\0\x01\0\x02\0\x60", 6) + tracks;
  const std::string path = "/tmp/crf_bench_midi_" + std::to_string(events) + ".mid";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  return path;
}

void BM_ConvertMidiFile(benchmark::State& state) {
  const int events = static_cast<int>(state.range(0));
  const std::string path = WriteMidiFile(events);
  MIDIDevice device;
  MIDISound sound(&device);
  if (sound.Load(path.c_str()) != 0) {
    state.SkipWithError("the benchmark's MIDI file does not load");
    return;
  }
  std::vector<uint8_t> block(midi::kBufferBytes);
  MIDIBuffer buffer;
  // The buffer borrows the block's storage, so block must outlive its use.
  buffer.header.data = block.data();
  buffer.header.capacity = buffer.capacity = midi::kBufferBytes;
  int64_t converted = 0;
  for (auto _ : state) {
    sound.Rewind();
    int first = 1;
    while (sound.FillBuffer(first, buffer) == 0) {
      first = 0;
      // Counts 12 bytes as one event: 1,200 bytes used add 100.
      converted += buffer.bytesUsed / 12;
    }
  }
  state.SetItemsProcessed(converted);
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_MixOneSecond)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertMidiFile)->Arg(10000)->Unit(benchmark::kMillisecond);
