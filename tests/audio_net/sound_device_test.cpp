// Tests of SoundDevice, 3-D positioning of sounds against the listener, the platform device and
// the device registry's acquire and release codes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio_net/platform_sound_device.h"
#include "audio_net/sound.h"
#include "audio_net/sound_device.h"
#include "audio_net/sound_device_registry.h"
#include "core/list.h"
#include "core/matrix.h"
#include "platform/memory/memory_midi_stream.h"
#include "platform/memory/memory_wave_output.h"
#include "platform/midi_stream.h"
#include "platform/wave_output.h"

namespace {

// A sound that records the pan and volume it is given and plays by flags.
class ProbeSound : public Sound {
public:
  explicit ProbeSound(SoundDevice* device) : Sound(device) {}
  // Positioning a sound reports its pan through this call, so pans.size() counts how often the
  // sound was positioned and pans.back() is the newest result.
  int SetPan(float p) override {
    pans.push_back(p);
    pan = p;
    return 0;
  }
  // Only logs the value and leaves the volume member alone, so a volume that a test stored by hand
  // is still there when positioning hands it back.
  int SetVolume(float v) override {
    volumes.push_back(v);
    return 0;
  }
  // The listener update keeps only sounds that count as playing, and this flag is all it takes; no
  // output is involved.
  int Play() override {
    flags |= kPlaying;
    return 0;
  }
  int Stop() override {
    ++stops;
    flags &= ~kPlaying;
    return 0;
  }
  std::vector<float> pans;
  std::vector<float> volumes;
  int stops = 0;
};

// A window handle for the device to open on; the memory output only remembers it.
int windowToken = 0;
// The address of a real int gives a distinct non-null handle. It may be passed on and compared,
// but not used as a window.
PlatformWindow* const kWindow = reinterpret_cast<PlatformWindow*>(&windowToken);

// ---- SoundDevice ----

TEST(SoundDevice, StartsWithItsDescribedValues) {
  SoundDevice device;
  EXPECT_EQ(device.pan, 0.0f);
  EXPECT_EQ(device.volume, 1.0f);
  EXPECT_EQ(device.panScale, 0.1f);
  EXPECT_EQ(device.listenerMatrix.kind, 0);
  // The identity matrix lets a test position sounds without calling SetListener first: world
  // coordinates then serve directly as listener coordinates.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(device.listenerMatrix.m[r][c], r == c ? 1.0f : 0.0f);
  }
  EXPECT_EQ(device.active3D.Count(), 0);
  EXPECT_EQ(device.Count(), 0);
  EXPECT_STREQ(SoundDevice::ClassRecord()->name, "SoundDevice");
  EXPECT_EQ(SoundDevice::ClassRecord()->parent, SoundList::ClassRecord());
  // Create hands ownership to the caller, who deletes the object through the Type base.
  Type* made = SoundDevice::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  delete made;
}

TEST(SoundDevice, BaseOperations) {
  SoundDevice device;
  // -10 is the answer for an operation the base class leaves to its subclasses. BindModel has no
  // result to check, so it only has to accept null.
  EXPECT_EQ(device.SetVolume(0.5f), -10);
  EXPECT_EQ(device.SetPan(0.5f), -10);
  EXPECT_EQ(device.Open(), -10);
  EXPECT_EQ(device.Close(), -10);
  device.BindModel(nullptr);
  Sound* s = device.NewSound();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetType(), Sound::ClassRecord());
  EXPECT_EQ(s->device, &device);
  EXPECT_EQ(device.Count(), 0);  // made, not kept
  delete s;
}

TEST(SoundDevice, SetActive3DKeepsEachSoundOnce) {
  SoundDevice device;
  // The device is declared before the sounds so that it is destroyed after them. A dying sound
  // takes itself off its device's active list, which must still exist then.
  Sound a(&device), b(&device);
  device.SetActive3D(&a, 1);
  // Switching on a sound that is already listed adds no second entry, so one switch-off is enough
  // to remove it.
  device.SetActive3D(&a, 1);
  device.SetActive3D(&b, 1);
  EXPECT_EQ(device.active3D.Count(), 2);
  device.SetActive3D(&a, 0);
  // Switching off a sound that is no longer listed is harmless and leaves b in place.
  device.SetActive3D(&a, 0);
  EXPECT_EQ(device.active3D.Count(), 1);
  EXPECT_EQ(device.active3D.At(0), &b);
  device.SetActive3D(&b, 0);
  EXPECT_EQ(device.active3D.Count(), 0);
}

