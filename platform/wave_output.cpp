// Wave output: the free functions, routed to the installed back-end (the in-memory one by default).
#include "platform/wave_output.h"

#include <atomic>

#include "platform/memory/memory_wave_output.h"

namespace {
// Opening an output asks the installed back-end and records it in the device as owner; buffers
// take their owner from the device, and later calls go through that field. Installing another
// back-end therefore affects only later opens. The owner is a bare pointer, so a back-end must
// outlive the devices and buffers it made.
std::atomic<WaveOutput*> installed{nullptr};
}

void SetWaveOutput(WaveOutput* output) { installed.store(output); }

WaveOutput* GetWaveOutput() {
    WaveOutput* output = installed.load();
    return output ? output : DefaultMemoryWaveOutput();
}

WaveOutputDevice* WaveOutputOpen(PlatformWindow* window) {
    // Held in a local so the recorded owner is the one that opened the device, even if another is
    // installed meanwhile.
    WaveOutput* output = GetWaveOutput();
    WaveOutputDevice* device = output->Open(window);
    if (device) device->owner = output;
    return device;
}

void WaveOutputClose(WaveOutputDevice* device) {
    if (device) device->owner->Close(device);
}

WaveBuffer* WaveBufferCreate(WaveOutputDevice* device, const WaveFormat& format, size_t bytes) {
    if (!device) return nullptr;
    WaveBuffer* buffer = device->owner->CreateBuffer(device, format, bytes);
    // The other buffer functions follow owner without testing it, so it must be set before the
    // buffer is handed out.
    if (buffer) buffer->owner = device->owner;
    return buffer;
}

WaveBuffer* WaveBufferDuplicate(WaveOutputDevice* device, WaveBuffer* original) {
    // A buffer only shares samples with buffers of its own back-end.
    if (!device || !original || original->owner != device->owner) return nullptr;
    WaveBuffer* buffer = device->owner->DuplicateBuffer(device, original);
    // The duplicate is a separate record and needs its own owner.
    if (buffer) buffer->owner = device->owner;
    return buffer;
}

void WaveBufferRelease(WaveBuffer* buffer) {
    // Goes through the buffer's own owner, not the device, so it still works after the device is
    // closed.
    if (buffer) buffer->owner->ReleaseBuffer(buffer);
}

int WaveBufferWrite(WaveBuffer* buffer, size_t offset, const void* data, size_t bytes) {
    // Null data is accepted only for zero bytes; checking offset and bytes against the buffer's
    // size is left to the back-end.
    return (buffer && (data || bytes == 0)) ? buffer->owner->Write(buffer, offset, data, bytes)
                                            : WAVE_REFUSED;
}

int WaveBufferPlay(WaveBuffer* buffer, int looping) {
    return buffer ? buffer->owner->Play(buffer, looping) : WAVE_REFUSED;
}

int WaveBufferStop(WaveBuffer* buffer) { return buffer ? buffer->owner->Stop(buffer) : WAVE_REFUSED; }

// A null buffer counts as not playing, since this query has no error result.
int WaveBufferIsPlaying(WaveBuffer* buffer) { return buffer ? buffer->owner->IsPlaying(buffer) : 0; }

int WaveBufferSetPosition(WaveBuffer* buffer, size_t position) {
    return buffer ? buffer->owner->SetPosition(buffer, position) : WAVE_REFUSED;
}

int WaveBufferSetVolume(WaveBuffer* buffer, int32_t volume) {
    // Both ends are allowed: -10000 and 0 pass, while 1 is refused without reaching the back-end.
    if (!buffer || volume < WAVE_VOLUME_SILENT || volume > WAVE_VOLUME_FULL) return WAVE_REFUSED;
    return buffer->owner->SetVolume(buffer, volume);
}

int WaveBufferSetPan(WaveBuffer* buffer, int32_t pan) {
    // Pan runs to both sides of zero, so 10000 passes here although it would be refused as a
    // volume.
    if (!buffer || pan < WAVE_PAN_LEFT || pan > WAVE_PAN_RIGHT) return WAVE_REFUSED;
    return buffer->owner->SetPan(buffer, pan);
}

int WaveBufferRestore(WaveBuffer* buffer) {
    return buffer ? buffer->owner->Restore(buffer) : WAVE_REFUSED;
}
