#include "engine/audio/spatial/binaural.h"

#ifdef ORVEX_HAS_MYSOFA
#include <mysofa.h>
#endif

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include "engine/app/log.h"

namespace orvex::audio::spatial {

namespace {

constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
// The filters' tails fade out over this many taps, so that cutting them
// adds no click of its own.
constexpr std::size_t kTailFade = 32;
// Samples kept before the earliest onset found in the set.
constexpr std::size_t kOnsetMargin = 4;

#ifdef ORVEX_HAS_MYSOFA
struct SofaCloser {
  void operator()(MYSOFA_EASY* easy) const { mysofa_close(easy); }
};
#endif

}  // namespace

bool binaural_rate_supported(std::uint32_t rate) { return rate == 44100 || rate == 48000; }

std::expected<std::unique_ptr<Hrtf>, std::string> Hrtf::load(const std::string& path, std::uint32_t rate) {
  if (!binaural_rate_supported(rate)) return std::unexpected(fmt::format("unsupported rate {} Hz", rate));
#ifndef ORVEX_HAS_MYSOFA
  // Builds without libmysofa (Windows) play binaural voices through the
  // built-in head model.
  return std::unexpected(fmt::format("cannot read {}: this build has no SOFA reader", path));
#else
  int length = 0;
  int error = 0;
  std::unique_ptr<MYSOFA_EASY, SofaCloser> easy(
      mysofa_open(path.c_str(), static_cast<float>(rate), &length, &error));
  if (!easy || length <= 0)
    return std::unexpected(fmt::format("cannot read {} (libmysofa error {})", path, error));

  // Every grid direction at the file's full length first, to find the delay
  // that all filters share: it carries no direction and is cut off.
  const auto n = static_cast<std::size_t>(length);
  std::vector<float> full(AZIMUTHS * ELEVATIONS * 2 * n);
  std::vector<int> shift(AZIMUTHS * ELEVATIONS * 2, 0);
  float peak = 0.0f;
  for (std::size_t e = 0; e < ELEVATIONS; ++e) {
    for (std::size_t a = 0; a < AZIMUTHS; ++a) {
      const float az = static_cast<float>(a) * AZIMUTH_STEP * kDegToRad;
      const float el = (ELEVATION_MIN + static_cast<float>(e) * ELEVATION_STEP) * kDegToRad;
      const std::size_t i = e * AZIMUTHS + a;
      float* l = &full[2 * i * n];
      float* r = l + n;
      float delay_l = 0.0f;
      float delay_r = 0.0f;
      mysofa_getfilter_float(easy.get(), std::cos(el) * std::cos(az), std::cos(el) * std::sin(az),
                             std::sin(el), l, r, &delay_l, &delay_r);
      // Delays given apart from the filters become leading zeros.
      shift[2 * i] = static_cast<int>(std::lround(std::max(delay_l, 0.0f) * static_cast<float>(rate)));
      shift[2 * i + 1] = static_cast<int>(std::lround(std::max(delay_r, 0.0f) * static_cast<float>(rate)));
      for (std::size_t k = 0; k < 2 * n; ++k) peak = std::max(peak, std::fabs(l[k]));
    }
  }
  if (!(peak > 0.0f) || !std::isfinite(peak))
    return std::unexpected(fmt::format("{} holds no usable filters", path));

  std::size_t onset = n;
  for (std::size_t f = 0; f < shift.size(); ++f) {
    const float* h = &full[f * n];
    for (std::size_t k = 0; k < n; ++k) {
      if (std::fabs(h[k]) > 0.01f * peak) {
        onset = std::min(onset, k + static_cast<std::size_t>(shift[f]));
        break;
      }
    }
  }
  const std::size_t start = onset > kOnsetMargin ? onset - kOnsetMargin : 0;

  auto hrtf = std::unique_ptr<Hrtf>(new Hrtf(rate));
  for (std::size_t f = 0; f < shift.size(); ++f) {
    const float* h = &full[f * n];
    float* out = &hrtf->data_[f * HRTF_TAPS];
    for (std::size_t k = 0; k < HRTF_TAPS; ++k) {
      // Tap k of the cut filter is tap (start + k − shift) of the original.
      const long src = static_cast<long>(start + k) - shift[f];
      float v = src >= 0 && static_cast<std::size_t>(src) < n ? h[src] : 0.0f;
      if (k >= HRTF_TAPS - kTailFade) {
        const float t = static_cast<float>(HRTF_TAPS - k) / static_cast<float>(kTailFade);
        v *= 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * t);
      }
      out[k] = std::isfinite(v) ? v : 0.0f;
    }
  }
  return hrtf;
#endif
}

