/*
 * Turns one voice's block of samples into sound on its bus, placed relative to the listener.
 * Geometry sets targets for the voice's smoothed gain and direction, the occlusion and rear
 * filters rework the scratch in place, and the mix adds that scratch to the bus, so filtering must
 * come before mixing to be heard. Levels ramp across a block from the smoothed value before its
 * step to the one after, so the next block begins where this one ended.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/audio/mixer/engine.h"
#include "engine/audio/mixer/lanes.h"

// Placement: the listener and spatial settings, each positional voice's
// geometry, occlusion and the rear low-pass, and mixing a voice's signal
// into its bus by pan, head model or binaural effect.

namespace orvex::audio {

namespace {

constexpr float kHalfPi = 0.5f * std::numbers::pi_v<float>;
constexpr float kQuarterPi = 0.25f * std::numbers::pi_v<float>;
constexpr float kSpatialGlide = 0.02f;

float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

}  // namespace

// The ramp is 1 up to the near distance and 0 from the far one, so in the curve and linear kinds
// the last parameter is the gain near by and the one before it the gain far away. With a linear
// range of 2 to 10, far gain 0 and near gain 1, a distance of 4 gives 1 - 2/8 = 0.75.
float Attenuation::gain_at(float d) const {
  const auto& p = params;
  auto ramp = [d](float min, float max) {
    // An empty or reversed range becomes a hard step at the near distance, which also avoids
    // dividing by zero.
    if (!(max > min)) return d <= min ? 1.0f : 0.0f;
    return std::clamp(1.0f - (d - min) / (max - min), 0.0f, 1.0f);
  };
  switch (kind) {
    case Kind::Curve: {
      const float e = std::pow(ramp(p[0], p[1]), p[2]);
      return (1.0f - e) * p[3] + e * p[4];
    }
    case Kind::Linear: {
      const float t = ramp(p[0], p[1]);
      return (1.0f - t) * p[2] + t * p[3];
    }
    case Kind::Inverse: {
      // A reference of zero or less is replaced by a tiny one to keep the division finite. With a
      // reference of 2 and an exponent of 1, a distance of 8 gives 1/4, unless the floor in the
      // third parameter is higher.
      const float ref = p[0] > 0.0f ? p[0] : 1e-6f;
      return std::max(p[2], 1.0f / std::pow(std::max(d / ref, 1.0f), p[1]));
    }
    case Kind::Fixed:
      return p[0];
  }
  return 1.0f;
}

void AudioEngine::handle(cmd::SetListener& c) { listener_ = c.listener; }

void AudioEngine::handle(cmd::SetSpatial& c) {
  const bool mode_changed = c.settings.mode != spatial_.mode;
  spatial_ = c.settings;
  if (!mode_changed) return;
  if (spatial_.mode == SpatialMode::Binaural) binaural_->request();
  // Voices that follow the engine's mode switch now, without a restart:
  // their next block renders the new way.
  for (auto& v : voices_) {
    if (!v.positional || !v.spatial.follows_engine || v.spatial.mode == spatial_.mode) continue;
    // The old renderer goes before the mode changes, because attaching only adds what the new mode
    // needs and clears nothing.
    detach_spatial(v);
    v.spatial.mode = spatial_.mode;
    attach_spatial(v);
  }
}

// Works in the listener's frame. At yaw 0 the listener faces +x and, with y pointing down, +y is
// to the right: a source at 3 along x and 4 along y is 3 ahead, 4 right and 5 away. A jump sets
// the smoothed values outright, so that a new voice starts in place instead of sliding there.
void AudioEngine::update_geometry(Voice& v, bool jump) {
  auto& s = v.spatial;
  const float dx = s.position.x - listener_.x;
  const float dy = s.position.y - listener_.y;
  const float dz = s.position.z - listener_.z;
  const float sn = std::sin(listener_.yaw);
  const float cs = std::cos(listener_.yaw);
  const float ahead = cs * dx + sn * dy;
  const float right = spatial_.y_down ? -sn * dx + cs * dy : sn * dx - cs * dy;
  const float up = dz;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float azimuth = std::atan2(right, ahead);
  float behind = 0.0f;
  // Stays 0 through the front half and reaches 1 straight behind; an azimuth of 135 degrees gives
  // 0.5.
  if (d > 0.0f && std::fabs(azimuth) > kHalfPi)
    behind = std::min((std::fabs(azimuth) - kHalfPi) / kHalfPi, 1.0f);
  const float gain = s.attenuation.gain_at(d);
  // On the listener's own spot there is no direction to divide out, so the source counts as
  // straight ahead.
  const bool near = d < 0.0001f;
  const float rn = near ? 0.0f : right / d;
  const float un = near ? 0.0f : up / d;
  const float back = near ? -1.0f : -ahead / d;
  // Inside the spread distance the pan narrows to the centre, so a source passing through the
  // listener does not flip sides abruptly.
  const float blend = std::clamp(d / std::max(spatial_.spread_distance, 0.000001f), 0.0f, 1.0f);
  const float pan = blend * std::sin(azimuth);
  s.ahead_now = ahead;
  s.right_now = right;
  s.up_now = up;
  s.distance_now = d;
  if (jump) {
    s.gain.set(gain);
    s.right.set(rn);
    s.up.set(un);
    s.back.set(back);
    s.blend.set(blend);
    s.pan.set(pan);
  } else {
    s.behind = behind;
    s.gain.glide_to(gain, kSpatialGlide);
    s.right.glide_to(rn, kSpatialGlide);
    s.up.glide_to(un, kSpatialGlide);
    s.back.glide_to(back, kSpatialGlide);
    s.blend.glide_to(blend, kSpatialGlide);
    s.pan.glide_to(pan, kSpatialGlide);
  }
}

void AudioEngine::attach_spatial(Voice& v) {
  auto& s = v.spatial;
  switch (s.mode) {
    case SpatialMode::Binaural:
      // Until the renderer's data is loaded (or when it cannot be) the head
      // model stands in.
      s.effect = binaural_->take();
      if (!s.effect) s.head.emplace(rate_);
      break;
    case SpatialMode::Hrtf:
      s.head.emplace(rate_);
      break;
    case SpatialMode::Stereo:
      break;
  }
}

void AudioEngine::detach_spatial(Voice& v) {
  auto& s = v.spatial;
  if (s.effect) binaural_->give_back(std::move(s.effect));
  s.effect.reset();
  s.head.reset();
}

void AudioEngine::apply_occlusion(Voice& v, float* scratch, bool stereo) {
  const float o0 = v.occlusion.current;
  const float o1 = v.occlusion.step(block_time_);
  // Both ends are tested so that the block in which occlusion fades out is still ramped. Clearing
  // the flag makes the next occluded block prime its filters afresh.
  if (!(o0 > 0.0001f || o1 > 0.0001f)) {
    v.occlusion_on = false;
    return;
  }
  // Falls by equal ratios from 20000 Hz to 450 Hz at full occlusion; half occlusion gives 20000 *
  // 0.15 = 3000 Hz.
  const float cutoff = 20000.0f * std::pow(0.0225f, std::min(std::max(o1, 0.0f), 1.0f));
  const std::size_t channels = stereo ? 2 : 1;
  if (!v.occlusion_on) {
    v.occlusion_on = true;
    for (std::size_t c = 0; c < 2; ++c) {
      Biquad& f = v.occlusion_filters[c];
      f.type.reset();
      f.configure(FilterType::LowPass, cutoff, 0.707f, 0.0f, rate_);
      // Primed as if fed this block's first sample for a long time, so the
      // filter does not start with a step.
      const float first = scratch[c < channels ? c : 0];
      float dc = f.dc_gain();
      if (!std::isfinite(dc)) dc = 0.0f;
      f.x1 = f.x2 = first;
      f.y1 = f.y2 = first * dc;
    }
  } else {
    for (auto& f : v.occlusion_filters) {
      if (std::fabs(f.freq - cutoff) > 0.01f) {
        f.freq = cutoff;
        f.recompute(rate_);
      }
    }
  }
  // The filtered signal takes over fully by one third occlusion, while the level keeps falling,
  // down to 0.2 at full occlusion.
  const float s0 = smoothstep(std::clamp(3.0f * o0, 0.0f, 1.0f));
  const float s1 = smoothstep(std::clamp(3.0f * o1, 0.0f, 1.0f));
  for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
    const float t = static_cast<float>(k) / BLOCK_FRAMES;
    const float a = o0 + (o1 - o0) * t;
    const float level = 1.0f - a + 0.2f * a;
    const float s = s0 + (s1 - s0) * t;
    for (std::size_t c = 0; c < channels; ++c) {
      float& x = scratch[k * channels + c];
      const float y = v.occlusion_filters[c].process(x);
      x = level * (x + s * (y - x));
    }
  }
}

void AudioEngine::mix_voice(Voice& v, const float* scratch, BusState& bus) {
  float* mix = bus.mix.data();
  if (v.positional) {
    auto& s = v.spatial;
    // A binaural voice that started before the data was loaded moves over
    // to it once it is.
    if (s.mode == SpatialMode::Binaural && !s.effect && binaural_->ready() && (s.effect = binaural_->take()))
      s.head.reset();
    // Every glide is stepped once a block, even those the chosen renderer ignores, so they are
    // current if the voice changes renderer.
    const float g0 = s.gain.current;
    const float g1 = s.gain.step(block_time_);
    const float p0 = s.pan.current;
    const float p1 = s.pan.step(block_time_);
    const float rn = s.right.step(block_time_);
    const float un = s.up.step(block_time_);
    const float back = s.back.step(block_time_);
    const float blend = s.blend.step(block_time_);
    if (s.effect) {
      Vec3 dir{rn, un, back};
      // Components that glide separately do not keep unit length and can pass near zero, so the
      // direction is normalised again or set to straight ahead.
      const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
      dir = len > 0.0001f ? Vec3{dir.x / len, dir.y / len, dir.z / len} : Vec3{0.0f, 0.0f, -1.0f};
      s.effect->apply(scratch, dir, blend, binaural_left_.data(), binaural_right_.data());
      for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
        const float g = g0 + (g1 - g0) * static_cast<float>(k) / BLOCK_FRAMES;
        mix[2 * k] += g * binaural_left_[k];
        mix[2 * k + 1] += g * binaural_right_[k];
      }
      return;
    }
    if (s.head) {
      const spatial::HeadModelInput in{s.ahead_now,    s.right_now, s.up_now,
                                       s.distance_now, blend,       spatial_.head_radius};
      s.head->render(scratch, in, g0, g1, mix);
      return;
    }
    // Stereo placement: equal-power pan by the smoothed direction, scaled by
    // the smoothed distance gain.
    for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
      const float t = static_cast<float>(k) / BLOCK_FRAMES;
      const float g = g0 + (g1 - g0) * t;
      const float p = std::clamp(p0 + (p1 - p0) * t, -1.0f, 1.0f);
      // Maps a pan of -1 to 1 onto 0 to 90 degrees; the centre gives each side 0.707, which keeps
      // the summed power at 1.
      const float angle = (p + 1.0f) * kQuarterPi;
      const float m = scratch[k];
      mix[2 * k] += g * m * std::cos(angle);
      mix[2 * k + 1] += g * m * std::sin(angle);
    }
    return;
  }
  if (v.pan_on) {
    const float p0 = v.pan.current;
    const float p1 = v.pan.step(block_time_);
    for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
      const float pan = p0 + (p1 - p0) * static_cast<float>(k) / BLOCK_FRAMES;
      // Stereo and linear voices are balanced: only the side turned away from is lowered, so a pan
      // of 0.5 leaves the right at 1 and the left at 0.5.
      if (v.stereo) {
        mix[2 * k] += std::min(1.0f - pan, 1.0f) * scratch[2 * k];
        mix[2 * k + 1] += std::min(1.0f + pan, 1.0f) * scratch[2 * k + 1];
      } else if (v.linear_pan) {
        mix[2 * k] += std::min(1.0f - pan, 1.0f) * scratch[k];
        mix[2 * k + 1] += std::min(1.0f + pan, 1.0f) * scratch[k];
      } else {
        const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * kQuarterPi;
        mix[2 * k] += std::cos(angle) * scratch[k];
        mix[2 * k + 1] += std::sin(angle) * scratch[k];
      }
    }
    return;
  }
  if (v.stereo) {
    for (std::size_t i = 0; i < 2 * BLOCK_FRAMES; ++i) mix[i] += scratch[i];
  } else {
    mixer::add_to_both(scratch, mix);
  }
}

void AudioEngine::finish_voice(Voice& v, float* scratch) {
  apply_occlusion(v, scratch, v.stereo);
  if (v.positional && v.spatial.rear_lowpass) {
    auto& s = v.spatial;
    // Interpolates by equal ratios between 20000 Hz and the rear cutoff; with 700 Hz, halfway
    // behind gives about 3742 Hz.
    const float cutoff = 20000.0f * std::pow(s.rear_cutoff / 20000.0f, std::clamp(s.behind, 0.0f, 1.0f));
    if (std::fabs(s.rear_filter.freq - cutoff) > 0.01f) {
      s.rear_filter.freq = cutoff;
      s.rear_filter.recompute(rate_);
    }
    s.rear_filter.process_block(scratch, BLOCK_FRAMES);
  }
}

}  // namespace orvex::audio
