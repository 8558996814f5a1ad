// Demo sounds: the game's sound effects, voices and ambient loops synthesised from code, the
// music as a Standard MIDI File of our own, and the sound boxes that hold them.
#include "tools/lib/demo_sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "audio_net/sound.h"
#include "audio_net/wave_sound.h"
#include "core/library.h"
#include "core/random.h"
#include "scene/model3d.h"
#include "tools/lib/demo_data.h"

namespace {

// Builds sound effects as float samples at 22,050 Hz from oscillators, filtered noise and formant
// voices, and writes a five-track MIDI tune as bytes. Recipes maps a sound's name to its
// generator; MakeDemoWave seeds the shared random generator from that name, runs the recipe and
// has ToPcm turn the take into 16-bit samples. From there AddEmbedded puts the samples themselves
// into a box, while MakeDemoSounds saves them to files and fills its boxes with placeholders that
// hold only a name and a path. The name is the sole link between the lists and the recipes, so
// both must spell it alike.
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr int32_t kRate = 22050;
constexpr float kPeak = 0.8f;  // every sound is scaled to this peak

// ---- Building blocks -------------------------------------------------------------------------

// Noise from the engine's generator, -1..1; the sequence restarts with each sound's seed.
float Noise() {
  // Two draws are joined into one 30-bit number, which relies on a draw fitting in 15 bits.
  // Dividing by 2^29 gives 0..2, and taking off 1 centres it on zero.
  const int v = RandomNext() << 15 | RandomNext();
  return static_cast<float>(v) / 536870912.0f - 1.0f;
}
// Takes one draw where Noise takes two. All draws come from one sequence, so adding, removing or
// moving a call in a recipe changes everything random that follows it in that sound.
float Uniform(float lo, float hi) {
  return lo + (hi - lo) * static_cast<float>(RandomNext()) / static_cast<float>(RANDOM_MAX);
}

// Seed from the sound's name, so that every sound is the same in every run.
unsigned SeedOf(const std::string& name) {
  // This is the 32-bit FNV-1a hash. The cast to unsigned char keeps characters above 127 from
  // being sign-extended, which would give other seeds where char is signed.
  unsigned h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Rounds down to whole frames, so lengths worked out separately may differ by a frame; MixAt's
// bounds check absorbs that.
int Frames(float seconds) { return static_cast<int>(seconds * static_cast<float>(kRate)); }

// A two-pole resonator: a band around its frequency.
struct Resonator {
  float b1 = 0, b2 = 0, a0 = 0, y1 = 0, y2 = 0;
  // Puts a pole pair at radius r and at the angle of hz. A positive bandwidth keeps r below 1, so
  // the ringing dies away: 90 Hz gives r of about 0.987. The history y1 and y2 is left alone, so a
  // running filter can be retuned without a jump in its output.
  void Tune(float hz, float bandwidth) {
    const float r = std::exp(-kPi * bandwidth / static_cast<float>(kRate));
    b1 = 2.0f * r * std::cos(kTwoPi * hz / static_cast<float>(kRate));
    b2 = -r * r;
    // A narrower band rings longer and builds up more, so the input is scaled down as r nears 1.
    a0 = 1.0f - r;
  }
  float Run(float x) {
    const float y = a0 * x + b1 * y1 + b2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// One-pole low-pass.
struct LowPass {
  float k = 0, y = 0;
  // k is the share of the gap to the input closed in each frame: 3500 Hz gives about 0.63, 400 Hz
  // about 0.11.
  void Tune(float hz) { k = 1.0f - std::exp(-kTwoPi * hz / static_cast<float>(kRate)); }
  float Run(float x) { return y += k * (x - y); }
};

float Lerp(float a, float b, float t) { return a + (b - a) * t; }
float Clamp01(float t) { return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t; }

// Attack-decay envelope over a note of length 1.
float Envelope(float t, float attack, float release) {
  // The attack is tested first, so an attack of 0 skips this line and never divides by zero. With
  // attack 0.1 and release 0.5, t = 0.05 gives 0.5, t = 0.3 gives 1 and t = 0.8 gives 0.4.
  if (t < attack) return t / attack;
  if (t > 1.0f - release) return Clamp01((1.0f - t) / release);
  return 1.0f;
}

// Adds src into dst from frame at, scaled.
void MixAt(std::vector<float>& dst, const std::vector<float>& src, int at, float gain) {
  for (size_t i = 0; i < src.size(); ++i) {
    // The position must not be negative: the cast would turn it into a huge index and the entire
    // source would be dropped.
    const size_t j = static_cast<size_t>(at) + i;
    // The destination never grows; whatever runs past its end is cut off. Several generators place
    // sounds near the end and rely on this, and those that need a longer tail resize first.
    if (j >= dst.size()) break;
    dst[j] += src[i] * gain;
  }
}

// Makes frames of sound loop without a click: the tail of a longer take is faded into its head.
std::vector<float> Loop(const std::vector<float>& take, int frames) {
  // The take must be at least as long as the loop, and the extra part no longer than the loop
  // itself. The loops here use half a second of extra.
  const int fade = static_cast<int>(take.size()) - frames;
  std::vector<float> out(take.begin(), take.begin() + frames);
  for (int i = 0; i < fade; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(fade);
    // At i = 0 the output is purely take[frames], the sample that followed the loop's last one in
    // the take, so the wrap from end to start is continuous. The weights add up to 1 and shift to
    // the head's own samples by the end of the fade.
    out[static_cast<size_t>(i)] = take[static_cast<size_t>(i)] * t + take[static_cast<size_t>(frames + i)] * (1.0f - t);
  }
  return out;
}

// ---- Voices ----------------------------------------------------------------------------------

// Formant frequencies of the vowels, for a male voice.
struct Vowel {
  float f1, f2, f3;
};
constexpr Vowel kA{750, 1150, 2600};
constexpr Vowel kO{480, 820, 2600};
constexpr Vowel kU{330, 720, 2400};
constexpr Vowel kI{300, 2100, 2900};
constexpr Vowel kUh{620, 1100, 2400};
constexpr Vowel kE{500, 1750, 2500};

Vowel Mix(const Vowel& a, const Vowel& b, float t) {
  return Vowel{Lerp(a.f1, b.f1, t), Lerp(a.f2, b.f2, t), Lerp(a.f3, b.f3, t)};
}

// Who speaks: pitch and formant scale from gender and voice number.
struct Speaker {
  float pitch;
  float formants;
  float breath;
};

// Voice 3 is the middle of the formant scale: a male voice 3 uses the vowel table unscaled at 131
// Hz, a female one scales it by 1.17 at 237 Hz. Higher numbers raise pitch, formants and breath
// together.
Speaker SpeakerOf(bool female, int voice) {
  const float v = static_cast<float>(voice);
  if (female) return Speaker{195.0f + 14.0f * v, 1.17f + 0.02f * (v - 3.0f), 0.10f + 0.015f * v};
  return Speaker{98.0f + 11.0f * v, 1.0f + 0.025f * (v - 3.0f), 0.08f + 0.015f * v};
}

// A voiced sound: at each moment t in 0..1 the contour gives the pitch factor, the vowel, the
// loudness and how much breath noise.
struct Contour {
  std::function<float(float)> pitch;
  std::function<Vowel(float)> vowel;
  std::function<float(float)> loudness;
  std::function<float(float)> breath;
};

// Source and filter: a pulse train plus noise drives three resonators side by side, one for each
// formant. Loudness is applied last, after the filters, so a contour value of 0 gives true silence
// while the filters go on ringing underneath.
std::vector<float> Speak(const Speaker& who, float seconds, const Contour& c) {
  const int n = Frames(seconds);
  std::vector<float> out(static_cast<size_t>(n));
  Resonator f[3];
  LowPass source;
  source.Tune(3500.0f);
  float phase = 0.0f;
  float block = 0.0f, lastIn = 0.0f;
  const float vibratoRate = Uniform(4.5f, 6.5f);
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    // Tuning needs an exponential and a cosine for each formant, so the vowel is followed only
    // every 32 frames, about 1.5 ms. The test holds at i = 0, which matters because an untuned
    // resonator puts out nothing.
    if (i % 32 == 0) {
      const Vowel v = c.vowel(t);
      f[0].Tune(v.f1 * who.formants, 90.0f);
      f[1].Tune(v.f2 * who.formants, 110.0f);
      f[2].Tune(v.f3 * who.formants, 160.0f);
    }
    const float vibrato = 1.0f + 0.02f * std::sin(kTwoPi * vibratoRate * static_cast<float>(i) / kRate);
    // The phase adds up from the current pitch instead of being computed from t, so a moving pitch
    // bends the wave smoothly. The wrap below keeps it in 0..1, as the pulse shape expects.
    phase += who.pitch * c.pitch(t) * vibrato / static_cast<float>(kRate);
    phase -= std::floor(phase);
    // A glottal pulse: a sharp closing edge, smoothed.
    const float pulse = source.Run(phase < 0.6f ? phase / 0.6f : (1.0f - phase) / 0.4f * -1.5f);
    const float x = pulse + Noise() * (who.breath + c.breath(t));
    const float y = f[0].Run(x) * 1.0f + f[1].Run(x) * 0.6f + f[2].Run(x) * 0.3f;
    // The pulse is not centred: a high-pass at about 30 Hz keeps the voice off a steady offset.
    block = y - lastIn + 0.991f * block;
    lastIn = y;
    out[static_cast<size_t>(i)] = block * c.loudness(t);
  }
  return out;
}

// The pitch falls from 1.05 to 0.75 of the speaker's own while the vowel closes and the noise
// fades out. Higher voice numbers grunt slightly longer.
std::vector<float> Grunt(bool female, int voice) {
  const Speaker who = SpeakerOf(female, voice);
  return Speak(who, 0.24f + 0.01f * static_cast<float>(voice),
               Contour{[](float t) { return 1.05f - 0.3f * t; },
                       [](float t) { return Mix(kUh, kO, t); },
                       [](float t) { return Envelope(t, 0.04f, 0.5f); },
                       [](float t) { return 0.5f * (1.0f - t); }});
}

std::vector<float> Cheer(bool female, int voice, int n) {
  const Speaker who = SpeakerOf(female, voice);
  const float peak = 1.35f + 0.06f * static_cast<float>(n);
  // Cheers differ by n in three ways: the peak pitch climbs steadily, the split repeats every 3
  // and the length every 4, so a pair of split and length returns only after 12. For n = 1 the
  // peak is 1.41, the split 0.40 and the length 0.59 s.
  const float split = 0.38f + 0.02f * static_cast<float>(n % 3);
  const float seconds = 0.55f + 0.04f * static_cast<float>(n % 4);
  // "ya" rising, a breath, then "hoo" high and falling.
  return Speak(who, seconds,
               Contour{[=](float t) {
                         // The pitch jumps from 1.25 to the peak at the split. It is not heard as
                         // a jump because the loudness contour falls to 0 at the end of the first
                         // syllable and starts from 0 in the second.
                         return t < split ? Lerp(1.0f, 1.25f, t / split)
                                          : Lerp(peak, 1.0f, (t - split) / (1.0f - split));
                       },
                       [=](float t) {
                         if (t < split * 0.25f) return Mix(kI, kA, t / (split * 0.25f));
                         if (t < split) return kA;
                         // The last factor stops the blend half way, so the second syllable never
                         // opens fully to kO.
                         return Mix(kU, kO, (t - split) / (1.0f - split) * 0.5f);
                       },
                       [=](float t) {
                         if (t < split) return Envelope(t / split, 0.12f, 0.15f);
                         return Envelope((t - split) / (1.0f - split), 0.1f, 0.6f);
                       },
                       [=](float t) { return (t > split && t < split + 0.08f) ? 0.9f : 0.05f; }});
}

std::vector<float> Wipeout(bool female, int voice, int n) {
  const Speaker who = SpeakerOf(female, voice);
  const Vowel from = n == 1 ? kO : n == 2 ? kA : kE;
  const Vowel to = n == 1 ? kA : n == 2 ? kUh : kA;
  return Speak(who, 0.75f + 0.08f * static_cast<float>(n),
               Contour{[=](float t) { return Lerp(1.9f + 0.1f * n, 0.85f, t * t); },
                       [=](float t) { return Mix(from, to, t); },
                       [](float t) { return Envelope(t, 0.05f, 0.4f); },
                       [](float t) { return 0.25f + 0.3f * t; }});
}

// ---- Effects ---------------------------------------------------------------------------------

// A falling low sine with a noise click: something heavy hitting the ground.
std::vector<float> Thud(float seconds, float hz, float click) {
  const int n = Frames(seconds);
  std::vector<float> out(static_cast<size_t>(n));
  LowPass lp;
  lp.Tune(900.0f);
  float phase = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    // The pitch slides down to 55% of hz, for example from 75 Hz to about 41 Hz.
    phase += hz * (1.0f - 0.45f * t) / static_cast<float>(kRate);
    const float body = std::sin(kTwoPi * phase) * std::exp(-6.0f * t);
    // The decays run on t, not on seconds, so a longer thud is stretched as a whole. The click has
    // faded to about 0.25% after a tenth of the sound, where the body is still above half.
    const float hit = lp.Run(Noise()) * std::exp(-60.0f * t) * click;
    out[static_cast<size_t>(i)] = body + hit * 3.0f;
  }
  return out;
}

// Chain links slapping the frame: short metallic pings.
std::vector<float> Rattle(float seconds, int hits, float level) {
  std::vector<float> out(static_cast<size_t>(Frames(seconds)));
  for (int h = 0; h < hits; ++h) {
    std::vector<float> ping(static_cast<size_t>(Frames(0.05f)));
    Resonator r[3];
    r[0].Tune(Uniform(2200.0f, 2600.0f), 40.0f);
    r[1].Tune(Uniform(3500.0f, 3900.0f), 50.0f);
    r[2].Tune(Uniform(5000.0f, 5400.0f), 70.0f);
    for (size_t i = 0; i < ping.size(); ++i) {
      // Only the first 60 frames, under 3 ms, are fed with noise; the rest of the ping is the
      // three resonators ringing out.
      const float x = i < 60 ? Noise() : 0.0f;
      ping[i] = r[0].Run(x) + r[1].Run(x) * 0.8f + r[2].Run(x) * 0.6f;
    }
    const float t = static_cast<float>(h) / static_cast<float>(hits);
    // Hits are spread evenly over the first 80% of the sound, each moved by up to 199 frames (9
    // ms) to break the rhythm, and grow quieter. With 6 hits in 0.3 s they come about 40 ms apart,
    // and the last one starts near 200 ms, leaving room for its 50 ms ping.
    MixAt(out, ping, static_cast<int>(t * static_cast<float>(out.size()) * 0.8f) + RandomNext() % 200,
          level * (1.0f - 0.6f * t) * Uniform(0.6f, 1.0f));
  }
  return out;
}

// A decaying sine whose pitch wobbles by 15% each way. The wobble makes nine turns over the sound
// whatever its length, so a shorter one wobbles faster: at 0.35 s about 26 times a second.
std::vector<float> Boing(float seconds, float hz) {
  const int n = Frames(seconds);
  std::vector<float> out(static_cast<size_t>(n));
  float phase = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    phase += hz * (1.0f + 0.15f * std::sin(kTwoPi * 9.0f * t)) / static_cast<float>(kRate);
    out[static_cast<size_t>(i)] = std::sin(kTwoPi * phase) * std::exp(-5.0f * t) * 0.5f;
  }
  return out;
}

// A hand clap: a few quick bursts of band-limited noise.
std::vector<float> Clap(float brightness) {
  std::vector<float> out(static_cast<size_t>(Frames(0.12f)));
  Resonator r;
  r.Tune(1100.0f + 900.0f * brightness, 700.0f);
  for (size_t i = 0; i < out.size(); ++i) {
    const float ms = static_cast<float>(i) * 1000.0f / kRate;
    float env = std::exp(-ms / 18.0f);
    // For the first 12 ms each 4 ms period is loud for 1.2 ms and then drops to 35%, which gives
    // three separate bursts; after that the smooth decay carries on alone.
    if (ms < 12.0f) env *= (std::fmod(ms, 4.0f) < 1.2f) ? 1.0f : 0.35f;
    out[i] = r.Run(Noise()) * env * 4.0f;
  }
  return out;
}

// Nine impacts at random gaps, each a thud followed 20 ms later by a scrape, with a rattle on the
// second, fifth and eighth. The gaps can add up to 1.6 s, more than the 1.5 s buffer, and MixAt
// drops what falls outside.
std::vector<float> CrashTumble() {
  std::vector<float> out(static_cast<size_t>(Frames(1.5f)));
  int at = 0;
  for (int h = 0; h < 9; ++h) {
    const float t = static_cast<float>(h) / 9.0f;
    MixAt(out, Thud(0.25f, Uniform(50.0f, 90.0f), 1.0f), at, (1.0f - 0.7f * t));
    // The scrape of the bike along the ground.
    std::vector<float> scrape(static_cast<size_t>(Frames(0.12f)));
    Resonator r;
    r.Tune(Uniform(1200.0f, 2200.0f), 900.0f);
    for (size_t i = 0; i < scrape.size(); ++i) {
      scrape[i] = r.Run(Noise()) * Envelope(static_cast<float>(i) / scrape.size(), 0.2f, 0.6f) * 3.0f;
    }
    MixAt(out, scrape, at + Frames(0.02f), 0.5f * (1.0f - 0.5f * t));
    if (h % 3 == 1) MixAt(out, Rattle(0.2f, 4, 1.0f), at, 0.6f);
    at += Frames(Uniform(0.08f, 0.2f));
  }
  return out;
}

// A crowd: many voices with the vowel and pitch contours, spread in time.
std::vector<float> Crowd(float seconds, int voices, const Contour& c, float spread) {
  std::vector<float> out(static_cast<size_t>(Frames(seconds)));
  for (int v = 0; v < voices; ++v) {
    const bool female = (v % 2) == 1;
    // Voices alternate between male and female and reuse the speaker numbers in turn; the random
    // pitch factor keeps two voices with the same number from sounding in unison.
    Speaker who = SpeakerOf(female, v % kDemoVoices);
    who.pitch *= Uniform(0.85f, 1.2f);
    who.breath = 0.2f;
    const float length = seconds * Uniform(0.7f, 0.95f);
    // A voice may last 95% of the crowd's length and start as late as spread, so its end can be
    // cut off by the buffer. The sum is not scaled by the number of voices, because ToPcm
    // normalises the finished sound.
    MixAt(out, Speak(who, length, c), Frames(Uniform(0.0f, spread)), Uniform(0.5f, 1.0f));
  }
  return out;
}

std::vector<float> CrowdClap() {
  std::vector<float> out(static_cast<size_t>(Frames(2.6f)));
  for (int i = 0; i < 500; ++i) {
    // Dense at first, thinning out towards the end.
    const float t = Uniform(0.0f, 1.0f) * Uniform(0.2f, 1.0f);
    MixAt(out, Clap(Uniform(0.0f, 1.0f)), static_cast<int>(t * Frames(2.4f)), Uniform(0.2f, 0.5f));
  }
  const auto cheer = Crowd(2.2f, 14,
                           Contour{[](float t) { return 1.3f + 0.2f * std::sin(kTwoPi * 2.0f * t); },
                                   [](float t) { return Mix(kE, kA, t); },
                                   [](float t) { return Envelope(t, 0.1f, 0.5f); },
                                   [](float) { return 0.2f; }},
                           0.3f);
  MixAt(out, cheer, 0, 0.25f);
  return out;
}

// The pitch sinks steadily while the vowel passes from kA through kO at the half-way point to kU.
std::vector<float> CrowdBummer() {
  return Crowd(1.7f, 18,
               Contour{[](float t) { return Lerp(1.15f, 0.8f, t); },
                       [](float t) { return t < 0.5f ? Mix(kA, kO, t * 2.0f) : Mix(kO, kU, (t - 0.5f) * 2.0f); },
                       [](float t) { return Envelope(t, 0.15f, 0.45f); },
                       [](float) { return 0.15f; }},
               0.2f);
}

// Wind: noise through a band that wanders, in gusts.
std::vector<float> Wind(float seconds, float low, float high, float whistle) {
  // The extra half second is the tail that Loop fades into the head.
  const int n = Frames(seconds + 0.5f);
  std::vector<float> take(static_cast<size_t>(n));
  Resonator band, tone;
  LowPass lp;
  lp.Tune(700.0f);
  tone.Tune(low * 2.3f, 12.0f);
  const float gusts = Uniform(0.2f, 0.35f);
  for (int i = 0; i < n; ++i) {
    const float s = static_cast<float>(i) / kRate;
    // The product of the sines lies in -1..1, so wander stays in 0..1. It drives both the band's
    // centre and the loudness, so a gust gets higher and louder at once.
    const float wander = 0.5f + 0.5f * std::sin(kTwoPi * gusts * s) * std::sin(kTwoPi * 0.13f * s + 1.0f);
    if (i % 64 == 0) band.Tune(Lerp(low, high, wander), 250.0f);
    const float x = Noise();
    // The tone is a very narrow band at 2.3 times the low edge, 345 Hz for a low of 150. A whistle
    // of 0 leaves it out.
    const float y = band.Run(x) * 2.0f + lp.Run(x) * 0.6f + tone.Run(x) * whistle;
    take[static_cast<size_t>(i)] = y * (0.45f + 0.55f * wander);
  }
  return Loop(take, Frames(seconds));
}

std::vector<float> Creek() {
  const int n = Frames(4.5f);
  std::vector<float> take(static_cast<size_t>(n));
  Resonator hiss;
  hiss.Tune(3000.0f, 2500.0f);
  for (int i = 0; i < n; ++i) take[static_cast<size_t>(i)] = hiss.Run(Noise()) * 0.7f;
  // Bubbles: short rising tones.
  for (int b = 0; b < 140; ++b) {
    std::vector<float> bubble(static_cast<size_t>(Frames(Uniform(0.02f, 0.05f))));
    const float f = Uniform(350.0f, 1100.0f);
    float phase = 0.0f;
    for (size_t i = 0; i < bubble.size(); ++i) {
      const float t = static_cast<float>(i) / bubble.size();
      phase += f * (1.0f + 0.8f * t) / kRate;
      // The half sine starts and ends at zero, so a bubble can be mixed in anywhere without a
      // click.
      bubble[i] = std::sin(kTwoPi * phase) * std::sin(kPi * t);
    }
    // The longest bubble is 0.05 s, so keeping the start 0.06 s away from the end lets each one
    // fit in full.
    MixAt(take, bubble, RandomNext() % (n - Frames(0.06f)), Uniform(0.1f, 0.35f));
  }
  return Loop(take, Frames(4.0f));
}

std::vector<float> Birds() {
  const int n = Frames(6.5f);
  std::vector<float> take(static_cast<size_t>(n));
  for (int call = 0; call < 12; ++call) {
    int at = RandomNext() % (n - Frames(0.6f));
    // Gives 3 to 6 syllables. A long call that starts late may run past the end of the take, where
    // MixAt cuts it.
    const int syllables = 3 + RandomNext() % 4;
    const float base = Uniform(2600.0f, 4200.0f);
    for (int s = 0; s < syllables; ++s) {
      std::vector<float> chirp(static_cast<size_t>(Frames(Uniform(0.04f, 0.09f))));
      float phase = 0.0f;
      // Even syllables sweep upwards by the drawn amount, odd ones downwards by half of it.
      const float sweep = Uniform(0.2f, 0.6f) * (s % 2 == 0 ? 1.0f : -0.5f);
      for (size_t i = 0; i < chirp.size(); ++i) {
        const float t = static_cast<float>(i) / chirp.size();
        phase += base * (1.0f + sweep * t) * (1.0f + 0.03f * std::sin(kTwoPi * 60.0f * t)) / kRate;
        chirp[i] = std::sin(kTwoPi * phase) * std::sin(kPi * t);
      }
      MixAt(take, chirp, at, Uniform(0.3f, 0.7f));
      at += static_cast<int>(chirp.size()) + Frames(Uniform(0.02f, 0.06f));
    }
  }
  // A little air behind them.
  LowPass lp;
  lp.Tune(400.0f);
  // The air is added before Loop runs, so that it is faded across the seam along with the calls.
  for (float& v : take) v += lp.Run(Noise()) * 0.03f;
  return Loop(take, Frames(6.0f));
}

std::vector<float> AmbientCrowd() {
  const auto murmur = Crowd(4.5f, 16,
                            Contour{[](float t) { return 1.0f + 0.15f * std::sin(kTwoPi * 3.0f * t); },
                                    [](float t) {
                                      const float k = 0.5f + 0.5f * std::sin(kTwoPi * 5.0f * t);
                                      return Mix(kUh, kE, k);
                                    },
                                    [](float t) { return 0.4f + 0.3f * std::sin(kTwoPi * 2.0f * t) * std::sin(kTwoPi * 2.0f * t); },
                                    [](float) { return 0.4f; }},
                            0.5f);
  std::vector<float> take(murmur);
  take.resize(static_cast<size_t>(Frames(4.5f)), 0.0f);
  for (int i = 0; i < 25; ++i) {
    // Starts stay below 4.3 s so that a 0.12 s clap fits in the 4.5 s take. Claps in the last half
    // second are heard faded at the start of the loop.
    MixAt(take, Clap(Uniform(0.0f, 1.0f)), RandomNext() % Frames(4.3f), Uniform(0.1f, 0.3f));
  }
  return Loop(take, Frames(4.0f));
}

// A short tone with a quick decay (menu blips).
std::vector<float> Blip(float seconds, const std::vector<float>& notes) {
  std::vector<float> out;
  for (float hz : notes) {
    const int n = Frames(seconds);
    // Phase and envelope restart for each note, and both begin at zero, so the notes join without
    // a click. The length is for each note: two notes of 0.045 s make a 0.09 s sound.
    float phase = 0.0f;
    for (int i = 0; i < n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n);
      phase += hz / kRate;
      const float s = std::sin(kTwoPi * phase) + 0.3f * std::sin(2.0f * kTwoPi * phase);
      out.push_back(s * Envelope(t, 0.05f, 0.7f));
    }
  }
  return out;
}

