// In-memory wave output: buffers kept in memory, every call recorded, refusals on request.
#include "platform/memory/memory_wave_output.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Interleaved PCM of one or two channels, 8 or 16 bits, with a consistent frame size.
bool FormatAccepted(const WaveFormat& f) {
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    // The frame size must agree with the other two fields: 2 channels of 16 bits need a blockAlign
    // of 2 * 16 / 8 = 4, and any other value is turned down.
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
    return f.samplesPerSecond > 0;
}

// Takes item out of the list by address and keeps the order of the rest. The pointer is only
// compared, not followed or deleted, so on false the caller must leave the object alone, and on
// true the caller has to delete it.
template <class T>
bool Erase(std::vector<T*>& items, T* item) {
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end()) return false;
    items.erase(it);
    return true;
}

}  // namespace

// Both lists own their raw pointers. Deleting a buffer gives up its share of the samples, so
// memory used by duplicates goes with the last of them.
MemoryWaveOutput::~MemoryWaveOutput() {
    for (Buffer* b : buffers_) delete b;
    for (Output* o : outputs_) delete o;
}

void MemoryWaveOutput::Record(WaveEventKind kind, int32_t buffer, int64_t value) {
    try {
        events_.push_back(WaveEvent{kind, buffer, value});
    } catch (...) {
        // The log is for tests; a lost entry does not change what the output did.
    }
}

int MemoryWaveOutput::OpenOutputs() const { return static_cast<int>(outputs_.size()); }

WaveOutputDevice* MemoryWaveOutput::Open(PlatformWindow* window) {
    if (refuseOpen_) return nullptr;
    Output* output = new (std::nothrow) Output();
    if (!output) return nullptr;
    try {
        outputs_.push_back(output);
    } catch (...) {
        delete output;
        return nullptr;
    }
    // The id is taken only once the list holds the output, so a failed open uses up no number.
    output->id = nextOutputId_++;
    output->window = window;
    lastWindow_ = window;
    Record(WaveEventKind::Open, 0, output->id);
    return output;
}

void MemoryWaveOutput::Close(WaveOutputDevice* device) {
    Output* output = static_cast<Output*>(device);
    if (!Erase(outputs_, output)) return;
    // Buffers outlive their output and stay in buffers_ until released. They are stopped, marked
    // lost and cut loose here so that none keeps a pointer to the output deleted below. Without an
    // output Restore refuses them, so this loss is permanent.
    for (Buffer* b : buffers_) {
        if (b->output != output) continue;
        b->output = nullptr;
        b->playing = 0;
        b->lost = 1;
    }
    Record(WaveEventKind::Close, 0, output->id);
    delete output;
}

// Makes a buffer owned by buffers_ and tied to output; the caller fills in format and samples
// afterwards. On failure it returns null with nothing listed and no id used.
MemoryWaveOutput::Buffer* MemoryWaveOutput::NewBuffer(Output* output) {
    Buffer* buffer = new (std::nothrow) Buffer();
    if (!buffer) return nullptr;
    try {
        buffers_.push_back(buffer);
    } catch (...) {
        delete buffer;
        return nullptr;
    }
    buffer->id = nextBufferId_++;
    buffer->output = output;
    return buffer;
}

WaveBuffer* MemoryWaveOutput::CreateBuffer(WaveOutputDevice* device, const WaveFormat& format,
                                           size_t bytes) {
    Output* output = static_cast<Output*>(device);
    // The handle is searched for among the open outputs before anything uses it, so a null or
    // already closed one gives null.
    if (refuseCreate_ || std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end()) {
        return nullptr;
    }
    if (bytes < WAVE_BUFFER_MIN_BYTES || bytes > WAVE_BUFFER_MAX_BYTES || !FormatAccepted(format)) {
        return nullptr;
    }
    // The memory is obtained before the buffer is listed, so when it cannot be had there is no
    // entry in buffers_ to undo.
    std::shared_ptr<std::vector<uint8_t>> samples;
    try {
        samples = std::make_shared<std::vector<uint8_t>>(bytes, uint8_t{0});
    } catch (...) {
        return nullptr;
    }
    Buffer* buffer = NewBuffer(output);
    if (!buffer) return nullptr;
    buffer->format = format;
    buffer->samples = std::move(samples);
    Record(WaveEventKind::Create, buffer->id, static_cast<int64_t>(bytes));
    return buffer;
}

WaveBuffer* MemoryWaveOutput::DuplicateBuffer(WaveOutputDevice* device, WaveBuffer* original) {
    Output* output = static_cast<Output*>(device);
    Buffer* from = static_cast<Buffer*>(original);
    if (refuseDuplicate_ || std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end()) {
        return nullptr;
    }
    if (from->lost) return nullptr;
    Buffer* buffer = NewBuffer(output);
    if (!buffer) return nullptr;
    buffer->format = from->format;
    // Only the pointer is copied: a Write through either buffer changes what both hold, and the
    // memory lasts until the last holder is released. Position, playing and looping are not copied
    // and start at their defaults.
    buffer->samples = from->samples;
    buffer->volume = from->volume;
    buffer->pan = from->pan;
    Record(WaveEventKind::Duplicate, buffer->id, from->id);
    return buffer;
}

