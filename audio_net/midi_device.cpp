// MIDIDevice: the sound device on the platform's MIDI stream: two 1,024-byte buffers of converted
// events kept queued, refilled from the stream's callback, and a thread of its own that ends,
// rewinds and restarts the music outside the callback.
#include "audio_net/midi_device.h"

#include <chrono>
#include <new>

#include "audio_net/midi_sound.h"
#include "audio_net/wave_sound.h"

// Plays one MIDISound at a time over the platform's stream. Play has the sound convert the first
// buffers and queues them, Restart sets the stream going, and a buffer the stream hands back is
// refilled and queued again until the sound has no more events. The state field tells the callback
// what a returned buffer means, and emptyBuffers counts those the stream does not hold. Once both
// are back after the end, EndThread stops the stream and restarts a looping sound or marks the
// sound ended. Where both locks are needed, control is taken before conversion.
CRF_REGISTER_TYPE(MIDIDevice, "MIDIDevice", DefaultFactory<MIDIDevice>, SoundDevice::ClassRecord());

using namespace midi;

MIDIDevice::MIDIDevice()
    : window(nullptr),
      stream(nullptr),
      open(0),
      currentBuffer(0),
      emptyBuffers(kBufferCount),
      state(kStopped),
      playing(0),
      deviceId(kMIDIMapper),
      ticksPerBuffer(0),
      tempoPercent(kDefaultTempoPercent),
      tempo(0),
      headersPrepared(0),
      currentSound(nullptr),
      endPending(false),
      endBusy(false),
      quit(false) {}

MIDIDevice::~MIDIDevice() { MIDIDevice::Close(); }

Sound* MIDIDevice::NewSound() { return new (std::nothrow) MIDISound(this); }

void MIDIDevice::StreamCallback(void* instance, int message, MidiStreamBuffer* buffer) {
  static_cast<MIDIDevice*>(instance)->OnStreamMessage(message, buffer);
}

int MIDIDevice::Open() {
  if (open) return 0;
  stream = MidiStreamOpen(&MIDIDevice::StreamCallback, this);
  if (stream == nullptr) return kOpenFailed;
  for (MIDIBuffer& b : buffers) {
    b.header.data = new (std::nothrow) uint8_t[kBufferBytes]();
    b.header.capacity = kBufferBytes;
    b.header.bytesUsed = 0;
    b.header.user = &b;
    b.capacity = kBufferBytes;
    b.bytesUsed = 0;
  }
  bool made = buffers[0].header.data != nullptr && buffers[1].header.data != nullptr;
  if (made) {
    quit = false;
    endPending = endBusy = false;
    try {
      // std::thread throws when no thread can be started; catching it here sends that case through
      // the same cleanup as a failed allocation.
      endThread = std::thread(&MIDIDevice::EndThread, this);
    } catch (...) {
      made = false;
    }
  }
  if (!made) {
    MidiStreamClose(stream);
    stream = nullptr;
    for (MIDIBuffer& b : buffers) {
      delete[] b.header.data;
      b.header.data = nullptr;
    }
    return kNoMemory;
  }
  state = kStopped;
  playing = 0;
  emptyBuffers = kBufferCount;
  open = 1;
  return 0;
}

int MIDIDevice::Close() {
  if (!open) return 0;
  // The end thread goes first: nothing restarts the music while it is shut down.
  {
    // quit is set under the lock EndThread waits with, so the change cannot fall between its test
    // of quit and its going to sleep, where the wake-up would be lost.
    std::lock_guard<std::mutex> hold(conversion);
    quit = true;
  }
  endSignal.notify_all();
  // The join comes before control is taken: HandleEnd needs control, so joining while holding it
  // could wait forever.
  if (endThread.joinable()) endThread.join();

  std::lock_guard<std::recursive_mutex> hold(control);
  Shutdown();
  int result = 0;
  // Closing joins the stream's scheduler: no callback runs once it returns.
  if (stream != nullptr && MidiStreamClose(stream) != MIDI_STREAM_OK) result = kDeviceError;
  stream = nullptr;
  headersPrepared = 0;
  for (MIDIBuffer& b : buffers) {
    delete[] b.header.data;
    b.header.data = nullptr;
  }
  currentSound = nullptr;
  open = 0;
  return result;
}

int MIDIDevice::Shutdown() {
  // Close already holds control when it calls this, which is why the mutex has to be recursive.
  std::lock_guard<std::recursive_mutex> hold(control);
  if (playing || state != kStopped) {
    StopLocked();
    if (state != kStopped) return kDeviceError;
  }
  if (currentSound.load() != nullptr && stream != nullptr) {
    headersPrepared = 0;
    MidiStreamClose(stream);
    // Closed once: Close must not close it again.
    stream = nullptr;
  }
  state = kStopped;
  return 0;
}

