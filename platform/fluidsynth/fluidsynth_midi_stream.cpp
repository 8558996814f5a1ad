// FluidSynthMidiStream: the MIDI stream played into FluidSynth with a General MIDI sound font,
// timed by a scheduler thread and heard through the SDL wave output's mixer.
#include "platform/fluidsynth/fluidsynth_midi_stream.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi_stream_core.h"
#include "platform/sdl/sdl_audio_output.h"

namespace {

// Plays a MIDI stream through a FluidSynth synthesiser, either live or rendered on demand. The
// stream core takes the queued buffers and is told how much time has passed; its messages reach
// the synthesiser through Send. Live, a scheduler thread feeds it clock time while the SDL mixer
// pulls sound through RenderFloat; offline, FluidSynthRender does both in turn, with time counted
// in frames. Live streams therefore share one synthesiser between threads, and closing has to
// detach the mixer and join the scheduler before anything is freed.
std::atomic<bool> warned{false};

void WarnOnce(const std::string& why) {
    // exchange hands the old value to one caller only, so a single line is printed even when
    // threads race. The flag covers the whole process: a later failure for another reason stays
    // silent.
    if (!warned.exchange(true)) {
        std::fprintf(stderr, "Music: %s; the game plays without music.\n", why.c_str());
    }
}

// FluidSynth's own chatter stays off standard error; our one line says what matters.
void QuietLog(int, const char*, void*) {}

bool FileReadable(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// Output gain of the synthesiser.
constexpr double kSynthGain = 0.5;

// Longest sleep of the scheduler between looks at its queue.
constexpr auto kSchedulerTick = std::chrono::milliseconds(2);

// One service object can serve several opens; what belongs to a single stream lives in Stream.
// realTime_ decides whether Open and Close deal with the scheduler and the mixer at all.
class FluidSynthMidiStream : public MidiStreamService {
public:
    FluidSynthMidiStream(bool realTime, std::string fontPath)
        : realTime_(realTime), fontPath_(std::move(fontPath)) {}

    struct Stream : MidiStream {
        FluidSynthMidiStream* service = nullptr;
        fluid_settings_t* settings = nullptr;
        fluid_synth_t* synth = nullptr;
        std::unique_ptr<MidiStreamCore> core;
        // Left volume in the low 16 bits, right in the high 16; starts at full. Atomic because
        // SetVolume and the mixer may run on different threads.
        std::atomic<uint32_t> volume{0xFFFFFFFFu};
        // Scheduler.
        std::thread scheduler;
        std::mutex wakeLock;
        std::condition_variable wake;
        // Guarded by wakeLock.
        bool quit = false;
        std::vector<float> left, right;

        // The synthesiser goes before the settings it was made from. Either may be null when Open
        // gave up halfway. The scheduler must be joined by now, since destroying a joinable
        // std::thread ends the program.
        ~Stream() override {
            if (synth != nullptr) delete_fluid_synth(synth);
            if (settings != nullptr) delete_fluid_settings(settings);
        }
    };

    MidiStream* Open(MidiStreamCallback callback, void* instance) override {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
            fluid_set_log_function(level, QuietLog, nullptr);
        }
        // Tested apart from loading, so that a missing font gets its own message.
        if (!FileReadable(fontPath_.c_str())) {
            WarnOnce("no General MIDI sound font at " + fontPath_);
            return nullptr;
        }
        // Each early return below frees whatever has been built so far through this pointer.
        std::unique_ptr<Stream> s(new (std::nothrow) Stream());
        if (!s) return nullptr;
        s->service = this;
        s->settings = new_fluid_settings();
        if (s->settings == nullptr) return nullptr;
        // The rate and the thread setting have to be in place before new_fluid_synth, which reads
        // them when it creates the synthesiser.
        fluid_settings_setnum(s->settings, "synth.sample-rate", FLUIDSYNTH_RATE);
        // The scheduler sends notes while the mixer renders, so the library has to do its own
        // locking.
        fluid_settings_setint(s->settings, "synth.threadsafe-api", 1);
        // FluidSynth's own default (0.2) leaves the music far below the effects.
        fluid_settings_setnum(s->settings, "synth.gain", kSynthGain);
        s->synth = new_fluid_synth(s->settings);
        if (s->synth == nullptr) return nullptr;
        // The last argument makes the channels take their presets from the newly loaded font.
        if (fluid_synth_sfload(s->synth, fontPath_.c_str(), 1) == FLUID_FAILED) {
            WarnOnce("the sound font " + fontPath_ + " does not load");
            return nullptr;
        }
        // The callback captures the bare pointer, so the core must not send anything once the
        // synthesiser is deleted.
        fluid_synth_t* synth = s->synth;
        s->core.reset(new (std::nothrow) MidiStreamCore(
            callback, instance, [synth](uint32_t message, uint64_t, uint64_t) { Send(synth, message); }));
        if (!s->core) return nullptr;
        if (realTime_) {
            try {
                s->scheduler = std::thread(&FluidSynthMidiStream::Schedule, s.get());
            } catch (...) {
                return nullptr;
            }
            // Comes last, since the mixer may call RenderFloat as soon as it is set, and there is
            // no failure after it that would free the stream.
            SdlWaveOutputSetMusic(&FluidSynthMidiStream::RenderFloat, s.get());
        }
        return s.release();
    }

    int Close(MidiStream* stream) override {
        Stream* s = static_cast<Stream*>(stream);
        s->core->Stop();
        if (realTime_) {
            // The mixer never calls into this synthesiser again once this returns.
            SdlWaveOutputSetMusic(nullptr, nullptr);
            {
                // The scheduler holds this lock from its test of quit until it starts waiting, so
                // setting quit under it means the wake-up below cannot be missed.
                std::lock_guard<std::mutex> hold(s->wakeLock);
                s->quit = true;
            }
            s->wake.notify_all();
            if (s->scheduler.joinable()) s->scheduler.join();
        }
        delete s;
        return MIDI_STREAM_OK;
    }

    int SetDivision(MidiStream* stream, uint32_t division) override {
        return static_cast<Stream*>(stream)->core->SetDivision(division);
    }
    int Queue(MidiStream* stream, MidiStreamBuffer* buffer) override {
        Stream* s = static_cast<Stream*>(stream);
        const int r = s->core->Queue(buffer);
        // Cuts short the scheduler's sleep, which may be the long idle one. A notification that
        // arrives while it is not waiting costs at most one more sleep.
        s->wake.notify_all();
        return r;
    }
    int Restart(MidiStream* stream) override {
        Stream* s = static_cast<Stream*>(stream);
        const int r = s->core->Restart();
        s->wake.notify_all();
        return r;
    }
    int Stop(MidiStream* stream) override {
        Stream* s = static_cast<Stream*>(stream);
        const int r = s->core->Stop();
        // Channel -1 means all channels. The core is stopped first; notes already sounding would
        // otherwise hold on with no note-off to come.
        fluid_synth_all_notes_off(s->synth, -1);
        return r;
    }
    int Reset(MidiStream* stream) override {
        Stream* s = static_cast<Stream*>(stream);
        fluid_synth_all_notes_off(s->synth, -1);
        // Controller 121 is MIDI's Reset All Controllers, sent to each of the 16 channels. The
        // core and its queue are left alone.
        for (int channel = 0; channel < 16; ++channel) fluid_synth_cc(s->synth, channel, 121, 0);
        return MIDI_STREAM_OK;
    }
    int SetVolume(MidiStream* stream, uint32_t leftRight) override {
        static_cast<Stream*>(stream)->volume.store(leftRight);
        return MIDI_STREAM_OK;
    }

    // One channel message to the synthesiser.
    static void Send(fluid_synth_t* synth, uint32_t message) {
        // The status byte is lowest, the data bytes follow: 0x007F3C90 is a note-on (0x90) on
        // channel 0 with key 60 and velocity 127.
        const int status = static_cast<int>(message & 0xF0);
        const int channel = static_cast<int>(message & 0x0F);
        const int a = static_cast<int>((message >> 8) & 0x7F);
        const int b = static_cast<int>((message >> 16) & 0x7F);
        switch (status) {
            case 0x80: fluid_synth_noteoff(synth, channel, a); break;
            case 0x90: fluid_synth_noteon(synth, channel, a, b); break;
            case 0xA0: fluid_synth_key_pressure(synth, channel, a, b); break;
            case 0xB0: fluid_synth_cc(synth, channel, a, b); break;
            case 0xC0: fluid_synth_program_change(synth, channel, a); break;
            case 0xD0: fluid_synth_channel_pressure(synth, channel, a); break;
            // Joins two 7-bit halves into 14 bits, the shift binding tighter than the |. The
            // centre position, a = 0 and b = 0x40, gives 8192.
            case 0xE0: fluid_synth_pitch_bend(synth, channel, a | b << 7); break;
            // System messages (0xF0 and up) have no channel and are dropped.
            default: break;
        }
    }

    // Renders frames of interleaved float stereo at the stream's output volume.
    static void RenderFloat(void* user, float* out, int frames) {
        Stream* s = static_cast<Stream*>(user);
        // The buffers grow only for a block larger than those before, so steady playback does not
        // allocate on the mixer's thread.
        if (s->left.size() < static_cast<size_t>(frames)) {
            try {
                s->left.resize(static_cast<size_t>(frames));
                s->right.resize(static_cast<size_t>(frames));
            } catch (...) {
                std::fill(out, out + 2 * frames, 0.0f);
                return;
            }
        }
        // Writes the two sides to separate buffers, each from offset 0 in steps of 1; the loop
        // below interleaves them.
        fluid_synth_write_float(s->synth, frames, s->left.data(), 0, 1, s->right.data(), 0, 1);
        const uint32_t v = s->volume.load();
        // 0xFFFF is full level: a volume of 0x8000FFFF leaves the left side unchanged and roughly
        // halves the right.
        const float l = static_cast<float>(v & 0xFFFF) / 65535.0f;
        const float r = static_cast<float>(v >> 16) / 65535.0f;
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = s->left[static_cast<size_t>(i)] * l;
            out[2 * i + 1] = s->right[static_cast<size_t>(i)] * r;
        }
    }

