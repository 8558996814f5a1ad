// In-memory wave output: buffers kept in memory, every call recorded, refusals on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/wave_output.h"

// One call the output answered (refused calls are not recorded).
enum class WaveEventKind {
    Open,       // value: output id
    Close,      // value: output id
    Create,     // value: bytes
    Duplicate,  // value: id of the original buffer
    Release,
    Write,      // value: bytes written
    Play,       // value: 1 looping, 0 once
    Stop,
    Position,   // value: byte position
    Volume,     // value: hundredths of a decibel
    Pan,        // value: pan
    Restore,
    Finish,     // a buffer played once reached its end (FinishPlaying)
};

struct WaveEvent {
    WaveEventKind kind;
    int32_t buffer;  // buffer id; 0 for the output's own events
    int64_t value;
};

// Deterministic: ids count from 1 in the order things are made; nothing plays by itself, a
// buffer played once stops only when the test says its end was reached (FinishPlaying).
class MemoryWaveOutput : public WaveOutput {
public:
    struct Output : WaveOutputDevice {
        int32_t id = 0;
        PlatformWindow* window = nullptr;
        bool open = true;
    };
    // A buffer as tests read it.
    struct Buffer : WaveBuffer {
        int32_t id = 0;
        Output* output = nullptr;  // null once its output closed
        WaveFormat format{};
        std::shared_ptr<std::vector<uint8_t>> samples;  // shared with duplicates
        size_t position = 0;
        int playing = 0;
        int looping = 0;
        int32_t volume = WAVE_VOLUME_FULL;
        int32_t pan = WAVE_PAN_CENTRE;
        int lost = 0;
    };

    MemoryWaveOutput() = default;
    ~MemoryWaveOutput() override;  // frees whatever outputs and buffers are left
    MemoryWaveOutput(const MemoryWaveOutput&) = delete;
    MemoryWaveOutput& operator=(const MemoryWaveOutput&) = delete;

    WaveOutputDevice* Open(PlatformWindow* window) override;
    void Close(WaveOutputDevice* device) override;
    WaveBuffer* CreateBuffer(WaveOutputDevice* device, const WaveFormat& format,
                             size_t bytes) override;
    WaveBuffer* DuplicateBuffer(WaveOutputDevice* device, WaveBuffer* original) override;
    void ReleaseBuffer(WaveBuffer* buffer) override;
    int Write(WaveBuffer* buffer, size_t offset, const void* data, size_t bytes) override;
    int Play(WaveBuffer* buffer, int looping) override;
    int Stop(WaveBuffer* buffer) override;
    int IsPlaying(WaveBuffer* buffer) override;
    int SetPosition(WaveBuffer* buffer, size_t position) override;
    int SetVolume(WaveBuffer* buffer, int32_t volume) override;
    int SetPan(WaveBuffer* buffer, int32_t pan) override;
    int Restore(WaveBuffer* buffer) override;

    // --- What happened -------------------------------------------------------------
    const std::vector<WaveEvent>& Events() const { return events_; }
    void ClearEvents() { events_.clear(); }
    // The state of a buffer this output made.
    static const Buffer* State(const WaveBuffer* buffer) {
        return static_cast<const Buffer*>(buffer);
    }
    int OpenOutputs() const;
    int LiveBuffers() const { return static_cast<int>(buffers_.size()); }
    PlatformWindow* LastWindow() const { return lastWindow_; }

    // --- Hooks (each stays until cleared) ------------------------------------------
    void RefuseOpen(bool on) { refuseOpen_ = on; }
    void RefuseCreate(bool on) { refuseCreate_ = on; }
    void RefuseDuplicate(bool on) { refuseDuplicate_ = on; }
    void RefuseLock(bool on) { refuseLock_ = on; }
    void RefusePlay(bool on) { refusePlay_ = on; }
    void RefuseStop(bool on) { refuseStop_ = on; }
    void RefusePosition(bool on) { refusePosition_ = on; }
    void RefuseVolume(bool on) { refuseVolume_ = on; }
    void RefusePan(bool on) { refusePan_ = on; }
    void RefuseRestore(bool on) { refuseRestore_ = on; }
    // Every buffer loses its memory (it stops; play and write answer WAVE_LOST until restored).
    void LoseBuffers();
    // Every buffer playing once reaches its end: it stops and its position goes back to 0.
    void FinishPlaying();

private:
    void Record(WaveEventKind kind, int32_t buffer, int64_t value);
    Buffer* NewBuffer(Output* output);

    std::vector<Output*> outputs_;
    std::vector<Buffer*> buffers_;
    std::vector<WaveEvent> events_;
    int32_t nextOutputId_ = 1;
    int32_t nextBufferId_ = 1;
    PlatformWindow* lastWindow_ = nullptr;
    bool refuseOpen_ = false;
    bool refuseCreate_ = false;
    bool refuseDuplicate_ = false;
    bool refuseLock_ = false;
    bool refusePlay_ = false;
    bool refuseStop_ = false;
    bool refusePosition_ = false;
    bool refuseVolume_ = false;
    bool refusePan_ = false;
    bool refuseRestore_ = false;
};

// The output the free functions use when no other is installed: made on first use and kept
// until the process ends (so devices closed during exit still find it).
MemoryWaveOutput* DefaultMemoryWaveOutput();