void Hrtf::interpolate(const Vec3& direction, float* out_left, float* out_right) const {
  float front = -direction.z;
  float leftward = -direction.x;
  float up = direction.y;
  const float len = std::sqrt(front * front + leftward * leftward + up * up);
  if (!(len > 0.0001f) || !std::isfinite(len)) {
    front = 1.0f;
    leftward = 0.0f;
    up = 0.0f;
  }
  float az = std::atan2(leftward, front) * kRadToDeg;
  if (az < 0.0f) az += 360.0f;
  const float el = std::clamp(std::atan2(up, std::sqrt(front * front + leftward * leftward)) * kRadToDeg,
                              ELEVATION_MIN, ELEVATION_MIN + (ELEVATIONS - 1) * ELEVATION_STEP);

  const float fa = az / AZIMUTH_STEP;
  auto a0 = static_cast<std::size_t>(std::floor(fa)) % AZIMUTHS;
  const float ta = std::clamp(fa - std::floor(fa), 0.0f, 1.0f);
  const std::size_t a1 = (a0 + 1) % AZIMUTHS;
  const float fe = (el - ELEVATION_MIN) / ELEVATION_STEP;
  const auto e0 = std::min(static_cast<std::size_t>(std::max(std::floor(fe), 0.0f)), ELEVATIONS - 2);
  const float te = std::clamp(fe - static_cast<float>(e0), 0.0f, 1.0f);
  const std::size_t e1 = e0 + 1;

  const float w00 = (1.0f - ta) * (1.0f - te);
  const float w10 = ta * (1.0f - te);
  const float w01 = (1.0f - ta) * te;
  const float w11 = ta * te;
  const float* l00 = left(a0, e0);
  const float* l10 = left(a1, e0);
  const float* l01 = left(a0, e1);
  const float* l11 = left(a1, e1);
  for (std::size_t k = 0; k < HRTF_TAPS; ++k)
    out_left[k] = w00 * l00[k] + w10 * l10[k] + w01 * l01[k] + w11 * l11[k];
  const float* r00 = right(a0, e0);
  const float* r10 = right(a1, e0);
  const float* r01 = right(a0, e1);
  const float* r11 = right(a1, e1);
  for (std::size_t k = 0; k < HRTF_TAPS; ++k)
    out_right[k] = w00 * r00[k] + w10 * r10[k] + w01 * r01[k] + w11 * r11[k];
}

// ------------------------------------------------------------------ effect

BinauralEffect::BinauralEffect(const Hrtf& hrtf) : hrtf_(&hrtf) {}

void BinauralEffect::reset() {
  history_.fill(0.0f);
  primed_ = false;
  blend_ = 0.0f;
}

namespace {

// y[n] += h[k] · x[n − k] for one block, with `x` pointing at the block's
// first sample and HRTF_TAPS − 1 samples of history before it. The loop over
// n is innermost so that it vectorises without reordering any sum.
void convolve(const float* h_left, const float* h_right, const float* x, float* y_left, float* y_right) {
  std::fill_n(y_left, BLOCK_FRAMES, 0.0f);
  std::fill_n(y_right, BLOCK_FRAMES, 0.0f);
  for (std::size_t k = 0; k < HRTF_TAPS; ++k) {
    const float hl = h_left[k];
    const float hr = h_right[k];
    const float* xs = x - k;
    for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
      y_left[n] += hl * xs[n];
      y_right[n] += hr * xs[n];
    }
  }
}

}  // namespace