uint32_t MIDIDevice::OutputVolume() const {
  float v = volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
  float p = pan < -1.0f ? -1.0f : pan > 1.0f ? 1.0f : pan;
  // The side the pan leans away from is scaled down linearly.
  const float left = v * (p > 0.0f ? 1.0f - p : 1.0f);
  const float right = v * (p < 0.0f ? 1.0f + p : 1.0f);
  const auto channel = [](float x) {
    return static_cast<uint32_t>(x * static_cast<float>(kFullChannelVolume)) & kFullChannelVolume;
  };
  // Volume 1 with pan 0.5 gives left 0.5 and right 1, so 0x7FFF in the low half and 0xFFFF in the
  // high half: 0xFFFF7FFF.
  return channel(left) | channel(right) << 16;
}

int MIDIDevice::SetVolume(float newVolume) {
  // The negated test also catches a NaN, which fails every comparison, and turns it into silence.
  if (!(newVolume >= 0.0f)) newVolume = 0.0f;
  if (newVolume > 1.0f) newVolume = 1.0f;
  volume = newVolume;
  // While nothing plays the new value is only stored; PlayLocked hands it to the stream with the
  // next music.
  if (playing && MidiStreamSetVolume(stream, OutputVolume()) != MIDI_STREAM_OK) return kVolumeRefused;
  return 0;
}

int MIDIDevice::SetPan(float newPan) {
  if (!(newPan >= -1.0f)) newPan = newPan > 1.0f ? 1.0f : -1.0f;
  if (newPan > 1.0f) newPan = 1.0f;
  pan = newPan;
  if (playing && MidiStreamSetVolume(stream, OutputVolume()) != MIDI_STREAM_OK) return kVolumeRefused;
  return 0;
}

int MIDIDevice::Play(MIDISound* sound) {
  std::lock_guard<std::recursive_mutex> hold(control);
  return PlayLocked(sound);
}

int MIDIDevice::PlayLocked(MIDISound* sound) {
  if (sound == nullptr) return kDeviceError;
  MIDISound* previous = currentSound.load();
  if (previous != nullptr && previous != sound && (playing || state != kStopped)) {
    // One stream plays one piece: the other music stops and reads as ended.
    StopLocked();
    previous->endedByDevice.store(1);
  }
  currentSound = sound;
  if (MidiStreamSetDivision(stream, static_cast<uint32_t>(sound->division)) != MIDI_STREAM_OK) {
    std::lock_guard<std::mutex> lock(conversion);
    sound->CloseFile();
    return kWriteFailed;
  }
  MIDIBuffer* toQueue[kBufferCount] = {};
  int filled = 0;
  {
    std::lock_guard<std::mutex> lock(conversion);
    emptyBuffers = kBufferCount;
    currentBuffer = 0;
    for (int i = 0; i < kBufferCount; ++i) {
      MIDIBuffer& b = buffers[i];
      b.bytesUsed = 0;
      b.startTime = 0;
      b.overflow = 0;
      b.header.bytesUsed = 0;
      const int r = sound->FillBuffer(i == 0, b);
      // A buffer that came back with kMusicEnded is queued too, though it is empty: its return
      // through the callback is what counts toward the end of the music.
      if (r == kOk || r == kMusicEnded) toQueue[filled++] = &b;
      if (r == kMusicEnded) break;
      if (r != kOk) {
        sound->CloseFile();
        return kFormatError;
      }
    }
    headersPrepared = 1;
    // Playing before anything is queued: an empty buffer may come back at once.
    playing = 1;
    state = kPlaying;
  }
  int queued = 0;
  for (int i = 0; i < filled; ++i) {
    // Counted as handed over before the call, because the callback may return the buffer and raise
    // the count before MidiStreamQueue is back; a refusal undoes it.
    --emptyBuffers;
    if (MidiStreamQueue(stream, &toQueue[i]->header) != MIDI_STREAM_OK) {
      ++emptyBuffers;
      break;
    }
    ++queued;
  }
  currentBuffer = 0;
  if (queued == 0) {
    // Nothing will come back to end the music: it ends now.
    std::lock_guard<std::mutex> lock(conversion);
    state = kEndReached;
    if (emptyBuffers == kBufferCount) RecordEnd();
  }
  if (MidiStreamSetVolume(stream, OutputVolume()) != MIDI_STREAM_OK) {
    // The music plays at the output's own volume.
  }
  return 0;
}

int MIDIDevice::Restart() {
  std::lock_guard<std::recursive_mutex> hold(control);
  return MidiStreamRestart(stream) == MIDI_STREAM_OK ? 0 : kOpenFailed;
}

int MIDIDevice::Stop() {
  std::lock_guard<std::recursive_mutex> hold(control);
  return StopLocked();
}

int MIDIDevice::StopLocked() {
  if (!playing && state == kStopped) return 0;
  {
    std::lock_guard<std::mutex> lock(conversion);
    // Both fields change before the stream is stopped, so the buffers it hands back are counted
    // and not refilled. The lock is released again because the callback takes it during the stop.
    playing = 0;
    if (state != kStopped && state != kEndReached) state = kStopping;
  }
  // The stream hands every buffer back before its stop returns.
  const int stoppedStream = MidiStreamStop(stream);
  const int reset = MidiStreamReset(stream);
  if (stoppedStream != MIDI_STREAM_OK || reset != MIDI_STREAM_OK) return kDeviceError;
  std::unique_lock<std::mutex> lock(conversion);
  if (emptyBuffers >= kBufferCount) {
    state = kStopped;
  } else if (!stopped.wait_for(lock, std::chrono::milliseconds(kStopWaitMilliseconds),
                               [this] { return state == kStopped; })) {
    // After the longest wait the device counts as stopped anyway. A buffer that comes back later
    // meets kStopped and is not counted; PlayLocked sets the count afresh.
    state = kStopped;
  }
  return 0;
}

