// AudioMixer: our own mixer behind the SDL wave output: voices of shared PCM samples with volume
// and pan in hundredths of a decibel, looping, seeking and resampling to the device rate.
#include "platform/sdl/sdl_audio_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Positions count source frames with 32 fraction bits: frame 3 and a half is 3 << 32 plus
// 0x80000000.
constexpr int kFracBits = 32;
constexpr uint64_t kOne = uint64_t{1} << kFracBits;
constexpr float kFracScale = 1.0f / 4294967296.0f;

bool FormatAccepted(const WaveFormat& f) {
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    // SampleAt and the frame counts rely on tightly packed frames, so 16-bit stereo must have a
    // blockAlign of 4. This also keeps later divisions by blockAlign away from zero.
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
    return f.samplesPerSecond > 0 && f.samplesPerSecond <= 384000;
}

// One channel's sample at a frame as -1..1.
inline float SampleAt(const uint8_t* bytes, size_t frame, int channel, const WaveFormat& f) {
    if (f.bitsPerSample == 8) {
        // 8-bit samples are unsigned with silence at 128: 0 becomes -1 and 255 about 0.992.
        return (static_cast<float>(bytes[frame * f.blockAlign + channel]) - 128.0f) * (1.0f / 128.0f);
    }
    const uint8_t* p = bytes + frame * f.blockAlign + channel * 2;
    // Built byte by byte as little-endian, which works at any alignment; bytes 00 80 give -32768,
    // that is -1.
    const int16_t v = static_cast<int16_t>(p[0] | p[1] << 8);
    return static_cast<float>(v) * (1.0f / 32768.0f);
}

}  // namespace

AudioMixer::AudioMixer(int32_t deviceRate)
    : deviceRate_(deviceRate > 0 ? deviceRate : 44100) {
    try {
        scratch_.assign(static_cast<size_t>(kChunkFrames) * 2, 0.0f);
        // Room for 64 voices up front lets that many be added without the list growing under the
        // lock.
        voices_.reserve(64);
    } catch (...) {
        // Mix checks the scratch and renders silence without it.
    }
}

float AudioMixer::Gain(int32_t hundredths) {
    if (hundredths <= WAVE_VOLUME_SILENT) return 0.0f;
    if (hundredths >= 0) return 1.0f;
    // Hundredths of a decibel over 2000 gives the power of ten for amplitude: -2000 yields 0.1 and
    // -600 about 0.5.
    return std::pow(10.0f, static_cast<float>(hundredths) / 2000.0f);
}

// Called after each change of volume or pan, so that mixing only multiplies. A pan of 600 leaves
// the right side at the volume's level and halves the left, roughly.
void AudioMixer::UpdateGains(Voice& v) {
    const float level = Gain(v.volume);
    // A pan takes its hundredths of a decibel off the other side.
    v.left = level * (v.pan > 0 ? Gain(-v.pan) : 1.0f);
    v.right = level * (v.pan < 0 ? Gain(v.pan) : 1.0f);
}

// The caller must hold the lock, and the pointer is good only while it is held, since Release may
// free the voice.
AudioMixer::Voice* AudioMixer::Find(int32_t id) {
    for (auto& v : voices_) {
        if (v->id == id) return v.get();
    }
    return nullptr;
}

int32_t AudioMixer::Create(const WaveFormat& format, size_t bytes) {
    if (!FormatAccepted(format) || bytes < WAVE_BUFFER_MIN_BYTES || bytes > WAVE_BUFFER_MAX_BYTES) {
        return 0;
    }
    // The samples are made outside the lock: the audio thread never waits for an allocation.
    std::unique_ptr<Voice> voice(new (std::nothrow) Voice());
    if (!voice) return 0;
    try {
        voice->samples = std::make_shared<Samples>();
        // Silence is the midpoint 128 for unsigned 8-bit samples and 0 for signed 16-bit ones.
        voice->samples->bytes.assign(bytes, format.bitsPerSample == 8 ? uint8_t{128} : uint8_t{0});
    } catch (...) {
        return 0;
    }
    voice->format = format;
    // Rounds down, so trailing bytes that do not fill a frame are stored but not played.
    voice->frames = bytes / static_cast<size_t>(format.blockAlign);
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return 0;
    try {
        // The empty slot is added first because only this step can throw; moving the voice in
        // cannot. The lock is held throughout, so no other method sees the null entry.
        voices_.push_back(nullptr);
    } catch (...) {
        return 0;
    }
    // Ids start at 1, which leaves 0 free to mean refused.
    voice->id = nextId_++;
    const int32_t id = voice->id;
    voices_.back() = std::move(voice);
    return id;
}

