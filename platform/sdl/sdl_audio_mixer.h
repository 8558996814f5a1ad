// AudioMixer: our own mixer behind the SDL wave output: voices of shared PCM samples with volume
// and pan in hundredths of a decibel, looping, seeking and resampling to the device rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wave_output.h"

// Every operation takes the mixer's lock, so the main thread may change voices while the audio
// thread mixes. Voice ids are never reused while the mixer lives.
class AudioMixer {
public:
    // Output frames mixed per pass of the inner loop (the scratch is this long).
    static constexpr int kChunkFrames = 512;

    explicit AudioMixer(int32_t deviceRate);

    int32_t DeviceRate() const { return deviceRate_; }

    // A new stopped voice with silent samples of the format and size; 0 when refused.
    int32_t Create(const WaveFormat& format, size_t bytes);
    // A new stopped voice on the samples of another; 0 when refused.
    int32_t Duplicate(int32_t original);
    void Release(int32_t voice);
    // Every voice stops and is lost (its samples are kept for the voices sharing them).
    void LoseAll();
    // The output is gone: every voice is lost for good (Restore refuses), Create refuses.
    void CloseOutput();

    int Write(int32_t voice, size_t offset, const void* data, size_t bytes);
    int Play(int32_t voice, int looping);
    int Stop(int32_t voice);
    int IsPlaying(int32_t voice);
    int SetPosition(int32_t voice, size_t bytes);
    int SetVolume(int32_t voice, int32_t hundredths);
    int SetPan(int32_t voice, int32_t hundredths);
    int Restore(int32_t voice);
    // Byte position of the voice (for tests); 0 for an unknown voice.
    size_t Position(int32_t voice);
    int Voices();

    // Adds every playing voice into out: frames of interleaved 16-bit stereo at the device rate
    // (out is overwritten). Called on the audio thread.
    void Mix(int16_t* out, int frames);

    // Amplitude factor of a level in hundredths of a decibel (-10000 is silence).
    static float Gain(int32_t hundredths);

private:
    struct Samples {
        std::vector<uint8_t> bytes;
    };
    struct Voice {
        int32_t id = 0;
        WaveFormat format{};
        std::shared_ptr<Samples> samples;
        size_t frames = 0;          // whole frames in the samples
        uint64_t position = 0;      // source frames, 32.32 fixed point
        bool playing = false;
        bool looping = false;
        bool lost = false;
        int32_t volume = WAVE_VOLUME_FULL;
        int32_t pan = WAVE_PAN_CENTRE;
        float left = 1.0f;          // gains from volume and pan
        float right = 1.0f;
    };

    Voice* Find(int32_t id);
    static void UpdateGains(Voice& v);
    // Mixes one voice into the float scratch for frames output frames.
    void MixVoice(Voice& v, float* mix, int frames);

    const int32_t deviceRate_;
    std::mutex lock_;
    std::vector<std::unique_ptr<Voice>> voices_;
    int32_t nextId_ = 1;
    bool closed_ = false;
    std::vector<float> scratch_;
};
