#pragma once
// Who renders the mixer and when. Only the stepped variant lives here: the
// frame loop advances the mixer by each frame's duration. The device and the
// pacing thread are further variants of `AudioOutput`.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "engine/audio/engine.h"

namespace orvex::audio {

// The number of frames a stepped output renders for `dt` seconds at `rate`:
// the nearest integer to dt × rate; negative or not-a-number products give
// 0 and products beyond the 64-bit range saturate.
std::uint64_t stepped_frames(double dt, std::uint32_t rate);

class AudioOutput {
 public:
  enum class Kind { Device, Paced, Stepped };

  static std::unique_ptr<AudioOutput> stepped(std::unique_ptr<AudioEngine> engine);

  Kind kind() const { return kind_; }
  // Stepped: renders and discards stepped_frames(dt, rate) frames.
  void advance(double dt);
  // Stepped: pulls out.size() / 2 stereo frames into `out`.
  void advance_into(std::span<float> out);
  // Runs `f` with the engine under the output's lock (tests, diagnostics).
  template <class F>
  auto with_engine(F&& f) {
    std::lock_guard lock(mutex_);
    return f(*engine_);
  }

 private:
  AudioOutput(Kind kind, std::unique_ptr<AudioEngine> engine) : kind_(kind), engine_(std::move(engine)) {}

  Kind kind_;
  std::mutex mutex_;
  std::unique_ptr<AudioEngine> engine_;
};

}  // namespace orvex::audio
