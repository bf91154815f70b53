/*
 * Lets the caller decide when the mixer moves: nothing renders between calls, so the audio clock
 * follows the durations or buffer sizes passed in. Both ways of advancing take the output's lock
 * and flush denormals for the duration of the call.
 */
#include <cmath>
#include <mutex>

#include "engine/audio/denormals.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/output/locked_output.h"
#include "engine/audio/output/output.h"

namespace orvex::audio {

// A dt of 0.016 at 44100 Hz gives 705.6 and so 706 frames; each call rounds on its own.
std::uint64_t stepped_frames(double dt, std::uint32_t rate) {
  const double product = dt * static_cast<double>(rate);
  if (!(product > 0.0)) return 0;  // negative, zero or not a number
  const double frames = std::round(product);
  // As a double this literal is 2^64, so whatever passes the test fits the cast.
  if (frames >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(frames);
}

namespace {

// The frame loop renders: each frame advances the mixer by its duration.
class SteppedOutput final : public LockedOutput {
 public:
  explicit SteppedOutput(std::unique_ptr<AudioEngine> engine) : LockedOutput(std::move(engine)) {}

  Kind kind() const override { return Kind::Stepped; }

  void advance(double dt) override {
    std::lock_guard lock(mutex_);
    const FlushDenormals flush;
    engine_->discard(stepped_frames(dt, engine_->sample_rate()));
  }

  void advance_into(std::span<float> out) override {
    std::lock_guard lock(mutex_);
    const FlushDenormals flush;
    engine_->fill(out, 2);
  }
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::stepped(std::unique_ptr<AudioEngine> engine) {
  return std::make_unique<SteppedOutput>(std::move(engine));
}

}  // namespace orvex::audio