// Only the format, samples and length are taken over; volume, pan and position start at their
// defaults. The bytes are shared, so a Write through either voice is heard in both.
int32_t AudioMixer::Duplicate(int32_t original) {
    std::unique_ptr<Voice> voice(new (std::nothrow) Voice());
    if (!voice) return 0;
    std::lock_guard<std::mutex> hold(lock_);
    Voice* from = Find(original);
    if (closed_ || from == nullptr || from->lost) return 0;
    try {
        voices_.push_back(nullptr);
    } catch (...) {
        return 0;
    }
    voice->format = from->format;
    voice->samples = from->samples;
    voice->frames = from->frames;
    voice->id = nextId_++;
    const int32_t id = voice->id;
    voices_.back() = std::move(voice);
    return id;
}

void AudioMixer::Release(int32_t id) {
    std::shared_ptr<Samples> last;  // freed after the lock is let go
    std::unique_ptr<Voice> gone;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = voices_.begin(); it != voices_.end(); ++it) {
            if ((*it)->id != id) continue;
            // Both owners are moved out so that the voice, and the samples if no other voice
            // shares them, are freed once the inner block has released the lock. An unknown id
            // changes nothing.
            gone = std::move(*it);
            last = std::move(gone->samples);
            voices_.erase(it);
            break;
        }
    }
}

void AudioMixer::LoseAll() {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& v : voices_) {
        v->playing = false;
        v->lost = true;
    }
}

void AudioMixer::CloseOutput() {
    std::lock_guard<std::mutex> hold(lock_);
    // Unlike LoseAll, this flag makes the loss permanent: Create, Duplicate and Restore check it.
    closed_ = true;
    for (auto& v : voices_) {
        v->playing = false;
        v->lost = true;
    }
}

int AudioMixer::Write(int32_t id, size_t offset, const void* data, size_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    Voice* v = Find(id);
    if (v == nullptr) return WAVE_REFUSED;
    if (v->lost) return WAVE_LOST;
    const size_t size = v->samples->bytes.size();
    // The offset is tested first so that the subtraction cannot wrap. With 1000 bytes, an offset
    // of 900 and 200 bytes are refused whole, as only 100 fit.
    if (offset > size || bytes > size - offset) return WAVE_REFUSED;
    if (bytes > 0) std::memcpy(v->samples->bytes.data() + offset, data, bytes);
    return WAVE_OK;
}

// Does not rewind: a stopped voice goes on from its position. On a voice already playing only the
// looping choice changes.
int AudioMixer::Play(int32_t id, int looping) {
    std::lock_guard<std::mutex> hold(lock_);
    Voice* v = Find(id);
    if (v == nullptr) return WAVE_REFUSED;
    if (v->lost) return WAVE_LOST;
    v->looping = looping != 0;
    v->playing = true;
    UpdateGains(*v);
    return WAVE_OK;
}

int AudioMixer::Stop(int32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    Voice* v = Find(id);
    if (v == nullptr) return WAVE_REFUSED;
    // The position is kept, and a lost voice can be stopped without an error.
    v->playing = false;
    return WAVE_OK;
}

int AudioMixer::IsPlaying(int32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    Voice* v = Find(id);
    return v != nullptr && v->playing ? 1 : 0;
}

int AudioMixer::SetPosition(int32_t id, size_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    Voice* v = Find(id);
    if (v == nullptr || bytes > v->samples->bytes.size()) return WAVE_REFUSED;
    // Rounds down to a whole frame: with a blockAlign of 4, byte 10 becomes frame 2 and Position
    // then reports 8. Seeking to the exact end is allowed; MixVoice wraps a looping voice from
    // there and stops any other.
    v->position = static_cast<uint64_t>(bytes / static_cast<size_t>(v->format.blockAlign)) << kFracBits;
    return WAVE_OK;
}

size_t AudioMixer::Position(int32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    Voice* v = Find(id);
    if (v == nullptr) return 0;
    return static_cast<size_t>(v->position >> kFracBits) * static_cast<size_t>(v->format.blockAlign);
}

int AudioMixer::SetVolume(int32_t id, int32_t hundredths) {
    std::lock_guard<std::mutex> hold(lock_);
    Voice* v = Find(id);
    // A level out of range is refused, not clamped, and the old one stays in force.
    if (v == nullptr || hundredths < WAVE_VOLUME_SILENT || hundredths > WAVE_VOLUME_FULL) {
        return WAVE_REFUSED;
    }
    v->volume = hundredths;
    UpdateGains(*v);
    return WAVE_OK;
}

