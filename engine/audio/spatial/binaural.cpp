#include "engine/audio/spatial/binaural.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include "engine/core/log.h"

namespace orvex::audio::spatial {

namespace {

constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;
// A source moving by less than this keeps its filters (only its interaural
// delays follow): about a degree, below what the hearing tells apart.
constexpr float kRefilterCosine = 0.99985f;

// The convolution is built for the baseline and for AVX2 with FMA on
// x86-64 Linux, and the loader picks the one the processor runs.
#if defined(ORVEX_LANE_CLONES)
#define ORVEX_BINAURAL_CLONES ORVEX_LANE_CLONES
#elif defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define ORVEX_BINAURAL_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ORVEX_BINAURAL_CLONES
#endif

#if defined(__GNUC__)
#define ORVEX_BINAURAL_INLINE inline __attribute__((always_inline))
#else
#define ORVEX_BINAURAL_INLINE inline
#endif

#if defined(__GNUC__)
typedef float V8 __attribute__((vector_size(32)));
// Unaligned loads and stores, written out where used so that no vector
// crosses a call between code built for different instruction sets.
#define ORVEX_LOAD8(v, p) __builtin_memcpy(&(v), (p), sizeof(V8))
#define ORVEX_STORE8(p, v)                       \
  do {                                           \
    const V8 stored_ = (v);                      \
    __builtin_memcpy((p), &stored_, sizeof(V8)); \
  } while (0)
#endif

// y[n] = Σ h[k]·x[n − k] for both ears over one block, `x` pointing at the
// block's first sample with taps − 1 samples of history before it. Sixteen
// outputs per ear are summed in registers across all taps, so x is loaded
// once for both ears.
ORVEX_BINAURAL_CLONES
void convolve(const float* hl, const float* hr, std::size_t taps, const float* x, float* yl, float* yr) {
#if defined(__GNUC__)
  for (std::size_t n = 0; n < BLOCK_FRAMES; n += 32) {
    V8 l0{}, l1{}, l2{}, l3{}, r0{}, r1{}, r2{}, r3{};
    const float* xs = x + n;
    for (std::size_t k = 0; k < taps; ++k) {
      V8 x0, x1, x2, x3;
      ORVEX_LOAD8(x0, xs - k);
      ORVEX_LOAD8(x1, xs - k + 8);
      ORVEX_LOAD8(x2, xs - k + 16);
      ORVEX_LOAD8(x3, xs - k + 24);
      const float a = hl[k];
      const float b = hr[k];
      l0 += a * x0;
      l1 += a * x1;
      l2 += a * x2;
      l3 += a * x3;
      r0 += b * x0;
      r1 += b * x1;
      r2 += b * x2;
      r3 += b * x3;
    }
    ORVEX_STORE8(yl + n, l0);
    ORVEX_STORE8(yl + n + 8, l1);
    ORVEX_STORE8(yl + n + 16, l2);
    ORVEX_STORE8(yl + n + 24, l3);
    ORVEX_STORE8(yr + n, r0);
    ORVEX_STORE8(yr + n + 8, r1);
    ORVEX_STORE8(yr + n + 16, r2);
    ORVEX_STORE8(yr + n + 24, r3);
  }
#else
  for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
    float l = 0.0f, r = 0.0f;
    for (std::size_t k = 0; k < taps; ++k) {
      l += hl[k] * x[n - k];
      r += hr[k] * x[n - k];
    }
    yl[n] = l;
    yr[n] = r;
  }
#endif
}

// As `convolve`, for a source that moved: the old filters fade out while the
// new ones fade in over the block, y = old + (new − old)·(n + 1)/BLOCK_FRAMES.
// All four filters share each load of x over sixteen outputs: running
// `convolve`'s kernel once for each pair and cross-fading after made
// BM_BinauralEffectMoving about 30% slower.
ORVEX_BINAURAL_CLONES
void convolve_fading(const float* hl, const float* hr, const float* gl, const float* gr, std::size_t taps,
                     const float* x, float* yl, float* yr) {
#if defined(__GNUC__)
  for (std::size_t n = 0; n < BLOCK_FRAMES; n += 16) {
    V8 l0{}, l1{}, r0{}, r1{}, m0{}, m1{}, s0{}, s1{};
    const float* xs = x + n;
    for (std::size_t k = 0; k < taps; ++k) {
      V8 x0, x1;
      ORVEX_LOAD8(x0, xs - k);
      ORVEX_LOAD8(x1, xs - k + 8);
      const float a = hl[k], b = hr[k], c = gl[k], d = gr[k];
      l0 += a * x0;
      l1 += a * x1;
      r0 += b * x0;
      r1 += b * x1;
      m0 += c * x0;
      m1 += c * x1;
      s0 += d * x0;
      s1 += d * x1;
    }
    V8 t0, t1;
    for (std::size_t i = 0; i < 8; ++i) {
      t0[i] = static_cast<float>(n + i + 1) / BLOCK_FRAMES;
      t1[i] = static_cast<float>(n + i + 9) / BLOCK_FRAMES;
    }
    ORVEX_STORE8(yl + n, l0 + (m0 - l0) * t0);
    ORVEX_STORE8(yl + n + 8, l1 + (m1 - l1) * t1);
    ORVEX_STORE8(yr + n, r0 + (s0 - r0) * t0);
    ORVEX_STORE8(yr + n + 8, r1 + (s1 - r1) * t1);
  }
#else
  for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) {
    float l = 0.0f, r = 0.0f, m = 0.0f, s = 0.0f;
    for (std::size_t k = 0; k < taps; ++k) {
      l += hl[k] * x[n - k];
      r += hr[k] * x[n - k];
      m += gl[k] * x[n - k];
      s += gr[k] * x[n - k];
    }
    const float t = static_cast<float>(n + 1) / BLOCK_FRAMES;
    yl[n] = l + (m - l) * t;
    yr[n] = r + (s - r) * t;
  }
#endif
}

