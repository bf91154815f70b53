#pragma once
// The mixer's small signal-processing pieces: a linearly gliding parameter,
// a second-order filter section with the audio-EQ-cookbook coefficients, and
// the master compressor with its soft clipper. All of them are plain values
// with no allocation, safe to use on the render side.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/audio/audio.h"

namespace orvex::audio {

// A parameter that glides linearly to its target, stepped once per block.
struct Smoothed {
  float current = 0.0f;
  float target = 0.0f;
  float remaining = 0.0f;  // glide time left, seconds

  Smoothed() = default;
  explicit Smoothed(float value) : current(value), target(value) {}

  // Sets a new target reached after `time` seconds (0 or less: next step).
  void glide_to(float value, float time) {
    target = value;
    remaining = time > 0.0f ? time : 0.0f;
  }
  // Jumps to `value` at once.
  void set(float value) {
    current = target = value;
    remaining = 0.0f;
  }
  // One block step of `block_time` seconds; returns the new current value.
  float step(float block_time) {
    if (remaining > 0.0f && (current - target >= 1e-7f || target - current >= 1e-7f)) {
      float fraction = block_time / remaining;
      if (fraction > 1.0f) fraction = 1.0f;
      current += (target - current) * fraction;
      remaining -= block_time;
      if (remaining > 0.0f) return current;
    }
    current = target;
    remaining = 0.0f;
    return current;
  }
};

// One biquad section in direct form I.
struct Biquad {
  float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
  float freq = 20000.0f;
  float q = 0.707f;
  float gain_db = 0.0f;
  std::optional<FilterType> type;  // none: the filter is off

  // Takes new settings and recomputes the coefficients; the history is kept
  // when the filter was already on and cleared when it was off.
  void configure(std::optional<FilterType> new_type, float new_freq, float new_q, float new_gain_db,
                 float sample_rate);
  // Recomputes the coefficients from the stored settings.
  void recompute(float sample_rate);
  void reset_history() { x1 = x2 = y1 = y2 = 0.0f; }
  // The magnitude of the response at 0 Hz (may be infinite).
  float dc_gain() const;

  // Direct form I on one sample (the block form on a block of one).
  float process(float x) {
    process_block(&x, 1);
    return x;
  }
  // Direct form I over a block in place; an infinite or not-a-number output
  // becomes 0. The state stays in locals for the block: a loop calling
  // `process` must reload it after every sample it stores, since the
  // samples might be the filter's own fields.
  void process_block(float* samples, std::size_t n) {
    const float c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
    float u1 = x1, u2 = x2, v1 = y1, v2 = y2;
    for (std::size_t k = 0; k < n; ++k) {
      const float x = samples[k];
      float y = c0 * x + c1 * u1 + c2 * u2 - d1 * v1 - d2 * v2;
      if (!(y - y == 0.0f)) y = 0.0f;  // infinite or not a number
      u2 = u1;
      u1 = x;
      v2 = v1;
      v1 = y;
      samples[k] = y;
    }
    x1 = u1;
    x2 = u2;
    y1 = v1;
    y2 = v2;
  }
};

// The compressor's clamped settings and its running envelope.
struct Compressor {
  CompressorSettings settings;
  float envelope = 0.0f;
  float makeup = 1.4621771f;

  // Clamps the settings, resets the envelope and recomputes the makeup gain.
  void configure(const CompressorSettings& raw);
  // The gain reduction in dB for a level `over` dB above the threshold.
  static float reduction_db(float over, float knee_db, float ratio);
  // The makeup gain for these (clamped) settings.
  static float makeup_for(const CompressorSettings& s);
  // Compresses and soft-clips `frames` interleaved stereo frames in place.
  // With `beside`, a second signal of the same frames that is heard next to
  // this one at `weight` times its level: the level of the sum sets the
  // gain, which `beside` gets too (unclipped; its sum is clipped later).
  void process(float* stereo, std::size_t frames, float sample_rate, float* beside = nullptr,
               float weight = 1.0f);
};

// The soft clipper that follows the compressor: identity up to 0.95, then a
// smooth approach to 1.0.
float soft_clip(float y);

}  // namespace orvex::audio