void MIDIDevice::RecordEnd() {
  // The callback only leaves a note here. Stopping the stream from inside its own callback would
  // mean waiting for buffers that this same callback has to hand back.
  endPending = true;
  endSignal.notify_all();
}

void MIDIDevice::OnStreamMessage(int message, MidiStreamBuffer* header) {
  // Position events come from channel-volume controllers; they change nothing.
  if (message != MIDI_STREAM_DONE || header == nullptr) return;
  MIDIBuffer* b = static_cast<MIDIBuffer*>(header->user);
  MIDIBuffer* refill = nullptr;
  {
    std::lock_guard<std::mutex> lock(conversion);
    // Once stopped, a late buffer must neither change the count nor be refilled.
    if (state == kStopped) {
      stopped.notify_all();
      return;
    }
    ++emptyBuffers;
    const int32_t now = state;
    if (now == kEndReached) {
      if (emptyBuffers == kBufferCount) RecordEnd();
    } else if (now == kStopping) {
      if (emptyBuffers == kBufferCount) {
        state = kStopped;
        stopped.notify_all();
      }
    } else if (now == kPlaying && playing) {
      MIDISound* sound = currentSound.load();
      // With both buffers out, the first return after the last event gets kMusicEnded: the state
      // becomes kEndReached with one buffer empty. The second return makes it two, and the end is
      // recorded.
      const int r = sound != nullptr ? sound->FillBuffer(0, *b) : kMusicEnded;
      if (r == kOk) {
        refill = b;
        --emptyBuffers;
        currentBuffer = (b == &buffers[0]) ? 1 : 0;
      } else {
        // The end of the music, or a conversion that failed: either way it ends.
        state = kEndReached;
        if (emptyBuffers == kBufferCount) RecordEnd();
      }
    }
  }
  // Queued only after the lock is released, since the stream may call back into this method, which
  // takes the same lock.
  if (refill != nullptr && MidiStreamQueue(stream, &refill->header) != MIDI_STREAM_OK) {
    // A refused buffer does not keep the music from ending.
    std::lock_guard<std::mutex> lock(conversion);
    ++emptyBuffers;
    if (state == kPlaying) state = kEndReached;
    if (emptyBuffers == kBufferCount) {
      if (state == kEndReached) {
        RecordEnd();
      } else if (state == kStopping) {
        state = kStopped;
        stopped.notify_all();
      }
    }
  }
}

void MIDIDevice::EndThread() {
  std::unique_lock<std::mutex> lock(conversion);
  for (;;) {
    endSignal.wait(lock, [this] { return quit || endPending; });
    if (quit) return;
    // Cleared before the end is handled, so that an end recorded meanwhile, such as that of a very
    // short loop, is kept for the next round.
    endPending = false;
    endBusy = true;
    // HandleEnd takes control and then conversion; keeping conversion here would reverse that
    // order and could deadlock with Play or Stop.
    lock.unlock();
    HandleEnd();
    lock.lock();
    endBusy = false;
    endSignal.notify_all();
  }
}

void MIDIDevice::HandleEnd() {
  std::lock_guard<std::recursive_mutex> hold(control);
  MIDISound* sound = nullptr;
  bool looping = false;
  {
    std::lock_guard<std::mutex> lock(conversion);
    // Stopped or started again since the end was recorded.
    if (state != kEndReached) return;
    sound = currentSound.load();
    // Read before StopLocked, which clears playing and would make a looping sound look finished.
    looping = sound != nullptr && playing && sound->loopingWhenPlayed.load() != 0;
  }
  StopLocked();
  if (sound == nullptr) return;
  if (looping) {
    // The music starts over.
    int result = sound->Rewind();
    // Rewind must come first, as PlayLocked converts from wherever the tracks stand. If any step
    // of the restart fails, the sound is marked as ended below.
    if (result == 0) result = PlayLocked(sound);
    if (result == 0) result = MidiStreamRestart(stream) == MIDI_STREAM_OK ? 0 : kOpenFailed;
    if (result == 0) return;
  }
  // The sound's flags are left alone on this thread; its own IsPlaying picks the mark up and
  // clears kPlaying there.
  sound->endedByDevice.store(1);
}

void MIDIDevice::WaitForEndHandling() {
  std::unique_lock<std::mutex> lock(conversion);
  endSignal.wait(lock, [this] { return quit || (!endPending && !endBusy); });
}

void MIDIDevice::BindModel(Model3D* model) { ReplacePlaceholders(model, "MID", "MIDISound"); }