// Reads each ear's output (`wet_left`, `wet_right`, with DELAY_HISTORY
// samples before the block) delayed by d0 … d1 samples across the block,
// with third-order Lagrange interpolation between samples, and mixes in the
// dry input by the blend: out = b·wet + (1 − b)·dry. The delay moves in
// steps of kDelayChunk samples (a moving source's delay changes by a small
// part of a sample per block), so that each step is a four-tap filter.
constexpr std::size_t kDelayChunk = 16;

struct DelayTaps {
  std::size_t at;  // the first of the four samples, from the history's start
  float c0, c1, c2, c3;
};

// Inlined into each build of its caller: it runs twice per chunk.
ORVEX_BINAURAL_INLINE DelayTaps delay_taps(float d0, float d1, std::size_t n0) {
  constexpr auto kBase = static_cast<float>(BinauralEffect::DELAY_HISTORY - BinauralEffect::DELAY_OFFSET);
  constexpr float kSixth = 1.0f / 6.0f;
  const float d =
      d0 + (d1 - d0) * ((static_cast<float>(n0 + kDelayChunk / 2) + 0.5f) * (1.0f / BLOCK_FRAMES));
  const float p = kBase + static_cast<float>(n0) - d;
  const auto i = static_cast<std::size_t>(p);
  const float f = p - static_cast<float>(i);
  const float a = f + 1.0f, b = f - 1.0f, c = f - 2.0f;
  return {i - 1, -f * b * c * kSixth, a * b * c * 0.5f, -a * f * c * 0.5f, a * f * b * kSixth};
}