int AudioMixer::SetPan(int32_t id, int32_t hundredths) {
    std::lock_guard<std::mutex> hold(lock_);
    Voice* v = Find(id);
    if (v == nullptr || hundredths < WAVE_PAN_LEFT || hundredths > WAVE_PAN_RIGHT) return WAVE_REFUSED;
    v->pan = hundredths;
    UpdateGains(*v);
    return WAVE_OK;
}

int AudioMixer::Restore(int32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    Voice* v = Find(id);
    if (v == nullptr || closed_) return WAVE_REFUSED;
    // Only the mark is cleared: samples and position are as they were, and the voice stays stopped
    // until Play.
    v->lost = false;
    return WAVE_OK;
}

int AudioMixer::Voices() {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(voices_.size());
}

// Input: one playing voice and the float scratch (interleaved stereo, frames long).
// Output: the voice's samples added at the device rate; a voice played once that runs past its
// last frame stops and goes back to its start.
void AudioMixer::MixVoice(Voice& v, float* mix, int frames) {
    const uint8_t* bytes = v.samples->bytes.data();
    const size_t count = v.frames;
    if (count == 0) {
        v.playing = false;
        return;
    }
    const uint64_t end = static_cast<uint64_t>(count) << kFracBits;
    // Source frames per output frame in fixed point: 22050 Hz on a 44100 Hz device gives half a
    // frame, 0x80000000. The constructor's fallback rate keeps the divisor above zero.
    const uint64_t step =
        (static_cast<uint64_t>(v.format.samplesPerSecond) << kFracBits) / static_cast<uint64_t>(deviceRate_);
    const bool stereo = v.format.channels == 2;
    const float left = v.left;
    const float right = v.right;
    uint64_t pos = v.position;
    // The position can be at or past the end after a seek or after the previous chunk; a voice
    // played once is set to the end so that the loop stops it at once.
    if (pos >= end) pos = v.looping ? pos % end : end;
    for (int i = 0; i < frames; ++i) {
        if (pos >= end) {
            if (!v.looping) {
                v.playing = false;
                pos = 0;
                break;
            }
            pos -= end;
        }
        const size_t frame = static_cast<size_t>(pos >> kFracBits);
        size_t next = frame + 1;
        // The last frame blends into the first when looping, which avoids a jump at the seam;
        // otherwise it blends with itself.
        if (next >= count) next = v.looping ? 0 : frame;
        // The fraction bits become a blend weight from 0 to 1 between this frame and the next.
        const float t = static_cast<float>(pos & (kOne - 1)) * kFracScale;
        const float l0 = SampleAt(bytes, frame, 0, v.format);
        const float l1 = SampleAt(bytes, next, 0, v.format);
        const float l = l0 + (l1 - l0) * t;
        // A mono voice feeds the same sample to both sides, and only the gains place it.
        float r = l;
        if (stereo) {
            const float r0 = SampleAt(bytes, frame, 1, v.format);
            const float r1 = SampleAt(bytes, next, 1, v.format);
            r = r0 + (r1 - r0) * t;
        }
        mix[2 * i] += l * left;
        mix[2 * i + 1] += r * right;
        pos += step;
    }
    // If the end falls exactly on a chunk's last frame, the voice still counts as playing until
    // the next pass stops it.
    v.position = pos;
}

void AudioMixer::Mix(int16_t* out, int frames) {
    if (out == nullptr || frames <= 0) return;
    std::lock_guard<std::mutex> hold(lock_);
    // The scratch is missing if its allocation failed in the constructor; voices then keep their
    // positions while silence goes out.
    if (scratch_.size() < static_cast<size_t>(kChunkFrames) * 2) {
        std::memset(out, 0, static_cast<size_t>(frames) * 2 * sizeof(int16_t));
        return;
    }
    float* mix = scratch_.data();
    for (int done = 0; done < frames;) {
        // A request of 1200 frames is mixed as 512, 512 and 176.
        const int n = std::min(kChunkFrames, frames - done);
        std::fill(mix, mix + 2 * n, 0.0f);
        for (auto& v : voices_) {
            // The lock is held for the whole request, so a change made from another thread takes
            // effect between calls of Mix.
            if (v->playing && !v->lost) MixVoice(*v, mix, n);
        }
        int16_t* o = out + 2 * done;
        for (int i = 0; i < 2 * n; ++i) {
            const float s = mix[i] * 32767.0f;
            // Voices can add up past full scale. The limits are tested as floats before the cast,
            // because converting a value outside the integer's range is undefined.
            o[i] = static_cast<int16_t>(s >= 32767.0f ? 32767 : s <= -32768.0f ? -32768 : static_cast<int>(s));
        }
        done += n;
    }
}
