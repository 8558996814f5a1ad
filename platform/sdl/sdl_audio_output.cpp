// SdlWaveOutput: the wave output on an SDL2 audio device, mixed by our own AudioMixer.
#include "platform/sdl/sdl_audio_output.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/mixer_volume.h"
#include "platform/sdl/sdl_audio_mixer.h"
#include "platform/sdl/sdl_init.h"

namespace {

// Standard error goes nowhere while this lives; what a failure has to say is said after it.
class QuietStandardError {
public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietStandardError() { Restore(); }
    void Restore() {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};


std::atomic<bool> warned{false};

// The music source and the float scratch it renders into, both behind their own lock.
std::mutex musicLock;
SdlMusicRender musicRender = nullptr;
void* musicUser = nullptr;
std::vector<float> musicScratch;

// Adds the music to frames of 16-bit stereo, saturating.
void MixMusic(int16_t* out, int frames) {
    std::lock_guard<std::mutex> hold(musicLock);
    if (musicRender == nullptr) return;
    const size_t need = static_cast<size_t>(frames) * 2;
    if (musicScratch.size() < need) {
        try {
            musicScratch.resize(need);
        } catch (...) {
            return;
        }
    }
    float* music = musicScratch.data();
    musicRender(musicUser, music, frames);
    // The music volume is our own gain, applied here rather than on a system mixer line.
    const float gain = MixerGain(MIXER_LINE_MUSIC) * 32767.0f;
    for (size_t i = 0; i < need; ++i) {
        const float s = static_cast<float>(out[i]) + music[i] * gain;
        out[i] = static_cast<int16_t>(s >= 32767.0f ? 32767 : s <= -32768.0f ? -32768 : static_cast<int>(s));
    }
}

// One line for the whole run: the game goes on without sound.
void WarnOnce(const char* why) {
    if (!warned.exchange(true)) {
        std::fprintf(stderr, "Sound: no audio output (%s); the game runs silent.\n", why);
    }
}

class SdlWaveOutput : public WaveOutput {
public:
    struct Output : WaveOutputDevice {
        SDL_AudioDeviceID id = 0;
        std::shared_ptr<AudioMixer> shared;  // its buffers hold it too
    };
    struct Buffer : WaveBuffer {
        // The mixer outlives the output's closing only through this shared hold.
        std::shared_ptr<AudioMixer> mixer;
        int32_t voice = 0;
    };

    WaveOutputDevice* Open(PlatformWindow*) override {
        // The sound system's own libraries report a missing card on standard error line by line;
        // the one line of our own below says it instead.
        QuietStandardError quiet;
        if (!SdlAcquire(kSdlAudio)) {
            quiet.Restore();
            WarnOnce(SdlLastError());
            return nullptr;
        }
        Output* output = new (std::nothrow) Output();
        std::shared_ptr<AudioMixer> mixer;
        try {
            mixer = std::make_shared<AudioMixer>(SDL_WAVE_OUTPUT_RATE);
        } catch (...) {
        }
        if (output == nullptr || !mixer) {
            delete output;
            SdlRelease(kSdlAudio);
            return nullptr;
        }
        SDL_AudioSpec want{};
        want.freq = SDL_WAVE_OUTPUT_RATE;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = SDL_WAVE_OUTPUT_FRAMES;
        want.callback = &SdlWaveOutput::Callback;
        want.userdata = mixer.get();
        SDL_AudioSpec got{};
        output->id = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
        quiet.Restore();
        if (output->id == 0) {
            WarnOnce(SDL_GetError());
            delete output;
            SdlRelease(kSdlAudio);
            return nullptr;
        }
        output->shared = mixer;
        SDL_PauseAudioDevice(output->id, 0);
        return output;
    }

    void Close(WaveOutputDevice* device) override {
        Output* output = static_cast<Output*>(device);
        // Closing joins SDL's audio thread: nothing mixes once it returns.
        SDL_CloseAudioDevice(output->id);
        output->shared->CloseOutput();
        delete output;
        SdlRelease(kSdlAudio);
    }

