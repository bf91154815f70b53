/*
 * Renders mono blocks to two ears for one positional voice. Each render call turns the source's
 * direction into filter settings, a delay and a gain per ear, then takes every frame through a
 * ring buffer, a fractional read, three filters in series and the gains, adding the result to the
 * bus. The ring buffer, write index, filters and smoothed values carry over between calls, so a
 * voice's blocks must go through the same object in order.
 */
#include "engine/audio/spatial/head_model.h"

#include <algorithm>
#include <cmath>

namespace orvex::audio::spatial {

namespace {

constexpr float kShadowFloor = 2250.6563f;
constexpr float kShadowCeiling = 20000.0f;

float finite_or(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

}  // namespace

// block_time_ and length_ are computed from rate_, so rate_ must stay declared before them in the
// class. At 48000 Hz the line is 96 + 8 = 104 samples long.
HeadModel::HeadModel(std::uint32_t rate)
    : rate_(static_cast<float>(rate > 0 ? rate : 48000)),
      block_time_(static_cast<float>(BLOCK_FRAMES) / rate_),
      length_(std::min<std::size_t>(static_cast<std::size_t>(std::floor(0.002f * rate_)) + 8, MAX_LINE)) {
  for (std::size_t ear = 0; ear < 2; ++ear) {
    shadow_[ear].configure(FilterType::LowPass, 20000.0f, 0.5f, 0.0f, rate_);
    notch_[ear].configure(FilterType::Peak, 8000.0f, 2.0f, 0.0f, rate_);
    shelf_[ear].configure(FilterType::HighShelf, 4000.0f, 0.707f, 0.0f, rate_);
  }
}

void HeadModel::render(const float* mono, const HeadModelInput& in, float g0, float g1, float* bus) {
  // Values that are not finite must not reach the filters or the delay lines.
  const float ahead = finite_or(in.ahead, 1.0f);
  const float right = finite_or(in.right, 0.0f);
  const float up = finite_or(in.up, 0.0f);
  const float blend = std::clamp(finite_or(in.blend, 0.0f), 0.0f, 1.0f);
  const float head_radius = std::max(finite_or(in.head_radius, 1.0f), 0.0f);

  // 1. The source on the head sphere.
  const float d = std::max(finite_or(in.distance, 0.0f), 0.000001f);
  // Beyond a distance of 1 the components are divided by it, so 4 ahead at distance 4 becomes
  // head_radius ahead; closer in, they are only scaled by head_radius.
  const float h = std::min(d, 1.0f) / d * head_radius;
  const float f = h * ahead;
  const float r = h * right;
  const float u = h * up;
  // The lower bound keeps the divisions below defined when the source sits at the head's centre.
  const float radius = std::max(std::sqrt(f * f + r * r + u * u), 0.000001f);

  // 2. Elevation: notch and shelf, recomputed every block.
  const float e = blend * std::clamp(u / radius, -1.0f, 1.0f);
  for (std::size_t ear = 0; ear < 2; ++ear) {
    // An e of -1, 0 or 1 centres the notch at 5500, 8000 or 10500 Hz.
    notch_[ear].configure(FilterType::Peak, 5500.0f + (10500.0f - 5500.0f) * (e + 1.0f) * 0.5f, 2.0f, -8.0f,
                          rate_);
    shelf_[ear].configure(FilterType::HighShelf, 3000.0f, 0.707f, 8.0f * e, rate_);
  }

  // 3. Time difference between the ears.
  const float dl = std::sqrt(u * u + f * f + (r + EAR_OFFSET) * (r + EAR_OFFSET));
  const float dr = std::sqrt(u * u + f * f + (r - EAR_OFFSET) * (r - EAR_OFFSET));
  const float m = std::min(dl, dr);
  const float max_delay = static_cast<float>(length_ - 2);
  // The nearer ear gets 0 and the other the extra path: with r = 1 and f = u = 0 at 48000 Hz, the
  // left ear waits 0.1524 / 343 * 48000 = 21.3 samples.
  const std::array<float, 2> delay_target{std::clamp((dl - m) / SPEED_OF_SOUND * rate_, 0.0f, max_delay),
                                          std::clamp((dr - m) / SPEED_OF_SOUND * rate_, 0.0f, max_delay)};

  // 4. Head shadow.
  const std::array<float, 2> cosines{0.70710677f * (f - r) / radius, 0.70710677f * (f + r) / radius};
  for (std::size_t ear = 0; ear < 2; ++ear) {
    // At full blend a source straight ahead gives both ears a cosine of 0.707, so x = 1 and the
    // cutoff is 20000. Directly to the right, the left ear has -0.707, x = 0.17 and a cutoff near
    // 5296.
    const float x = std::clamp((1.0f - blend + blend * cosines[ear] + 1.0f) / 1.7071068f, 0.0f, 1.0f);
    const float cutoff = kShadowFloor + (kShadowCeiling - kShadowFloor) * x;
    if (std::fabs(shadow_[ear].freq - cutoff) > 0.01f) {
      shadow_[ear].freq = cutoff;
      shadow_[ear].recompute(rate_);
    }
  }

  // 5. The far ear is quieter.
  const std::array<float, 2> gain_target{1.0f - 0.55f * blend * std::max(0.0f, r / radius),
                                         1.0f - 0.55f * blend * std::max(0.0f, -r / radius)};

  // 6. Delays and gains glide, except on the first block.
  std::array<float, 2> delay0{}, delay1{}, gain0{}, gain1{};
  for (std::size_t ear = 0; ear < 2; ++ear) {
    if (!initialised_) {
      delay_[ear].set(delay_target[ear]);
      gain_[ear].set(gain_target[ear]);
    } else {
      delay_[ear].glide_to(delay_target[ear], GLIDE);
      gain_[ear].glide_to(gain_target[ear], GLIDE);
    }
    // Read before step() advances the value, so that the frame loop has both ends of the ramp.
    delay0[ear] = delay_[ear].current;
    gain0[ear] = gain_[ear].current;
    delay1[ear] = delay_[ear].step(block_time_);
    gain1[ear] = gain_[ear].step(block_time_);
  }
  initialised_ = true;

  // 7. Per frame: write, read each ear at its fractional delay, filter, add.
  const float n = static_cast<float>(length_);
  for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
    const float t = static_cast<float>(k) / BLOCK_FRAMES;
    const float g = g0 + (g1 - g0) * t;
    // Written before the read below, so that a delay of 0 returns this very sample.
    line_[0][write_] = mono[k];
    line_[1][write_] = mono[k];
    for (std::size_t ear = 0; ear < 2; ++ear) {
      const float delay = delay0[ear] + (delay1[ear] - delay0[ear]) * t;
      float pos = static_cast<float>(write_) - delay;
      if (pos < 0.0f) pos += n;
      // Linear interpolation between the older neighbour i0 and the newer
      // sample that follows it in the line.
      const auto i0 = static_cast<std::size_t>(pos) % length_;
      const float frac = pos - std::floor(pos);
      const std::size_t newer = i0 + 1 == length_ ? 0 : i0 + 1;
      const float x = line_[ear][i0] + (line_[ear][newer] - line_[ear][i0]) * frac;
      float y = shadow_[ear].process(x);
      y = notch_[ear].process(y);
      y = shelf_[ear].process(y);
      const float eg = gain0[ear] + (gain1[ear] - gain0[ear]) * t;
      bus[2 * k + ear] += g * eg * y;
    }
    write_ = write_ + 1 == length_ ? 0 : write_ + 1;
  }
}

}  // namespace orvex::audio::spatial