// With the listener at the origin looking along its axes, listener space is world space.
TEST(SoundDevice, PositionGivesPanAndAttenuation) {
  // Inputs are p, volume and referenceGain; pan and attenuation are expected. With D the squared
  // distance, pan is 0.1 * x / sqrt(D) and attenuation is referenceGain / (0.0005 * D + 1). For
  // (3, 4, 0), D is 25, so pan is 0.1 * 3 / 5 = 0.06 and attenuation is 1 / 1.0125. At distance
  // zero the pan is 0, with no division.
  struct Case {
    const char* what;
    Vec p;
    float volume;
    float referenceGain;
    float pan;
    // The rows fit a cut-off where volume times gain falls below one half. At 44.7 units the gain
    // is about 0.5002 and is kept; at 44.8 it is about 0.4991 and becomes 0. Volume 0.4 is
    // silenced even at the listener, while volume 0.6 yields 1.0, so the volume decides audibility
    // but is not multiplied into the attenuation.
    float attenuation;
  } cases[] = {
      {"at the listener", Vec(0, 0, 0), 1.0f, 1.0f, 0.0f, 1.0f},
      {"at the listener, reference gain", Vec(0, 0, 0), 1.0f, 0.8f, 0.0f, 0.8f},
      {"ten to the right", Vec(10, 0, 0), 1.0f, 1.0f, 0.1f, 1.0f / 1.05f},
      {"ten to the left", Vec(-10, 0, 0), 1.0f, 1.0f, -0.1f, 1.0f / 1.05f},
      {"ten ahead", Vec(0, 10, 0), 1.0f, 1.0f, 0.0f, 1.0f / 1.05f},
      {"diagonal", Vec(3, 4, 0), 1.0f, 1.0f, 0.1f * 3.0f / 5.0f, 1.0f / (0.0005f * 25.0f + 1.0f)},
      {"just inside the audible range", Vec(0, 44.7f, 0), 1.0f, 1.0f, 0.0f,
       1.0f / (0.0005f * 44.7f * 44.7f + 1.0f)},
      {"just beyond it", Vec(0, 44.8f, 0), 1.0f, 1.0f, 0.0f, 0.0f},
      {"far above", Vec(0, 0, 1000), 1.0f, 1.0f, 0.0f, 0.0f},
      {"quiet sound silenced", Vec(0, 0, 0), 0.4f, 1.0f, 0.0f, 0.0f},
      {"louder sound plays", Vec(0, 0, 0), 0.6f, 1.0f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundDevice device;
    ProbeSound s(&device);
    // Volume and gain must be set before SetPosition3D, because the attenuation is worked out
    // during that call.
    s.volume = c.volume;
    s.referenceGain = c.referenceGain;
    EXPECT_EQ(s.SetPosition3D(c.p), 0);
    // The whole flag word is compared: positioning marks the sound as positioned and does not mark
    // it as playing.
    EXPECT_EQ(s.flags, Sound::kPositioned3D);
    EXPECT_EQ(device.active3D.IndexOf(&s), 0);
    EXPECT_EQ(s.position.x, c.p.x);
    EXPECT_EQ(s.position.y, c.p.y);
    EXPECT_EQ(s.position.z, c.p.z);
    ASSERT_EQ(s.pans.size(), 1u);
    EXPECT_FLOAT_EQ(s.pans[0], c.pan);
    EXPECT_FLOAT_EQ(s.attenuation, c.attenuation);
    // The playable sound is handed its own stored volume again.
    ASSERT_EQ(s.volumes.size(), 1u);
    EXPECT_EQ(s.volumes[0], c.volume);
  }
}

TEST(SoundDevice, TenUnitsToTheRightIsExact) {
  SoundDevice device;
  ProbeSound s(&device);
  s.SetPosition3D(Vec(10, 0, 0));
  // Compared exactly, unlike the table above: 0.1 * 10 / 10 and 1 / (0.0005 * 100 + 1) must come
  // out without a rounding difference.
  EXPECT_EQ(s.pans[0], 0.1f);
  EXPECT_EQ(s.attenuation, 1.0f / 1.05f);
}

TEST(SoundDevice, SilencedBeyondAboutFortyFourPointSevenUnits) {
  SoundDevice device;
  ProbeSound s(&device);
  // rolloff x D + 1 = 2 at D = 2000: sqrt(2000) = 44.72.
  s.SetPosition3D(Vec(0, 44.72f, 0));
  // 44.72 squared is 1999.88, which gives a gain just above 0.5. The next step, 44.73 squared, is
  // 2000.77 and falls just below it.
  EXPECT_GT(s.attenuation, 0.49f);
  s.SetPosition3D(Vec(0, 44.73f, 0));
  EXPECT_EQ(s.attenuation, 0.0f);
  // Coming back makes it audible again.
  s.SetPosition3D(Vec(0, 20, 0));
  // D is 400 here, so the divisor is 0.0005 * 400 + 1 = 1.2. The result depends on the new
  // position alone; the earlier silence leaves no trace.
  EXPECT_FLOAT_EQ(s.attenuation, 1.0f / 1.2f);
  // Four positionings of one sound still make a single entry.
  EXPECT_EQ(device.active3D.Count(), 1);
}

TEST(SoundDevice, WithoutDevicePositioningChangesNothing) {
  ProbeSound s(nullptr);
  // The missing device is noticed before anything is stored, so flags, position and attenuation
  // keep their starting values and neither setter is called.
  EXPECT_EQ(s.SetPosition3D(Vec(10, 0, 0)), -10);
  EXPECT_EQ(s.flags, 0u);
  EXPECT_EQ(s.position.x, 0.0f);
  EXPECT_EQ(s.attenuation, 1.0f);
  EXPECT_TRUE(s.pans.empty());
  EXPECT_TRUE(s.volumes.empty());
  EXPECT_EQ(s.SetAttenuation(0.5f, 9.0f, 0.01f), -10);
}

TEST(SoundDevice, SetAttenuationStoresAndRepositions) {
  SoundDevice device;
  ProbeSound s(&device);
  s.SetPosition3D(Vec(10, 0, 0));
  // The new gain and rolloff take effect at once at the stored position: D is 100, so the result
  // is 2 / (0.01 * 100 + 1) = 1. The second pan entry below shows the repositioning. The middle
  // argument, 123, shows up in none of the checked values.
  EXPECT_EQ(s.SetAttenuation(2.0f, 123.0f, 0.01f), 0);
  EXPECT_EQ(s.referenceGain, 2.0f);
  EXPECT_EQ(s.rolloff, 0.01f);
  EXPECT_FLOAT_EQ(s.attenuation, 2.0f / (0.01f * 100.0f + 1.0f));
  EXPECT_EQ(s.pans.size(), 2u);
  EXPECT_EQ(device.active3D.Count(), 1);
}

// The listener's own transform takes a point given in listener space to the world; positioning
// a sound there must give the pan and attenuation of the listener-space point.
TEST(SoundDevice, ListenerTransformIsUndone) {
  const Vec angles[] = {Vec(0, 0, 0), Vec(0, 0, 90), Vec(30, -45, 120), Vec(-170, 10, 5)};
  const Vec positions[] = {Vec(0, 0, 0), Vec(100, -20, 5), Vec(-3000, 250, 40)};
  // The distances are 10, 10, 12 and 13 units, all well inside the audible range, so no case is
  // cut to zero, and none is zero, so the division by the distance below is defined.
  const Vec local[] = {Vec(10, 0, 0), Vec(-6, 8, 0), Vec(0, 0, 12), Vec(3, -4, 12)};
  for (const Vec& a : angles) {
    for (const Vec& p : positions) {
      for (const Vec& l : local) {
        SoundDevice device;
        device.SetListener(p, a);
        EXPECT_EQ(device.listenerPosition.x, p.x);
        EXPECT_EQ(device.listenerAngles.z, a.z);
        // Built from the same angles and position as SetListener was given. The scale of 1 keeps
        // distances unchanged, so the expected values can be worked out from the local point.
        Matrix listener(a, p, Vec(1, 1, 1));
        Vec world;
        listener.TransformPoint(l, world);
        ProbeSound s(&device);
        s.SetPosition3D(world);
        const float d2 = l.x * l.x + l.y * l.y + l.z * l.z;
        // Rounding error in float grows with the size of the world coordinates, so the tolerance
        // grows too. At (-3000, 250, 40) the scale is 3290 and the tolerance about 0.0066; at the
        // origin the lower limit of 1 keeps it from becoming zero.
        const float scale = std::max(1.0f, std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z));
        EXPECT_NEAR(s.pans.back(), 0.1f * l.x / std::sqrt(d2), 2e-6f * scale);
        EXPECT_NEAR(s.attenuation, 1.0f / (0.0005f * d2 + 1.0f), 2e-6f * scale);
      }
    }
  }
}