ORVEX_BINAURAL_CLONES
void delay_and_blend(const float* wet_left, const float* wet_right, float dl0, float dl1, float dr0,
                     float dr1, const float* dry, float b0, float b1, float* out_left, float* out_right) {
  const float blend_step = (b1 - b0) / BLOCK_FRAMES;
  // Fully binaural across the block (the usual case): no dry part to mix.
  const bool wet_only = b0 == 1.0f && b1 == 1.0f;
#if defined(__GNUC__)
  static_assert(kDelayChunk % 8 == 0);
  V8 ramp;
  for (std::size_t k = 0; k < 8; ++k) ramp[k] = static_cast<float>(k + 1);
  for (std::size_t n0 = 0; n0 < BLOCK_FRAMES; n0 += kDelayChunk) {
    const DelayTaps tl = delay_taps(dl0, dl1, n0);
    const DelayTaps tr = delay_taps(dr0, dr1, n0);
    for (std::size_t k = 0; k < kDelayChunk; k += 8) {
      const float* sl = wet_left + tl.at + k;
      const float* sr = wet_right + tr.at + k;
      V8 a0, a1, a2, a3, e0, e1, e2, e3;
      ORVEX_LOAD8(a0, sl);
      ORVEX_LOAD8(a1, sl + 1);
      ORVEX_LOAD8(a2, sl + 2);
      ORVEX_LOAD8(a3, sl + 3);
      ORVEX_LOAD8(e0, sr);
      ORVEX_LOAD8(e1, sr + 1);
      ORVEX_LOAD8(e2, sr + 2);
      ORVEX_LOAD8(e3, sr + 3);
      V8 wl = tl.c0 * a0 + tl.c1 * a1 + tl.c2 * a2 + tl.c3 * a3;
      V8 wr = tr.c0 * e0 + tr.c1 * e1 + tr.c2 * e2 + tr.c3 * e3;
      if (!wet_only) {
        V8 x;
        ORVEX_LOAD8(x, dry + n0 + k);
        const V8 b = b0 + blend_step * (static_cast<float>(n0 + k) + ramp);
        wl = b * wl + (1.0f - b) * x;
        wr = b * wr + (1.0f - b) * x;
      }
      ORVEX_STORE8(out_left + n0 + k, wl);
      ORVEX_STORE8(out_right + n0 + k, wr);
    }
  }
#else
  for (std::size_t n0 = 0; n0 < BLOCK_FRAMES; n0 += kDelayChunk) {
    const DelayTaps tl = delay_taps(dl0, dl1, n0);
    const DelayTaps tr = delay_taps(dr0, dr1, n0);
    for (std::size_t k = 0; k < kDelayChunk; ++k) {
      const float* sl = wet_left + tl.at + k;
      const float* sr = wet_right + tr.at + k;
      float wl = tl.c0 * sl[0] + tl.c1 * sl[1] + tl.c2 * sl[2] + tl.c3 * sl[3];
      float wr = tr.c0 * sr[0] + tr.c1 * sr[1] + tr.c2 * sr[2] + tr.c3 * sr[3];
      if (!wet_only) {
        const float b = b0 + blend_step * static_cast<float>(n0 + k + 1);
        wl = b * wl + (1.0f - b) * dry[n0 + k];
        wr = b * wr + (1.0f - b) * dry[n0 + k];
      }
      out_left[n0 + k] = wl;
      out_right[n0 + k] = wr;
    }
  }
#endif
}

// Copies a block of input, with anything not finite made silence.
ORVEX_BINAURAL_CLONES
void take_input(const float* in, float* out) {
#if defined(__GNUC__)
  typedef std::int32_t I8 __attribute__((vector_size(32)));
  for (std::size_t n = 0; n < BLOCK_FRAMES; n += 8) {
    V8 x;
    ORVEX_LOAD8(x, in + n);
    // x − x is 0 for finite x and NaN otherwise.
    const I8 finite = (x - x) == 0.0f;
    ORVEX_STORE8(out + n, finite ? x : V8{});
  }
#else
  for (std::size_t n = 0; n < BLOCK_FRAMES; ++n) out[n] = std::isfinite(in[n]) ? in[n] : 0.0f;
#endif
}

}  // namespace

bool binaural_rate_supported(std::uint32_t rate) { return rate == 44100 || rate == 48000; }

std::expected<std::unique_ptr<Hrtf>, Error> Hrtf::load(const std::filesystem::path& file,
                                                       std::uint32_t rate) {
  auto set = read_hrir_file(file);
  if (!set) return std::unexpected(std::move(set.error()));
  auto hrtf = from_set(std::move(*set), rate);
  if (!hrtf) return fail(hrtf.error().code, fmt::format("{}: {}", file.string(), hrtf.error().message));
  return hrtf;
}

std::expected<std::unique_ptr<Hrtf>, Error> Hrtf::from_set(HrirSet set, std::uint32_t rate) {
  if (set.rate != rate)
    return fail(ErrorCode::InvalidData, fmt::format("made for {} Hz, not {} Hz", set.rate, rate));
  if (set.taps == 0 || set.taps > MAX_HRIR_TAPS || set.azimuths == 0 || set.elevations < 2 ||
      set.filters.size() != set.directions() * 2 * set.taps || set.delays.size() != set.directions() * 2)
    return fail(ErrorCode::InvalidData, "inconsistent set");
  for (const float d : set.delays)
    if (!(d >= 0.0f && d <= HRIR_MAX_DELAY)) return fail(ErrorCode::InvalidData, "delay out of range");
  return std::unique_ptr<Hrtf>(new Hrtf(std::move(set)));
}