void MemoryWaveOutput::ReleaseBuffer(WaveBuffer* buffer) {
    Buffer* b = static_cast<Buffer*>(buffer);
    if (!Erase(buffers_, b)) return;
    Record(WaveEventKind::Release, b->id, 0);
    delete b;
}

int MemoryWaveOutput::Write(WaveBuffer* buffer, size_t offset, const void* data, size_t bytes) {
    Buffer* b = static_cast<Buffer*>(buffer);
    if (b->lost) return WAVE_LOST;
    const size_t size = b->samples->size();
    // Subtracting offset after checking it against size keeps the sum from wrapping. With size 100
    // and offset 90, 10 bytes fit and 11 are refused; offset 100 is accepted for 0 bytes only.
    if (refuseLock_ || offset > size || bytes > size - offset) return WAVE_REFUSED;
    if (bytes > 0) std::memcpy(b->samples->data() + offset, data, bytes);
    Record(WaveEventKind::Write, b->id, static_cast<int64_t>(bytes));
    return WAVE_OK;
}

int MemoryWaveOutput::Play(WaveBuffer* buffer, int looping) {
    Buffer* b = static_cast<Buffer*>(buffer);
    // Loss is tested before the hook, so a lost buffer answers WAVE_LOST even while refusePlay_ is
    // set.
    if (b->lost) return WAVE_LOST;
    if (refusePlay_) return WAVE_REFUSED;
    b->playing = 1;
    b->looping = looping ? 1 : 0;
    Record(WaveEventKind::Play, b->id, b->looping);
    return WAVE_OK;
}

int MemoryWaveOutput::Stop(WaveBuffer* buffer) {
    Buffer* b = static_cast<Buffer*>(buffer);
    if (refuseStop_) return WAVE_REFUSED;
    b->playing = 0;
    Record(WaveEventKind::Stop, b->id, 0);
    return WAVE_OK;
}

int MemoryWaveOutput::IsPlaying(WaveBuffer* buffer) { return static_cast<Buffer*>(buffer)->playing; }

int MemoryWaveOutput::SetPosition(WaveBuffer* buffer, size_t position) {
    Buffer* b = static_cast<Buffer*>(buffer);
    // A position equal to the size, just past the last byte, is still accepted.
    if (refusePosition_ || position > b->samples->size()) return WAVE_REFUSED;
    b->position = position;
    Record(WaveEventKind::Position, b->id, static_cast<int64_t>(position));
    return WAVE_OK;
}

int MemoryWaveOutput::SetVolume(WaveBuffer* buffer, int32_t volume) {
    Buffer* b = static_cast<Buffer*>(buffer);
    if (refuseVolume_) return WAVE_REFUSED;
    b->volume = volume;
    Record(WaveEventKind::Volume, b->id, volume);
    return WAVE_OK;
}

int MemoryWaveOutput::SetPan(WaveBuffer* buffer, int32_t pan) {
    Buffer* b = static_cast<Buffer*>(buffer);
    if (refusePan_) return WAVE_REFUSED;
    b->pan = pan;
    Record(WaveEventKind::Pan, b->id, pan);
    return WAVE_OK;
}

int MemoryWaveOutput::Restore(WaveBuffer* buffer) {
    Buffer* b = static_cast<Buffer*>(buffer);
    if (!b->lost) return WAVE_OK;
    if (refuseRestore_ || !b->output) return WAVE_REFUSED;
    // The memory comes back without its old contents, for every buffer sharing it.
    std::fill(b->samples->begin(), b->samples->end(), uint8_t{0});
    // Sharers come back together because they use the memory just cleared, except those whose
    // output has closed. Only b goes back to position 0; the others keep theirs.
    for (Buffer* other : buffers_) {
        if (other->samples == b->samples && other->output) other->lost = 0;
    }
    b->position = 0;
    Record(WaveEventKind::Restore, b->id, 0);
    return WAVE_OK;
}

void MemoryWaveOutput::LoseBuffers() {
    // Samples and positions stay as they were until Restore resets them, and nothing is added to
    // the event log.
    for (Buffer* b : buffers_) {
        b->lost = 1;
        b->playing = 0;
    }
}

void MemoryWaveOutput::FinishPlaying() {
    for (Buffer* b : buffers_) {
        // Looping buffers have no end to reach, so they keep playing until Stop, a loss or the
        // close of their output.
        if (!b->playing || b->looping) continue;
        b->playing = 0;
        b->position = 0;
        Record(WaveEventKind::Finish, b->id, 0);
    }
}

MemoryWaveOutput* DefaultMemoryWaveOutput() {
    // Never destroyed: devices closed by static destructors at exit still reach it.
    static MemoryWaveOutput* const output = new MemoryWaveOutput();
    return output;
}