TEST(SoundDevice, ListenerUpdateDropsStoppedSoundsUntilPositionedAgain) {
  SoundDevice device;
  ProbeSound a(&device), b(&device), c(&device);
  // Only a and c are set playing. Positioning puts b on the active list all the same; it is the
  // listener update that sorts out stopped sounds.
  a.Play();
  c.Play();
  a.SetPosition3D(Vec(10, 0, 0));
  b.SetPosition3D(Vec(0, 10, 0));
  c.SetPosition3D(Vec(-10, 0, 0));
  ASSERT_EQ(device.active3D.Count(), 3);

  // b is not playing: it leaves; the others follow the listener, now 10 units further right.
  device.SetListener(Vec(10, 0, 0), Vec(0, 0, 0));
  ASSERT_EQ(device.active3D.Count(), 2);
  EXPECT_EQ(device.active3D.At(0), &a);
  EXPECT_EQ(device.active3D.At(1), &c);
  // The sound and the listener are both at x = 10, so the distance is zero and the pan must be 0.
  EXPECT_EQ(a.pans.back(), 0.0f);  // at the listener now
  EXPECT_EQ(a.attenuation, 1.0f);
  EXPECT_FLOAT_EQ(c.pans.back(), -0.1f);
  // Seen from x = 10, c lies 20 units to the left: D is 400 and the divisor 1.2. The pan stays at
  // -0.1 because it depends on direction, not distance.
  EXPECT_FLOAT_EQ(c.attenuation, 1.0f / 1.2f);
  EXPECT_EQ(b.pans.size(), 1u);  // not positioned again
  // Leaving the active list does not clear the flag, so kPositioned3D alone does not tell whether
  // a sound is listed.
  EXPECT_EQ(b.flags & Sound::kPositioned3D, Sound::kPositioned3D);

  // Two neighbours stopping at once are both dropped (the walk stays on the index).
  a.Stop();
  c.Stop();
  device.SetListener(Vec(0, 0, 0), Vec(0, 0, 0));
  EXPECT_EQ(device.active3D.Count(), 0);

  // Positioning puts b back on the list although it is still not playing.
  b.SetPosition3D(Vec(0, 10, 0));
  EXPECT_EQ(device.active3D.Count(), 1);
  EXPECT_EQ(device.active3D.At(0), &b);
}