std::vector<float> Click() {
  std::vector<float> out(static_cast<size_t>(Frames(0.012f)));
  Resonator r;
  r.Tune(3200.0f, 600.0f);
  for (size_t i = 0; i < out.size(); ++i) {
    const float t = static_cast<float>(i) / out.size();
    // The decay reaches about 0.03% at the end, so the 12 ms sound does not stop with a jump.
    out[i] = (r.Run(Noise()) * 3.0f + std::sin(kTwoPi * 3000.0f * i / kRate) * 0.5f) * std::exp(-8.0f * t);
  }
  return out;
}

std::vector<float> LandBunnyHop() {
  std::vector<float> out = Thud(0.22f, 75.0f, 1.0f);
  // The padding must come before the mixing, because MixAt cannot lengthen the thud: the rattle
  // ends at 0.21 s, inside the 0.3 s buffer.
  out.resize(static_cast<size_t>(Frames(0.3f)), 0.0f);
  MixAt(out, Rattle(0.2f, 3, 1.0f), Frames(0.01f), 0.25f);
  return out;
}

std::vector<float> LandTrick() {
  std::vector<float> out = Thud(0.32f, 58.0f, 1.4f);
  // Makes room for the boing, which starts at 0.02 s and lasts until 0.37 s, beyond the thud's
  // 0.32 s.
  out.resize(static_cast<size_t>(Frames(0.45f)), 0.0f);
  MixAt(out, Boing(0.35f, 310.0f), Frames(0.02f), 0.5f);
  MixAt(out, Rattle(0.25f, 5, 1.0f), Frames(0.01f), 0.3f);
  return out;
}

