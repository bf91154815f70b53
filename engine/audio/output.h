#pragma once
// Who renders the mixer and when: the host's device callback (`Device`),
// the thread "audio-paced" when there is no device (`Paced`), or the frame
// loop advancing the mixer by each frame's duration (`Stepped`). A device
// that is lost while the game runs is replaced by the default one, or by
// the pacing thread when none opens, with the same mixer, so that every
// voice keeps its place on the audio clock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "engine/audio/device_hook.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/paced.h"

namespace orvex::audio {

// The number of frames a stepped output renders for `dt` seconds at `rate`:
// the nearest integer to dt × rate; negative or not-a-number products give
// 0 and products beyond the 64-bit range saturate.
std::uint64_t stepped_frames(double dt, std::uint32_t rate);

class AudioOutput {
 public:
  enum class Kind { Device, Paced, Stepped };

  static std::unique_ptr<AudioOutput> stepped(std::unique_ptr<AudioEngine> engine);
  // Starts the pacing thread over `engine`.
  static std::unique_ptr<AudioOutput> paced(std::unique_ptr<AudioEngine> engine);
  // Keeps an open stream whose callback owns the mixer.
  static std::unique_ptr<AudioOutput> device(OpenedDevice opened);
  // Stops the pacing thread or closes the stream, then drops the mixer.
  ~AudioOutput();

  Kind kind() const { return kind_; }
  // The device's name while a device plays; nothing otherwise.
  const std::optional<std::string>& device_name() const { return device_name_; }
  // Game thread, once a frame: logs what the device callback measured, and
  // when the device failed or went away logs "audio: stream error: {}" and
  // moves the mixer to the default device, or to the pacing thread when
  // none opens. True when the device changed.
  bool poll();
  // Stepped: renders and discards stepped_frames(dt, rate) frames. The
  // other variants render on their own and ignore it.
  void advance(double dt);
  // Stepped: pulls out.size() / 2 stereo frames into `out`. The other
  // variants leave `out` untouched.
  void advance_into(std::span<float> out);
  // Runs `f` with the engine under the output's lock (tests, diagnostics).
  // The device's mixer belongs to its callback: `f` is not run there, and
  // false is returned.
  template <class F>
  bool with_engine(F&& f) {
    std::lock_guard lock(mutex_);
    if (!engine_) return false;
    f(*engine_);
    return true;
  }

 private:
  AudioOutput(Kind kind, std::unique_ptr<AudioEngine> engine) : kind_(kind), engine_(std::move(engine)) {}

  Kind kind_;
  std::optional<std::string> device_name_;
  // Declared so that the thread and the stream go before the renderer, and
  // the renderer before the mixer.
  std::mutex mutex_;
  std::unique_ptr<AudioEngine> engine_;
  std::unique_ptr<DeviceRenderer> renderer_;
  std::unique_ptr<DeviceStream> stream_;
  std::unique_ptr<PacedThread> paced_;
};

}  // namespace orvex::audio