TEST(SoundDevice, SoundsLeaveTheActiveListWhenDeleted) {
  SoundDevice device;
  ProbeSound* a = new ProbeSound(&device);
  ProbeSound* b = new ProbeSound(&device);
  a->SetPosition3D(Vec(1, 0, 0));
  b->SetPosition3D(Vec(2, 0, 0));
  // The destructor takes the sound off the device's active list; otherwise the next listener
  // update would walk over a dangling pointer.
  delete a;
  ASSERT_EQ(device.active3D.Count(), 1);
  EXPECT_EQ(device.active3D.At(0), b);
  // A duplicate kept as a child, positioned too, leaves with its parent.
  ProbeSound* voice = new ProbeSound(&device);
  voice->SetPosition3D(Vec(3, 0, 0));
  // Appending makes the parent the owner, so deleting b deletes the voice as well, and both must
  // leave the active list.
  b->children.Append(voice);
  delete b;
  EXPECT_EQ(device.active3D.Count(), 0);
}

TEST(SoundDevice, OwnSoundsGoWithTheDevice) {
  SoundDevice* device = new SoundDevice();
  ProbeSound* s = new ProbeSound(device);
  device->Append(s);
  s->SetPosition3D(Vec(5, 0, 0));
  device->Append(device->NewSound());
  // The device owns s and also lists it in active3D. A dying sound takes itself off active3D, so
  // the owned sounds have to be deleted while that member is still alive.
  delete device;  // the sanitizers and the leak checker watch the order
}