// ---- Naming ----------------------------------------------------------------------------------

std::string Format(const char* pattern, int a) {
  char text[64];
  // The pattern must hold exactly one %d for this overload and two for the next. Text longer than
  // 63 characters is cut, still with its terminating zero.
  std::snprintf(text, sizeof text, pattern, a);
  return text;
}
std::string Format(const char* pattern, int a, int b) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// Every wave of the set by name, with the recipe that makes it.
const std::map<std::string, std::function<std::vector<float>()>>& Recipes() {
  // Built on the first call and kept until the program ends; it is never deleted, so no destructor
  // runs at exit.
  static const auto* recipes = [] {
    auto* r = new std::map<std::string, std::function<std::vector<float>()>>();
    (*r)["WindLoop"] = [] { return Wind(3.0f, 250.0f, 900.0f, 0.0f); };
    (*r)["landBunnyHop"] = LandBunnyHop;
    (*r)["LandTrick"] = LandTrick;
    (*r)["chainslap"] = [] { return Rattle(0.3f, 6, 1.0f); };
    (*r)["crash_tumble"] = CrashTumble;
    (*r)["crowd_clap"] = CrowdClap;
    (*r)["crowd_bummer"] = CrowdBummer;
    for (int g = 0; g < 2; ++g) {
      const bool female = g == 1;
      const char* grunt = female ? "f%dLandGrunt" : "m%dLandGrunt";
      const char* cheer = female ? "f%dyahoo%d" : "m%dyahoo%d";
      const char* wipeout = female ? "f%dwipeout%d" : "m%dwipeout%d";
      // The recipes run long after these loops have ended, so the lambdas capture the gender and
      // the numbers by value.
      for (int v = 0; v < kDemoVoices; ++v) {
        (*r)[Format(grunt, v)] = [=] { return Grunt(female, v); };
        for (int n = 1; n <= kDemoCheers; ++n) (*r)[Format(cheer, v, n)] = [=] { return Cheer(female, v, n); };
        for (int n = 1; n <= kDemoWipeouts; ++n) {
          (*r)[Format(wipeout, v, n)] = [=] { return Wipeout(female, v, n); };
        }
      }
    }
    (*r)["ambient creek"] = Creek;
    (*r)["ambient birds"] = Birds;
    (*r)["ambient crowd"] = AmbientCrowd;
    (*r)["ambient wind"] = [] { return Wind(5.0f, 150.0f, 600.0f, 0.15f); };
    (*r)["Over"] = [] { return Blip(0.04f, {1320.0f}); };
    (*r)["Pick"] = [] { return Blip(0.045f, {880.0f, 1320.0f}); };
    (*r)["clap"] = [] { return Clap(0.5f); };
    (*r)["click"] = Click;
    return r;
  }();
  return *recipes;
}