    WaveBuffer* CreateBuffer(WaveOutputDevice* device, const WaveFormat& format,
                             size_t bytes) override {
        Output* output = static_cast<Output*>(device);
        const int32_t voice = output->shared->Create(format, bytes);
        return voice != 0 ? MakeBuffer(output->shared, voice) : nullptr;
    }

    WaveBuffer* DuplicateBuffer(WaveOutputDevice* device, WaveBuffer* original) override {
        Output* output = static_cast<Output*>(device);
        Buffer* from = static_cast<Buffer*>(original);
        if (from->mixer != output->shared) return nullptr;
        const int32_t voice = output->shared->Duplicate(from->voice);
        return voice != 0 ? MakeBuffer(output->shared, voice) : nullptr;
    }

    void ReleaseBuffer(WaveBuffer* buffer) override {
        Buffer* b = static_cast<Buffer*>(buffer);
        b->mixer->Release(b->voice);
        delete b;
    }

    int Write(WaveBuffer* buffer, size_t offset, const void* data, size_t bytes) override {
        Buffer* b = static_cast<Buffer*>(buffer);
        return b->mixer->Write(b->voice, offset, data, bytes);
    }
    int Play(WaveBuffer* buffer, int looping) override {
        Buffer* b = static_cast<Buffer*>(buffer);
        return b->mixer->Play(b->voice, looping);
    }
    int Stop(WaveBuffer* buffer) override {
        Buffer* b = static_cast<Buffer*>(buffer);
        return b->mixer->Stop(b->voice);
    }
    int IsPlaying(WaveBuffer* buffer) override {
        Buffer* b = static_cast<Buffer*>(buffer);
        return b->mixer->IsPlaying(b->voice);
    }
    int SetPosition(WaveBuffer* buffer, size_t position) override {
        Buffer* b = static_cast<Buffer*>(buffer);
        return b->mixer->SetPosition(b->voice, position);
    }
    int SetVolume(WaveBuffer* buffer, int32_t volume) override {
        Buffer* b = static_cast<Buffer*>(buffer);
        return b->mixer->SetVolume(b->voice, volume);
    }
    int SetPan(WaveBuffer* buffer, int32_t pan) override {
        Buffer* b = static_cast<Buffer*>(buffer);
        return b->mixer->SetPan(b->voice, pan);
    }
    int Restore(WaveBuffer* buffer) override {
        Buffer* b = static_cast<Buffer*>(buffer);
        return b->mixer->Restore(b->voice);
    }

private:
    static void SDLCALL Callback(void* user, Uint8* stream, int length) {
        const int frames = length / static_cast<int>(2 * sizeof(int16_t));
        int16_t* out = reinterpret_cast<int16_t*>(stream);
        static_cast<AudioMixer*>(user)->Mix(out, frames);
        // The effects volume scales every wave voice together, as the wave-out line would.
        const float effects = MixerGain(MIXER_LINE_EFFECTS);
        if (effects < 1.0f)
            for (int i = 0; i < 2 * frames; ++i) out[i] = static_cast<int16_t>(static_cast<float>(out[i]) * effects);
        MixMusic(out, frames);
    }

    static WaveBuffer* MakeBuffer(const std::shared_ptr<AudioMixer>& mixer, int32_t voice) {
        Buffer* b = new (std::nothrow) Buffer();
        if (b == nullptr) {
            mixer->Release(voice);
            return nullptr;
        }
        b->mixer = mixer;
        b->voice = voice;
        return b;
    }
};

}  // namespace

WaveOutput* SdlWaveOutputBackend() {
    static SdlWaveOutput* output = new SdlWaveOutput();
    return output;
}

void SdlWaveOutputSetMusic(SdlMusicRender render, void* user) {
    std::lock_guard<std::mutex> hold(musicLock);
    musicRender = render;
    musicUser = user;
}