TEST(SoundDevice, SetSoundListenerNeedsADevice) {
  EXPECT_EQ(SetSoundListener(nullptr, Vec(1, 2, 3), Vec(0, 0, 0)), -9);
  SoundDevice device;
  ProbeSound s(&device);
  // The sound must be playing, or the listener update would drop it without reporting a new pan.
  s.Play();
  s.SetPosition3D(Vec(10, 0, 0));
  EXPECT_EQ(SetSoundListener(&device, Vec(0, 0, 0), Vec(0, 0, 180)), 0);
  EXPECT_EQ(device.listenerAngles.z, 180.0f);
  // A tolerance is used because a half turn computed in float need not give exactly -1 and 0.
  EXPECT_NEAR(s.pans.back(), -0.1f, 1e-6f);  // turned round: the sound is on the left
}

// ---- PlatformSoundDevice ----

class WithMemoryOutput : public ::testing::Test {
protected:
  void SetUp() override {
    SetWaveOutput(&output);
    SetMidiStreamService(&sink);
  }
  void TearDown() override {
    // Nothing a test acquired may outlive the output it was opened on.
    while (soundDeviceRegistry.Count() > 0) {
      // Each release takes the device out of the registry, so the next one moves to index 0 and
      // the loop ends. ReleaseWaveDevice also releases MIDI devices, so one function clears both
      // slots.
      ReleaseWaveDevice(static_cast<SoundDevice*>(soundDeviceRegistry.At(0)));
    }
    // The outputs are members of the fixture and are about to be destroyed, so the global services
    // must stop pointing at them.
    SetWaveOutput(nullptr);
    SetMidiStreamService(nullptr);
  }

  // Counts events since the last ClearEvents, not outputs that are open now; OpenOutputs answers
  // that.
  int Count(WaveEventKind kind) const {
    int n = 0;
    for (const WaveEvent& e : output.Events()) n += e.kind == kind ? 1 : 0;
    return n;
  }
  // Opens and closes of the output the slot's device uses.
  int Opens(bool midi) {
    if (!midi) return Count(WaveEventKind::Open);
    int n = 0;
    for (const MidiCall& c : sink.Calls()) n += c.kind == MidiCallKind::Open ? 1 : 0;
    return n;
  }
  int Closes(bool midi) {
    if (!midi) return Count(WaveEventKind::Close);
    int n = 0;
    for (const MidiCall& c : sink.Calls()) n += c.kind == MidiCallKind::Close ? 1 : 0;
    return n;
  }
  void ClearEvents() {
    output.ClearEvents();
    sink.Clear();
  }
  void RefuseOpen(bool on) {
    output.RefuseOpen(on);
    sink.RefuseOpen(on);
  }

  MemoryWaveOutput output;
  MemoryMidiStream sink;
};

TEST_F(WithMemoryOutput, PlatformDeviceOpensAndClosesTheOutput) {
  PlatformSoundDevice device;
  EXPECT_STREQ(PlatformSoundDevice::ClassRecord()->name, "PlatformSoundDevice");
  EXPECT_EQ(PlatformSoundDevice::ClassRecord()->parent, SoundDevice::ClassRecord());
  // A missing window and an output that refuses to open give the same code, -8, and neither stops
  // a later Open from succeeding.
  EXPECT_EQ(device.Open(), -8);  // no window
  device.SetWindow(kWindow);
  output.RefuseOpen(true);
  EXPECT_EQ(device.Open(), -8);
  output.RefuseOpen(false);
  EXPECT_EQ(device.Open(), 0);
  // Opening an open device succeeds without reaching the output again, which is why only one Open
  // event is counted below.
  EXPECT_EQ(device.Open(), 0);
  EXPECT_EQ(device.IsOpen(), 1);
  EXPECT_EQ(output.OpenOutputs(), 1);
  EXPECT_EQ(output.LastWindow(), kWindow);
  EXPECT_EQ(Count(WaveEventKind::Open), 1);

  ProbeSound* s = new ProbeSound(&device);
  s->Play();
  s->SetPosition3D(Vec(1, 0, 0));
  // This sound is both owned and on the active list, so Close has to clear it from both.
  device.Append(s);
  device.Append(device.NewSound());
  EXPECT_EQ(device.Close(), 0);
  EXPECT_EQ(device.Count(), 0);
  EXPECT_EQ(device.active3D.Count(), 0);
  EXPECT_EQ(output.OpenOutputs(), 0);
  EXPECT_EQ(device.IsOpen(), 0);
  // Closing a closed device also succeeds, and the event count of 1 shows that the output is not
  // closed twice.
  EXPECT_EQ(device.Close(), 0);
  EXPECT_EQ(Count(WaveEventKind::Close), 1);
}

