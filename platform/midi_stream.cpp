// MIDI stream: the free functions, routed to the installed back-end (the recording sink by default).
#include "platform/midi_stream.h"

#include <atomic>
#include <cstring>

#include "platform/memory/memory_midi_stream.h"

namespace {
// Null means that no back-end was installed, and GetMidiStreamService then answers with the
// recording sink. The pointer is atomic, so it can be swapped while other threads read it.
std::atomic<MidiStreamService*> installed{nullptr};
}

void SetMidiStreamService(MidiStreamService* service) { installed.store(service); }

MidiStreamService* GetMidiStreamService() {
    MidiStreamService* service = installed.load();
    return service ? service : DefaultMemoryMidiStream();
}

MidiStream* MidiStreamOpen(MidiStreamCallback callback, void* instance) {
    if (callback == nullptr) return nullptr;
    MidiStreamService* service = GetMidiStreamService();
    MidiStream* stream = service->Open(callback, instance);
    // The stream remembers its back-end, and the calls below go through owner, so installing
    // another service later does not redirect streams already open.
    if (stream) stream->owner = service;
    return stream;
}

int MidiStreamClose(MidiStream* stream) {
    // Closing null succeeds, unlike the other calls here, which refuse a null stream.
    return stream ? stream->owner->Close(stream) : MIDI_STREAM_OK;
}

int MidiStreamSetDivision(MidiStream* stream, uint32_t division) {
    if (!stream || division == 0 || division > MIDI_MAX_DIVISION) return MIDI_STREAM_REFUSED;
    return stream->owner->SetDivision(stream, division);
}

int MidiStreamQueue(MidiStream* stream, MidiStreamBuffer* buffer) {
    // Null data is allowed only for an empty buffer, and bytesUsed may not claim more than
    // capacity.
    if (!stream || !buffer || (buffer->bytesUsed > 0 && !buffer->data) ||
        buffer->bytesUsed > buffer->capacity) {
        return MIDI_STREAM_REFUSED;
    }
    return stream->owner->Queue(stream, buffer);
}

int MidiStreamRestart(MidiStream* stream) {
    return stream ? stream->owner->Restart(stream) : MIDI_STREAM_REFUSED;
}

int MidiStreamStop(MidiStream* stream) {
    return stream ? stream->owner->Stop(stream) : MIDI_STREAM_REFUSED;
}

int MidiStreamReset(MidiStream* stream) {
    return stream ? stream->owner->Reset(stream) : MIDI_STREAM_REFUSED;
}

int MidiStreamSetVolume(MidiStream* stream, uint32_t leftRight) {
    return stream ? stream->owner->SetVolume(stream, leftRight) : MIDI_STREAM_REFUSED;
}

bool MidiStreamEventAt(const MidiStreamBuffer& buffer, uint32_t i, MidiStreamEvent& out) {
    // Worked out in 64 bits because a large index times 12 would wrap in 32 and seem to be in
    // range. With bytesUsed 30, index 1 ends at 24 and is read; index 2 would end at 36 and gives
    // false, leaving out unchanged.
    const uint64_t at = uint64_t{i} * MIDI_EVENT_BYTES;
    if (buffer.data == nullptr || at + MIDI_EVENT_BYTES > buffer.bytesUsed) return false;
    const uint8_t* p = buffer.data + at;
    uint32_t words[3];
    for (int w = 0; w < 3; ++w) {
        // Lowest byte first, whatever the machine's own order: 60 01 00 00 in hex gives 0x160.
        // Widening before the shift keeps a top byte of 0x80 or more out of a signed int's sign
        // bit.
        words[w] = static_cast<uint32_t>(p[4 * w]) | static_cast<uint32_t>(p[4 * w + 1]) << 8 |
                   static_cast<uint32_t>(p[4 * w + 2]) << 16 | static_cast<uint32_t>(p[4 * w + 3]) << 24;
    }
    out = MidiStreamEvent{words[0], words[1], words[2]};
    return true;
}
