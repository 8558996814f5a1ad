// MIDIDevice: the sound device on the platform's MIDI stream: two 1,024-byte buffers of converted
// events kept queued, refilled from the stream's callback, and a thread of its own that ends,
// rewinds and restarts the music outside the callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "audio_net/sound_device.h"
#include "platform/midi_stream.h"

class MIDISound;
struct PlatformWindow;

// One of the device's two stream buffers.
struct MIDIBuffer {
  MidiStreamBuffer header;  // data: the 1,024-byte block; user: this record
  uint32_t capacity = 0;
  uint32_t bytesUsed = 0;
  uint32_t startTime = 0;   // lastTime when the first event went in
  int overflow = 0;
};

class MIDIDevice : public SoundDevice {
public:
  // state values.
  static constexpr int32_t kPlaying = 0;
  static constexpr int32_t kStopping = 100;
  static constexpr int32_t kStopped = 200;
  static constexpr int32_t kEndReached = 300;

  static constexpr int32_t kBufferCount = 2;
  static constexpr int32_t kMIDIMapper = -1;
  static constexpr int32_t kDefaultTempoPercent = 100;
  // Longest wait for the stream to hand its buffers back.
  static constexpr int kStopWaitMilliseconds = 2000;
  // ticksPerBuffer = division x this / tempo.
  static constexpr uint32_t kTicksPerBufferScale = 60000;
  // Full output volume of one channel.
  static constexpr uint32_t kFullChannelVolume = 0xFFFF;

  MIDIDevice();
  ~MIDIDevice() override;  // as Close

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Placeholders of the exact class Sound whose file has the extension "mid" or "MIDISound"
  // become MIDISounds on this device, loaded from their files.
  void BindModel(Model3D* model) override;
  Sound* NewSound() override;  // a MIDISound on this device
  int SetVolume(float newVolume) override;
  int SetPan(float newPan) override;
  int Open() override;
  int Close() override;

  void SetWindow(PlatformWindow* newWindow) { window = newWindow; }
  // Converts the first two buffers of the sound and queues them (the stream stays paused).
  int Play(MIDISound* sound);
  // Starts the queued music: 0, or -3.
  int Restart();
  int Stop();
  // Stops and closes the stream.
  int Shutdown();
  // The stream's callback.
  void OnStreamMessage(int message, MidiStreamBuffer* buffer);
  static void StreamCallback(void* instance, int message, MidiStreamBuffer* buffer);

  // Left channel in the low 16 bits, right in the high 16, from the master volume and pan.
  uint32_t OutputVolume() const;
  // Waits until the device's own thread has handled every end it was told of (tests).
  void WaitForEndHandling();

  PlatformWindow* window;
  MidiStream* stream;
  int32_t open;
  MIDIBuffer buffers[kBufferCount];
  std::atomic<int32_t> currentBuffer;
  std::atomic<int32_t> emptyBuffers;
  std::atomic<int32_t> state;
  std::atomic<int32_t> playing;
  int32_t deviceId;
  std::atomic<uint32_t> ticksPerBuffer;
  int32_t tempoPercent;
  std::atomic<uint32_t> tempo;
  int32_t headersPrepared;
  std::atomic<MIDISound*> currentSound;

  // Guards the conversion state of the current sound and the buffers' counters; taken by the
  // callback, never held while calling the stream.
  std::mutex conversion;

private:
  // The end of the music, recorded by the callback with the conversion lock held.
  void RecordEnd();
  void EndThread();
  // What the callback may not do: stop, and rewind and restart a looping sound.
  void HandleEnd();
  int StopLocked();
  int PlayLocked(MIDISound* sound);

  // Serialises the main thread's and the end thread's use of the stream.
  std::recursive_mutex control;
  std::condition_variable stopped;  // on conversion: state became kStopped
  std::condition_variable endSignal;  // on conversion: an end to handle, or quit
  bool endPending;
  bool endBusy;
  bool quit;
  std::thread endThread;
};
