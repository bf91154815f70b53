#pragma once
// The engine's own two-ear head model for positional voices: the source is
// placed on a small sphere around the head, and each ear hears it through a
// delay line (the time difference between the ears), a head-shadow low-pass,
// an elevation notch and shelf, and a far-ear gain. Used for the `Hrtf` mode
// and whenever the binaural renderer cannot serve a voice.
//
// A plain value: the delay lines live inside the object, so that a voice
// can get one on the render side without allocating.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/audio/dsp.h"

namespace orvex::audio::spatial {

// The geometry of one block, relative to the listener: the source's
// components ahead, to the right and up, its distance, and the spread blend
// (0 centred … 1 fully placed).
struct HeadModelInput {
  float ahead = 1.0f;
  float right = 0.0f;
  float up = 0.0f;
  float distance = 1.0f;
  float blend = 1.0f;
  float head_radius = 1.0f;
};

class HeadModel {
 public:
  static constexpr std::size_t MAX_LINE = 512;
  static constexpr float EAR_OFFSET = 0.0762f;     // metres from the centre
  static constexpr float SPEED_OF_SOUND = 343.0f;  // metres per second
  static constexpr float GLIDE = 0.02f;            // seconds

  explicit HeadModel(std::uint32_t rate);

  // Places one block of BLOCK_FRAMES mono samples into `bus` (interleaved
  // stereo, added to), with the distance gain moving from g0 to g1 across
  // the block.
  void render(const float* mono, const HeadModelInput& input, float g0, float g1, float* bus);

  std::size_t line_length() const { return length_; }
  bool initialised() const { return initialised_; }
  // Current smoothed values, index 0 left and 1 right (tests, diagnostics).
  float delay(std::size_t ear) const { return delay_[ear].current; }
  float ear_gain(std::size_t ear) const { return gain_[ear].current; }
  const Biquad& shadow(std::size_t ear) const { return shadow_[ear]; }
  const Biquad& notch(std::size_t ear) const { return notch_[ear]; }
  const Biquad& shelf(std::size_t ear) const { return shelf_[ear]; }

 private:
  float rate_;
  float block_time_;
  std::size_t length_;
  std::array<std::array<float, MAX_LINE>, 2> line_{};
  std::size_t write_ = 0;
  std::array<Biquad, 2> shadow_;
  std::array<Biquad, 2> notch_;
  std::array<Biquad, 2> shelf_;
  std::array<Smoothed, 2> delay_{Smoothed(0.0f), Smoothed(0.0f)};
  std::array<Smoothed, 2> gain_{Smoothed(1.0f), Smoothed(1.0f)};
  bool initialised_ = false;
};

}  // namespace orvex::audio::spatial