void BinauralEffect::apply(const float* in, const Vec3& direction, float spatial_blend, float* out_left,
                           float* out_right) {
  float* block = history_.data() + (HRTF_TAPS - 1);
  for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) block[n] = std::isfinite(in[n]) ? in[n] : 0.0f;

  Vec3 dir = direction;
  if (!(std::isfinite(dir.x) && std::isfinite(dir.y) && std::isfinite(dir.z))) dir = {0.0f, 0.0f, -1.0f};
  const float blend = std::isfinite(spatial_blend) ? std::clamp(spatial_blend, 0.0f, 1.0f) : 0.0f;

  if (!primed_) {
    hrtf_->interpolate(dir, left_.data(), right_.data());
    direction_ = dir;
    blend_ = blend;
    primed_ = true;
    convolve(left_.data(), right_.data(), block, out_left, out_right);
  } else {
    const float dx = dir.x - direction_.x;
    const float dy = dir.y - direction_.y;
    const float dz = dir.z - direction_.z;
    convolve(left_.data(), right_.data(), block, out_left, out_right);
    if (dx * dx + dy * dy + dz * dz > 1e-8f) {
      // The source moved: the old filters fade out while the new ones fade
      // in over this block.
      hrtf_->interpolate(dir, next_left_.data(), next_right_.data());
      std::array<float, BLOCK_FRAMES> new_left;
      std::array<float, BLOCK_FRAMES> new_right;
      convolve(next_left_.data(), next_right_.data(), block, new_left.data(), new_right.data());
      for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
        const float t = static_cast<float>(n + 1) / BLOCK_FRAMES;
        out_left[n] += (new_left[n] - out_left[n]) * t;
        out_right[n] += (new_right[n] - out_right[n]) * t;
      }
      left_ = next_left_;
      right_ = next_right_;
      direction_ = dir;
    }
  }

  // The spatial blend mixes the dry input back in, gliding across the block.
  const float b0 = blend_;
  for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
    const float b = b0 + (blend - b0) * static_cast<float>(n + 1) / BLOCK_FRAMES;
    out_left[n] = b * out_left[n] + (1.0f - b) * block[n];
    out_right[n] = b * out_right[n] + (1.0f - b) * block[n];
  }
  blend_ = blend;

  std::copy(history_.end() - static_cast<std::ptrdiff_t>(HRTF_TAPS - 1), history_.end(), history_.begin());
}

// ------------------------------------------------------------------ system

BinauralSystem::BinauralSystem(std::uint32_t rate, std::string sofa_path)
    : rate_(rate), path_(std::move(sofa_path)) {
  if (!binaural_rate_supported(rate)) {
    ORVEX_WARN(log::kAudioEngine,
               "audio: binaural HRTF needs 44.1/48 kHz output, device is {} Hz; using built-in binaural",
               rate);
    state_.store(State::Failed, std::memory_order_release);
  }
}

BinauralSystem::~BinauralSystem() {
  std::lock_guard lock(thread_mutex_);
  if (worker_.joinable()) worker_.join();
}

std::unique_ptr<BinauralEffect> BinauralSystem::take() {
  State s = state_.load(std::memory_order_acquire);
  if (s == State::Ready) {
    if (pool_.empty()) return std::make_unique<BinauralEffect>(*hrtf_);
    auto effect = std::move(pool_.back());
    pool_.pop_back();
    return effect;
  }
  if (s == State::Idle) state_.compare_exchange_strong(s, State::Wanted, std::memory_order_acq_rel);
  return nullptr;
}

void BinauralSystem::give_back(std::unique_ptr<BinauralEffect> effect) {
  if (!effect) return;
  if (pool_.size() < EFFECT_POOL_MAX) {
    effect->reset();
    pool_.push_back(std::move(effect));
  }
}

void BinauralSystem::poll(bool now) {
  State s = state_.load(std::memory_order_acquire);
  if (s != State::Wanted && !(now && s == State::Idle)) return;
  if (!state_.compare_exchange_strong(s, State::Loading, std::memory_order_acq_rel)) return;
  std::lock_guard lock(thread_mutex_);
  try {
    worker_ = std::thread([this] { load(); });
  } catch (const std::system_error&) {
    ORVEX_WARN(log::kAudioEngine, "audio: binaural HRTF failed: {}; using built-in binaural",
               "no loader thread");
    state_.store(State::Failed, std::memory_order_release);
  }
}

bool BinauralSystem::settled() const {
  const State s = state_.load(std::memory_order_acquire);
  return s == State::Ready || s == State::Failed;
}

void BinauralSystem::load() {
  auto hrtf = Hrtf::load(path_, rate_);
  if (!hrtf) {
    ORVEX_WARN(log::kAudioEngine, "audio: binaural HRTF failed: {}; using built-in binaural", hrtf.error());
    state_.store(State::Failed, std::memory_order_release);
    return;
  }
  hrtf_ = std::move(*hrtf);
  pool_.reserve(EFFECT_POOL_MAX);
  for (std::size_t i = 0; i < EFFECT_POOL_INITIAL; ++i)
    pool_.push_back(std::make_unique<BinauralEffect>(*hrtf_));
  ORVEX_INFO(log::kAudioEngine, "audio: binaural HRTF ready ({} effects pooled)", pool_.size());
  state_.store(State::Ready, std::memory_order_release);
}

}  // namespace orvex::audio::spatial