Hrtf::Cell Hrtf::locate(const Vec3& direction) const {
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
  const std::size_t rows = set_.elevations;
  const float top = set_.elevation_min + static_cast<float>(rows - 1) * set_.elevation_step;
  const float el = std::clamp(std::atan2(up, std::sqrt(front * front + leftward * leftward)) * kRadToDeg,
                              set_.elevation_min, top);

  const float fa = az / set_.azimuth_step;
  const std::size_t a0 = static_cast<std::size_t>(std::floor(fa)) % set_.azimuths;
  const float ta = std::clamp(fa - std::floor(fa), 0.0f, 1.0f);
  const std::size_t a1 = (a0 + 1) % set_.azimuths;
  const float fe = (el - set_.elevation_min) / set_.elevation_step;
  const auto e0 = std::min(static_cast<std::size_t>(std::max(std::floor(fe), 0.0f)), rows - 2);
  const float te = std::clamp(fe - static_cast<float>(e0), 0.0f, 1.0f);
  const std::size_t e1 = e0 + 1;
  const std::size_t w = set_.azimuths;
  return Cell{{e0 * w + a0, e0 * w + a1, e1 * w + a0, e1 * w + a1},
              {(1.0f - ta) * (1.0f - te), ta * (1.0f - te), (1.0f - ta) * te, ta * te}};
}

void Hrtf::interpolate(const Vec3& direction, HrirPair& out) const {
  const Cell c = locate(direction);
  const std::size_t n = set_.taps;
  for (std::size_t ear = 0; ear < 2; ++ear) {
    const float* h0 = &set_.filters[(2 * c.at[0] + ear) * n];
    const float* h1 = &set_.filters[(2 * c.at[1] + ear) * n];
    const float* h2 = &set_.filters[(2 * c.at[2] + ear) * n];
    const float* h3 = &set_.filters[(2 * c.at[3] + ear) * n];
    float* o = ear == 0 ? out.left.data() : out.right.data();
    for (std::size_t k = 0; k < n; ++k)
      o[k] = c.weight[0] * h0[k] + c.weight[1] * h1[k] + c.weight[2] * h2[k] + c.weight[3] * h3[k];
  }
  interpolate_delays(c, out.delay_left, out.delay_right);
}

void Hrtf::interpolate_delays(const Vec3& direction, float& left, float& right) const {
  interpolate_delays(locate(direction), left, right);
}

void Hrtf::interpolate_delays(const Cell& c, float& left, float& right) const {
  left = right = 0.0f;
  for (std::size_t i = 0; i < 4; ++i) {
    left += c.weight[i] * set_.delays[2 * c.at[i]];
    right += c.weight[i] * set_.delays[2 * c.at[i] + 1];
  }
}

// ------------------------------------------------------------------ effect

BinauralEffect::BinauralEffect(const Hrtf& hrtf) : hrtf_(&hrtf), taps_(hrtf.taps()) {}

void BinauralEffect::reset() {
  input_.fill(0.0f);
  wet_left_.fill(0.0f);
  wet_right_.fill(0.0f);
  primed_ = false;
  blend_ = 0.0f;
}

