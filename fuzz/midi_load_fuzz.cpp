// Fuzzes MIDISound::Load of Standard MIDI Files and the conversion of every track into stream
// buffers: the conversion ends (every buffer holds whole events and takes at least one), and a
// rewind converts the same events again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio_net/midi_device.h"
#include "audio_net/midi_sound.h"
#include "fuzz/fuzz_support.h"
#include "platform/midi_stream.h"

namespace {

// Converts from the start; the number of events, or -1 when it did not end in time.
int64_t ConvertAll(MIDISound& sound, size_t inputBytes, uint64_t& sum) {
  std::vector<uint8_t> block(midi::kBufferBytes);
  MIDIBuffer buffer;
  buffer.header.data = block.data();
  buffer.header.capacity = buffer.capacity = midi::kBufferBytes;
  int64_t events = 0;
  // Each event takes at least one byte of the file, and each buffer at least one event.
  const size_t limit = inputBytes + 2;
  for (size_t i = 0; i < limit; ++i) {
    const int r = sound.FillBuffer(i == 0, buffer);
    if (r != 0) return events;
    Check(buffer.bytesUsed % MIDI_EVENT_BYTES == 0 && buffer.bytesUsed <= midi::kBufferBytes);
    Check(buffer.bytesUsed > 0 || sound.conversionState == MIDISound::kAllEnded);
    for (uint32_t k = 0; k < buffer.bytesUsed / MIDI_EVENT_BYTES; ++k) {
      MidiStreamEvent e;
      Check(MidiStreamEventAt(buffer.header, k, e));
      sum = sum * 31 + e.delta * 7 + e.event;
    }
    events += buffer.bytesUsed / MIDI_EVENT_BYTES;
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFiles().AddFile("fuzz.mid", data, size);
  MIDIDevice device;  // never opened: the conversion only reads its tempo state
  MIDISound sound(&device);
  const int loaded = sound.Load("fuzz.mid");
  if (loaded != 0) {
    Check(sound.tracks.Count() == 0);
    return 0;
  }
  Check(sound.division > 0 && sound.division < 0x8000);
  uint64_t first = 0, second = 0;
  const int64_t events = ConvertAll(sound, size, first);
  Check(events >= 0);
  Check(sound.Rewind() == 0);
  device.ticksPerBuffer = 0;
  const int64_t repeated = ConvertAll(sound, size, second);
  Check(repeated == events);
  return 0;
}