TEST_F(WithMemoryOutput, PlatformDeviceStopsItsSoundsWhenClosing) {
  PlatformSoundDevice device;
  device.SetWindow(kWindow);
  ASSERT_EQ(device.Open(), 0);
  struct Watch : ProbeSound {
    Watch(SoundDevice* d, int* stops) : ProbeSound(d), counter(stops) {}
    // Close deletes the sound, so its stop count is copied out to a variable that outlives it.
    ~Watch() override { *counter = stops; }
    int* counter;
  };
  // Starting at -1 separates a sound that was never destroyed from one destroyed without being
  // stopped, which would give 0.
  int stops = -1;
  device.Append(new Watch(&device, &stops));
  device.Close();
  // One stop is expected although the sound was never set playing: Close stops its sounds without
  // regard to that.
  EXPECT_EQ(stops, 1);
}

TEST_F(WithMemoryOutput, PlatformDeviceClosesWhenDeleted) {
  PlatformSoundDevice* device = new PlatformSoundDevice();
  device->SetWindow(kWindow);
  ASSERT_EQ(device->Open(), 0);
  device->Append(device->NewSound());
  // The destructor has to close the output by itself, since no Close call came before.
  delete device;
  EXPECT_EQ(output.OpenOutputs(), 0);
}

// ---- Registry ----

using AcquireFn = int (*)(PlatformWindow*, SoundDevice**);
using CurrentFn = SoundDevice* (*)();
using ReleaseFn = int (*)(SoundDevice*);
// Describes one of the two places a shared device is kept, so that the same checks run against
// both sets of functions.
struct Slot {
  const char* what;
  AcquireFn acquire;
  CurrentFn current;
  ReleaseFn release;
  bool midi;  // opens on the MIDI stream rather than the wave output
};
const Slot kSlots[] = {
    {"wave", AcquireWaveDevice, CurrentWaveDevice, ReleaseWaveDevice, false},
    {"MIDI", AcquireMIDIDevice, CurrentMIDIDevice, ReleaseMIDIDevice, true},
};