    // The scheduler: moves the stream's time on with the clock and plays what falls due.
    static void Schedule(Stream* s) {
        auto last = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> hold(s->wakeLock);
        while (!s->quit) {
            // Only whether anything is due matters here: UINT64_MAX selects the 20 ms idle sleep,
            // any other value the short tick.
            const uint64_t due = s->core->NextDue();
            auto wait = kSchedulerTick;
            if (due == UINT64_MAX) wait = std::chrono::milliseconds(20);
            // Waking early, or for no reason, does no harm, because the time played is measured
            // from the clock and not taken from the wait.
            s->wake.wait_for(hold, wait);
            if (s->quit) break;
            // Released while the core plays, so Close can set quit without waiting for it.
            hold.unlock();
            const auto now = std::chrono::steady_clock::now();
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - last);
            last = now;
            s->core->Advance(static_cast<uint64_t>(elapsed.count()));
            hold.lock();
        }
    }

    // Fixed for the service's life, so Close undoes exactly what Open set up.
    const bool realTime_;
    const std::string fontPath_;
};

}  // namespace

MidiStreamService* FluidSynthMidiStreamBackend() {
    // Created on the first call and never deleted, so no destructor runs at exit while its threads
    // may still be busy.
    static FluidSynthMidiStream* service =
        new FluidSynthMidiStream(true, FLUIDSYNTH_DEFAULT_SOUND_FONT);
    return service;
}