// Scales a take to the set's peak and rounds it to 16 bits.
std::vector<int16_t> ToPcm(const std::vector<float>& take) {
  float peak = 0.0f;
  for (float v : take) peak = std::max(peak, std::fabs(v));
  // A silent or empty take has no peak, and a gain of 0 avoids the division. Otherwise the loudest
  // sample becomes 0.8 * 32767, about 26214, so rounding cannot leave the 16-bit range.
  const float gain = peak > 0.0f ? kPeak / peak : 0.0f;
  std::vector<int16_t> pcm(take.size());
  for (size_t i = 0; i < take.size(); ++i) {
    pcm[i] = static_cast<int16_t>(std::lround(take[i] * gain * 32767.0f));
  }
  return pcm;
}

// A wave sound of the set holding its samples, on no device.
WaveSound* NewWaveSound(const DemoWave& wave) {
  // Returns null when memory runs out; otherwise the caller owns the sound. An empty wave is not a
  // failure and gives a sound with no samples.
  WaveSound* sound = new (std::nothrow) WaveSound(nullptr);
  if (sound == nullptr) return nullptr;
  sound->name.Assign(wave.name.c_str());
  sound->channels = 1;
  sound->samplesPerSecond = wave.rate;
  sound->bitsPerSample = 16;
  // One channel of 16 bits makes 2 bytes a frame, hence 44,100 bytes a second at the set's rate.
  // These fields must change together with the channel count or the sample width.
  sound->blockAlign = 2;
  sound->bytesPerSecond = wave.rate * 2;
  const int32_t bytes = static_cast<int32_t>(wave.samples.size() * 2);
  if (bytes > 0 && !sound->samples.SetCapacity(bytes)) {
    delete sound;
    return nullptr;
  }
  for (size_t i = 0; i < wave.samples.size(); ++i) {
    const uint16_t v = static_cast<uint16_t>(wave.samples[i]);
    // Stores the low byte first whatever the byte order of the machine, as 16-bit wave data
    // expects.
    sound->samples.data[2 * i] = static_cast<uint8_t>(v & 0xFF);
    sound->samples.data[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  sound->samples.count = bytes;
  return sound;
}

// A failed insert leaves the sound with this function, which deletes it; after a successful one
// the pointer is left to the box. On failure the sounds already inserted stay there. A name
// without a recipe is not reported: it goes in as an empty sound.
int AddEmbedded(Model3D& box, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    WaveSound* sound = NewWaveSound(MakeDemoWave(name));
    if (sound == nullptr) return 0;
    if (box.InsertSound(sound, -1) < 0) {
      delete sound;
      return 0;
    }
  }
  return 1;
}

// ---- Music -----------------------------------------------------------------------------------

// A track being written: events with absolute ticks, sorted and delta-coded at the end.
struct TrackWriter {
  struct Ev {
    uint32_t tick;
    int order;
    std::vector<uint8_t> bytes;
  };
  std::vector<Ev> events;
  // Counts the events as they are added, to keep events on the same tick in that order, such as a
  // program change ahead of the first note.
  int order = 0;
  void Add(uint32_t tick, std::vector<uint8_t> bytes) { events.push_back(Ev{tick, order++, std::move(bytes)}); }
  void Note(uint32_t tick, uint32_t length, int channel, int key, int velocity) {
    Add(tick, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)});
    // Note-off as a note-on of velocity 0, so that running status carries it.
    Add(tick + length, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), 0});
  }
  std::vector<uint8_t> Body(uint32_t end) {
    std::stable_sort(events.begin(), events.end(), [](const Ev& a, const Ev& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> out;
    uint32_t now = 0;
    uint8_t running = 0;
    // Writes a MIDI variable-length number: groups of 7 bits, highest first, with the top bit set
    // on all but the last. For 192 the loop collects 0x40 and 0x01, and the output is 0x81 0x40.
    auto quantity = [&out](uint32_t v) {
      uint8_t bytes[5];
      int n = 0;
      do {
        bytes[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
      } while (v != 0);
      while (n > 1) out.push_back(static_cast<uint8_t>(bytes[--n] | 0x80));
      out.push_back(bytes[0]);
    };
    for (const Ev& e : events) {
      quantity(e.tick - now);
      now = e.tick;
      size_t from = 0;
      if (e.bytes[0] < 0xF0) {
        // Running status: a channel event with the same status byte as the one before leaves that
        // byte out. Because Note also ends notes with 0x90, a track of plain notes needs its
        // status only once.
        if (e.bytes[0] == running) from = 1;
        running = e.bytes[0];
      } else {
        // A meta event cancels running status, so the next channel event must write its status
        // byte again. Zero never matches a real status.
        running = 0;
      }
      out.insert(out.end(), e.bytes.begin() + static_cast<long>(from), e.bytes.end());
    }
    // The last event can lie beyond the end: the lead's final note stops at tick 24672, while the
    // tune ends at 24576. Without the test the unsigned difference would wrap to a huge delay.
    quantity(end > now ? end - now : 0);
    out.insert(out.end(), {0xFF, 0x2F, 0x00});
    return out;
  }
};

// MIDI files store their numbers with the highest byte first: 192 in two bytes becomes 0x00 0xC0.
void PutBe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Each name here needs a recipe under the same spelling, since MakeDemoWave answers an unknown
// name with an empty wave and no error. The voice patterns are written out both here and in
// Recipes and must be changed in both places.
std::vector<std::string> DemoRaceSoundNames() {
  std::vector<std::string> names = {"WindLoop", "landBunnyHop", "LandTrick", "chainslap",
                                    "crash_tumble", "crowd_clap", "crowd_bummer"};
  for (const char* g : {"m", "f"}) {
    for (int v = 0; v < kDemoVoices; ++v) {
      names.push_back(Format((std::string(g) + "%dLandGrunt").c_str(), v));
      for (int n = 1; n <= kDemoCheers; ++n) names.push_back(Format((std::string(g) + "%dyahoo%d").c_str(), v, n));
      for (int n = 1; n <= kDemoWipeouts; ++n) {
        names.push_back(Format((std::string(g) + "%dwipeout%d").c_str(), v, n));
      }
    }
  }
  return names;
}

// The last name is the music, which has no recipe; MakeDemoSounds picks it out and writes it as a
// MIDI file.
std::vector<std::string> DemoAmbientSoundNames() {
  return {"ambient creek", "ambient birds", "ambient crowd", "ambient wind", kDemoMusicName};
}

DemoWave MakeDemoWave(const std::string& name) {
  DemoWave wave;
  wave.name = name;
  wave.rate = kRate;
  const auto& recipes = Recipes();
  const auto it = recipes.find(name);
  if (it == recipes.end()) return wave;
  // Seeding directly before the recipe makes the result independent of the sounds made earlier. It
  // also restarts the shared generator for whatever code draws from it next.
  RandomSeed(SeedOf(name));
  wave.samples = ToPcm(it->second());
  return wave;
}

std::vector<uint8_t> MakeDemoMusic() {
  // 96 beats a minute in 4/4, D major: D, B minor, G, A, four bars each, twice; the second pass
  // lifts the tune an octave on its last phrase. Division 192.
  constexpr uint32_t kDivision = 192;
  // A bar is 768 ticks, so the 32 bars come to 24,576 ticks, or 80 seconds at this tempo.
  constexpr uint32_t kBar = 4 * kDivision;
  constexpr int kBars = 32;
  const int roots[4] = {50, 47, 43, 45};           // D3, B2, G2, A2
  const bool minor[4] = {false, true, false, false};
  TrackWriter tempo, lead, bass, pads, drums;
  tempo.Add(0, {0xFF, 0x03, 5, 't', 'e', 'm', 'p', 'o'});
  tempo.Add(0, {0xFF, 0x58, 4, 4, 2, 24, 8});
  tempo.Add(0, {0xFF, 0x51, 3, 0x09, 0x89, 0x68});  // 625,000 us a quarter
  lead.Add(0, {0xC0, 73});   // flute
  lead.Add(0, {0xB0, 7, 100});
  bass.Add(0, {0xC1, 33});   // fingered bass
  bass.Add(0, {0xB1, 7, 110});
  pads.Add(0, {0xC2, 48});   // strings
  pads.Add(0, {0xB2, 7, 70});
  drums.Add(0, {0xB9, 7, 90});
  // The tune: scale steps of D major over each chord, one phrase per bar.
  const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
  const int phrases[4][8] = {{0, 2, 4, 2, 5, 4, 2, 1},
                             {4, 4, 5, 4, 2, 1, 0, -1},
                             {2, 4, 7, 6, 5, 4, 5, 2},
                             {1, 2, 4, 1, 0, -1, 0, 0}};
  for (int bar = 0; bar < kBars; ++bar) {
    const uint32_t at = static_cast<uint32_t>(bar) * kBar;
    const int chord = (bar / 4) % 4;
    const int root = roots[chord];
    // Bass: root and fifth on the beats.
    for (int beat = 0; beat < 4; ++beat) {
      // The four beats play root, root, fifth and octave: for the D chord keys 38, 38, 45 and 50.
      const int key = root - 12 + (beat == 2 ? 7 : 0) + (beat == 3 ? 12 : 0);
      bass.Note(at + static_cast<uint32_t>(beat) * kDivision, kDivision * 7 / 8, 1, key, 96);
    }
    // Pads: the chord held through the bar.
    const int third = minor[chord] ? 3 : 4;
    // Each chord is released 8 ticks before the bar ends, so that it is struck afresh in the next
    // one.
    for (int step : {0, third, 7}) pads.Note(at, kBar - 8, 2, root + 12 + step, 60);
    // Lead: eighth notes of the phrase for this bar.
    const int* phrase = phrases[bar % 4];
    const int lift = (bar >= 28) ? 12 : 0;
    for (int e = 0; e < 8; ++e) {
      // The phrase is rotated by one step for each eight bars gone by, so the sections do not
      // start alike. The chord's offset moves it along the scale: 5 steps for B minor, 3 for G, 4
      // for A.
      const int degree = phrase[(e + bar / 8) % 8] + (chord == 1 ? 5 : chord == 2 ? 3 : chord == 3 ? 4 : 0);
      // Integer division rounds towards zero, so negative degrees need their own case; it holds
      // down to -7, and the lowest used is -1. That degree becomes scale step 6 an octave down: 74
      // + 11 - 12 = 73. Degree 12 becomes step 5 an octave up: 74 + 9 + 12 = 95.
      const int octave = degree < 0 ? -1 : degree / 7;
      const int key = 74 + scale[((degree % 7) + 7) % 7] + 12 * octave + lift;
      if (e == 3) continue;  // a rest that lets the phrase breathe
      // The last note lasts a full quarter and so sounds 96 ticks into the next bar; the others
      // stop 6 ticks short of their eighth to stay apart.
      const uint32_t length = e == 7 ? kDivision : kDivision / 2 - 6;
      lead.Note(at + static_cast<uint32_t>(e) * kDivision / 2, length, 0, key, 80 + (e == 0 ? 20 : 0));
    }
    // Drums: kick, snare, closed hats; a crash at the top of each eight-bar section.
    for (int e = 0; e < 8; ++e) {
      const uint32_t t = at + static_cast<uint32_t>(e) * kDivision / 2;
      drums.Note(t, 24, 9, 42, e % 2 == 0 ? 70 : 45);
      // Every second bar has an extra kick on the offbeat after the third beat.
      if (e == 0 || e == 4 || (e == 5 && bar % 2 == 1)) drums.Note(t, 24, 9, 36, 100);
      if (e == 2 || e == 6) drums.Note(t, 24, 9, 38, 90);
    }
    if (bar % 8 == 0) drums.Note(at, 96, 9, 49, 80);
  }
  const uint32_t end = static_cast<uint32_t>(kBars) * kBar;
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
  PutBe(file, 6, 4);
  PutBe(file, 1, 2);  // format 1
  // The number of tracks, which must match the list in the loop below. The tempo track comes
  // first, where a format 1 file keeps its tempo.
  PutBe(file, 5, 2);
  PutBe(file, kDivision, 2);
  for (TrackWriter* t : {&tempo, &lead, &bass, &pads, &drums}) {
    const std::vector<uint8_t> body = t->Body(end);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // The length goes before the data, so the body has to be complete before its header can be
    // written.
    PutBe(file, static_cast<uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
  }
  return file;
}

// The same path serves as the placeholder's file name and, through HostPath, as the place the wave
// is written, so the two cannot drift apart.
std::string DemoSoundFile(const std::string& name, const char* extension) {
  return "library\\sounds\\" + name + "." + extension;
}

int AddDemoMenuSounds(Model3D& box) { return AddEmbedded(box, {"Over", "Pick"}); }

int AddDemoHighScoreSounds(Model3D& box) { return AddEmbedded(box, {"clap", "click"}); }

// Works box by box: writes each sound's file, adds its placeholder, then saves the finished box
// and adds it to the archive. The first failure returns 0 and leaves the files already written in
// place.
int MakeDemoSounds(DemoContext& context) {
  // Each box holds placeholders for the files; binding the world to the devices loads them.
  struct BoxPlan {
    const char* box;
    std::vector<std::string> names;
  };
  const BoxPlan plans[] = {{"sounds.box", DemoRaceSoundNames()},
                           {"ambient sounds.box", DemoAmbientSoundNames()}};
  for (const BoxPlan& plan : plans) {
    Model3D box;
    int made = 0;
    for (const std::string& name : plan.names) {
      const bool music = name == kDemoMusicName;
      const std::string file = DemoSoundFile(name, music ? "mid" : "wav");
      if (music) {
        if (!context.WriteBytes(file, MakeDemoMusic())) return 0;
      } else {
        // The wave exists only to be saved and is freed at the end of this block; the box never
        // holds its samples.
        std::unique_ptr<WaveSound> wave(NewWaveSound(MakeDemoWave(name)));
        const std::string host = context.HostPath(file);
        // The order of the tests matters: a null wave or an empty path must be caught before Save
        // is called. Save reports success with 0.
        if (!wave || host.empty() || wave->Save(host.c_str()) != 0) {
          context.Error("the sound \"" + file + "\" cannot be written");
          return 0;
        }
      }
      Sound* placeholder = new (std::nothrow) Sound();
      if (placeholder == nullptr) return 0;
      placeholder->name.Assign(name.c_str());
      placeholder->fileName.Assign(file.c_str());
      if (box.InsertSound(placeholder, -1) < 0) {
        delete placeholder;
        return 0;
      }
      if (++made % 40 == 0) context.Progress(std::string("sounds: ") + plan.box + " " + std::to_string(made) + "/" + std::to_string(plan.names.size()));
    }
    // The box is saved only once all its placeholders are in, and it goes into the archive only if
    // saving worked.
    if (!context.WriteModel(std::string("library\\") + plan.box, box) ||
        !context.AddToArchive(plan.box, LibraryEntry::kKindModel, box)) {
      return 0;
    }
    context.Progress(std::string("sounds: ") + plan.box);
  }
  return 1;
}
