#pragma once
// Who renders the mixer and when. The variant is chosen once, when `Audio`
// is made: the host's device callback (`Device`), the thread "audio-paced"
// when there is no device (`Paced`), or the frame loop advancing the mixer
// by each frame's duration (`Stepped`).

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "engine/audio/device_hook.h"
#include "engine/audio/engine.h"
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
  static std::unique_ptr<AudioOutput> device(std::unique_ptr<DeviceStream> stream);
  // Stops the pacing thread or closes the stream, then drops the mixer.
  ~AudioOutput();

  Kind kind() const { return kind_; }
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
  // Declared so that the thread and the stream go before the mixer.
  std::mutex mutex_;
  std::unique_ptr<AudioEngine> engine_;
  std::unique_ptr<DeviceStream> stream_;
  std::unique_ptr<PacedThread> paced_;
};

}  // namespace orvex::audio