TEST_F(WithMemoryOutput, AcquireMakesOneOpenDeviceAndKeepsIt) {
  for (const Slot& slot : kSlots) {
    SCOPED_TRACE(slot.what);
    ClearEvents();
    // With nowhere to put the result the call fails with -9 and leaves the slot empty.
    EXPECT_EQ(slot.acquire(kWindow, nullptr), -9);
    EXPECT_EQ(slot.current(), nullptr);

    SoundDevice* first = nullptr;
    ASSERT_EQ(slot.acquire(kWindow, &first), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(slot.current(), first);
    // A newly kept device goes to the end of the registry.
    EXPECT_EQ(soundDeviceRegistry.IndexOf(first), soundDeviceRegistry.Count() - 1);
    EXPECT_EQ(Opens(slot.midi), 1);

    // Twice gives the same device without opening it again.
    SoundDevice* second = nullptr;
    ASSERT_EQ(slot.acquire(kWindow, &second), 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Opens(slot.midi), 1);

    EXPECT_EQ(slot.release(first), 0);
    EXPECT_EQ(slot.current(), nullptr);
    // The release has deleted the device, so first is dangling here and serves only as an address
    // to look up.
    EXPECT_EQ(soundDeviceRegistry.IndexOf(first), -1);
    EXPECT_EQ(Closes(slot.midi), 1);  // the destructor closed it
  }
  // Each slot has its own device.
  SoundDevice* wave = nullptr;
  SoundDevice* midi = nullptr;
  ASSERT_EQ(AcquireWaveDevice(kWindow, &wave), 0);
  ASSERT_EQ(AcquireMIDIDevice(kWindow, &midi), 0);
  EXPECT_NE(wave, midi);
  EXPECT_EQ(CurrentWaveDevice(), wave);
  EXPECT_EQ(CurrentMIDIDevice(), midi);
}

TEST_F(WithMemoryOutput, DeviceThatDoesNotOpenIsNotKept) {
  for (const Slot& slot : kSlots) {
    SCOPED_TRACE(slot.what);
    // The MIDI round starts with the wave device from the round before still registered, so the
    // count is compared with its earlier value and not with zero.
    const int32_t before = soundDeviceRegistry.Count();
    SoundDevice* out = nullptr;
    RefuseOpen(true);
    EXPECT_EQ(slot.acquire(kWindow, &out), -14);
    RefuseOpen(false);
    // The wave output plays for a window; the MIDI stream needs none.
    if (!slot.midi) {
      EXPECT_EQ(slot.acquire(nullptr, &out), -14);
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(slot.current(), nullptr);
    EXPECT_EQ(soundDeviceRegistry.Count(), before);
    // A later start-up can still have one.
    EXPECT_EQ(slot.acquire(kWindow, &out), 0);
    EXPECT_NE(out, nullptr);
  }
}

TEST_F(WithMemoryOutput, RegistryThatCannotTakeTheDeviceGivesNoMemory) {
  for (const Slot& slot : kSlots) {
    SCOPED_TRACE(slot.what);
    // Use up every pooled node while no new one can be made.
    listNodeAllocFails = true;
    List hog;
    Sound dummy;
    // AppendRef adds the same dummy again and again without owning it. The loop ends at the first
    // append that fails, when no free node is left.
    while (hog.AppendRef(&dummy) == 1) {
    }
    SoundDevice* out = nullptr;
    // The device can be made and opened, but the registry has no node to hold it, hence -11 and
    // not the -14 of a failed open.
    EXPECT_EQ(slot.acquire(kWindow, &out), -11);
    // The switch is global, so it must be turned off again before later rounds and tests need list
    // nodes.
    listNodeAllocFails = false;
    hog.Clear();
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(slot.current(), nullptr);
    // The device was deleted, which closed it.
    EXPECT_EQ(slot.midi ? sink.OpenStreams() : output.OpenOutputs(), 0);
  }
}

TEST_F(WithMemoryOutput, ReleaseRefusesWhatTheRegistryDoesNotHold) {
  for (const Slot& slot : kSlots) {
    SCOPED_TRACE(slot.what);
    EXPECT_EQ(slot.release(nullptr), -9);
    SoundDevice* stranger = new SoundDevice();
    // A device that was not acquired is refused with -9 and stays with its owner.
    EXPECT_EQ(slot.release(stranger), -9);
    delete stranger;  // still ours: not deleted by the release
    SoundDevice* device = nullptr;
    ASSERT_EQ(slot.acquire(kWindow, &device), 0);
    EXPECT_EQ(slot.release(device), 0);
    // The first release deleted the object, so the lookup must work from the pointer's value
    // without reading through it.
    EXPECT_EQ(slot.release(device), -9);  // already gone
  }
}

TEST_F(WithMemoryOutput, ReleasingADeviceByTheOtherFunctionForgetsIt) {
  SoundDevice* wave = nullptr;
  SoundDevice* midi = nullptr;
  ASSERT_EQ(AcquireWaveDevice(kWindow, &wave), 0);
  ASSERT_EQ(AcquireMIDIDevice(kWindow, &midi), 0);
  // A release clears the slot that holds the device, whichever function is called; otherwise
  // CurrentMIDIDevice would return a deleted device.
  EXPECT_EQ(ReleaseWaveDevice(midi), 0);
  EXPECT_EQ(CurrentMIDIDevice(), nullptr);
  EXPECT_EQ(CurrentWaveDevice(), wave);
  EXPECT_EQ(ReleaseMIDIDevice(wave), 0);
  EXPECT_EQ(CurrentWaveDevice(), nullptr);
  EXPECT_EQ(soundDeviceRegistry.Count(), 0);
}

TEST_F(WithMemoryOutput, ReleasedDeviceTakesItsSoundsAlong) {
  SoundDevice* device = nullptr;
  ASSERT_EQ(AcquireWaveDevice(kWindow, &device), 0);
  ProbeSound* s = new ProbeSound(device);
  s->Play();
  s->SetPosition3D(Vec(0, 5, 0));
  device->Append(s);
  device->Append(device->NewSound());
  EXPECT_EQ(ReleaseWaveDevice(device), 0);  // the leak checker watches the sounds
  SoundDevice* again = nullptr;
  ASSERT_EQ(AcquireWaveDevice(kWindow, &again), 0);
  EXPECT_EQ(again->Count(), 0);
  // The first device was closed on release, so the second acquire has to open the output again:
  // two opens in all.
  EXPECT_EQ(Count(WaveEventKind::Open), 2);
}

}  // namespace