MidiStreamService* NewOfflineFluidSynthMidiStream(const char* fontPath) {
    return new (std::nothrow)
        FluidSynthMidiStream(false, fontPath != nullptr ? fontPath : FLUIDSYNTH_DEFAULT_SOUND_FONT);
}

void DeleteOfflineFluidSynthMidiStream(MidiStreamService* service) { delete service; }

int FluidSynthRender(MidiStream* stream, int16_t* out, int frames) {
    // Gives null for a stream made by another back-end, which is then refused. out must hold 2 *
    // frames samples.
    auto* s = dynamic_cast<FluidSynthMidiStream::Stream*>(stream);
    if (s == nullptr || out == nullptr || frames < 0) return -1;
    // Time moves on before the sound is rendered, so messages falling due within the block are
    // heard from its start. The product is taken in 64 bits; at a rate of 44100, 441 frames would
    // be 10000 microseconds.
    s->core->Advance(static_cast<uint64_t>(frames) * 1000000u / FLUIDSYNTH_RATE);
    std::vector<float> mix(static_cast<size_t>(frames) * 2);
    FluidSynthMidiStream::RenderFloat(s, mix.data(), frames);
    for (size_t i = 0; i < mix.size(); ++i) {
        const float v = mix[i] * 32767.0f;
        // Clamped before the cast, because loud passages can exceed 1.0 and would not fit in 16
        // bits: 1.5 gives 49150.5 and is stored as 32767.
        out[i] = static_cast<int16_t>(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : static_cast<int>(v));
    }
    return 0;
}