void BinauralEffect::apply(const float* in, const Vec3& direction, float spatial_blend, float* out_left,
                           float* out_right) {
  float* block = input_.data() + MAX_HRIR_TAPS;
  take_input(in, block);

  Vec3 dir = direction;
  if (!(std::isfinite(dir.x) && std::isfinite(dir.y) && std::isfinite(dir.z))) dir = {0.0f, 0.0f, -1.0f};
  const float blend = std::isfinite(spatial_blend) ? std::clamp(spatial_blend, 0.0f, 1.0f) : 0.0f;

  const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  dir = len > 0.0001f ? Vec3{dir.x / len, dir.y / len, dir.z / len} : Vec3{0.0f, 0.0f, -1.0f};

  float* wl = wet_left_.data() + DELAY_HISTORY;
  float* wr = wet_right_.data() + DELAY_HISTORY;
  if (!primed_) {
    hrtf_->interpolate(dir, current_);
    filter_direction_ = dir;
    blend_ = blend;
    primed_ = true;
  }
  // The delays follow the source every block; the filters are changed (and
  // cross-faded) once it has moved about a degree (kRefilterCosine) from where they
  // were made for.
  const float dl0 = current_.delay_left;
  const float dr0 = current_.delay_right;
  const float cosine =
      dir.x * filter_direction_.x + dir.y * filter_direction_.y + dir.z * filter_direction_.z;
  if (cosine < kRefilterCosine) {
    hrtf_->interpolate(dir, next_);
    convolve_fading(current_.left.data(), current_.right.data(), next_.left.data(), next_.right.data(), taps_,
                    block, wl, wr);
    // Only the taps in use: the rest of both pairs stays zero.
    std::copy_n(next_.left.data(), taps_, current_.left.data());
    std::copy_n(next_.right.data(), taps_, current_.right.data());
    current_.delay_left = next_.delay_left;
    current_.delay_right = next_.delay_right;
    filter_direction_ = dir;
  } else {
    convolve(current_.left.data(), current_.right.data(), taps_, block, wl, wr);
    hrtf_->interpolate_delays(dir, current_.delay_left, current_.delay_right);
  }
  delay_and_blend(wet_left_.data(), wet_right_.data(), dl0, current_.delay_left, dr0, current_.delay_right,
                  block, blend_, blend, out_left, out_right);
  blend_ = blend;

  std::copy(input_.end() - MAX_HRIR_TAPS, input_.end(), input_.begin());
  std::copy(wet_left_.end() - DELAY_HISTORY, wet_left_.end(), wet_left_.begin());
  std::copy(wet_right_.end() - DELAY_HISTORY, wet_right_.end(), wet_right_.begin());
}

// ------------------------------------------------------------------ system

BinauralSystem::BinauralSystem(std::uint32_t rate, std::filesystem::path folder)
    : rate_(rate), folder_(folder.empty() ? std::filesystem::path("assets") / "hrtf" : std::move(folder)) {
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

void BinauralSystem::set_folder(std::filesystem::path folder) {
  std::lock_guard lock(thread_mutex_);
  const State s = state_.load(std::memory_order_acquire);
  if (s == State::Idle || s == State::Wanted) folder_ = std::move(folder);
}

std::filesystem::path BinauralSystem::file() const { return hrir_file_for(folder_, rate_); }

void BinauralSystem::request() {
  State s = State::Idle;
  state_.compare_exchange_strong(s, State::Wanted, std::memory_order_acq_rel);
}

std::unique_ptr<BinauralEffect> BinauralSystem::take() {
  const State s = state_.load(std::memory_order_acquire);
  if (s == State::Ready) {
    if (pool_count_ == 0) return nullptr;
    return std::move(pool_[--pool_count_]);
  }
  if (s == State::Idle) request();
  return nullptr;
}

void BinauralSystem::give_back(std::unique_ptr<BinauralEffect> effect) {
  if (!effect) return;
  effect->reset();
  // Every effect came from this pool, so its slot is free.
  if (pool_count_ < pool_.size()) pool_[pool_count_++] = std::move(effect);
}

void BinauralSystem::poll(bool now) {
  State s = state_.load(std::memory_order_acquire);
  if (s != State::Wanted && !(now && s == State::Idle)) return;
  std::lock_guard lock(thread_mutex_);
  if (!state_.compare_exchange_strong(s, State::Loading, std::memory_order_acq_rel)) return;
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
  auto hrtf = Hrtf::load(file(), rate_);
  if (!hrtf) {
    ORVEX_WARN(log::kAudioEngine, "audio: binaural HRTF failed: {}; using built-in binaural",
               hrtf.error().message);
    state_.store(State::Failed, std::memory_order_release);
    return;
  }
  hrtf_ = std::move(*hrtf);
  pool_.resize(EFFECT_POOL_SIZE);
  for (auto& effect : pool_) effect = std::make_unique<BinauralEffect>(*hrtf_);
  pool_count_ = pool_.size();
  ORVEX_INFO(log::kAudioEngine, "audio: binaural HRTF ready ({} effects pooled)", pool_count_);
  state_.store(State::Ready, std::memory_order_release);
}

}  // namespace orvex::audio::spatial
