#include "engine/audio/mixer/lanes.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "engine/audio/mixer/engine.h"
#include "engine/audio/mixer/sources.h"

namespace orvex::audio {

using mixer::kLaneWidth;
using mixer::kLaneWorkFloats;
using mixer::loop_region;
using mixer::MAX_RATE;

namespace {

// One lane's voice for a whole block: a mono or two-channel sample whose
// taps stay inside the sound (and its loop) for all BLOCK_FRAMES frames.
struct LaneJob {
  const float* samples = nullptr;
  float* out = nullptr;  // the voice's scratch row
  double position = 0.0;
  float r0 = 0.0f, r1 = 0.0f;
  float g0 = 1.0f, g1 = 1.0f, vol0 = 1.0f, vol1 = 1.0f;
  // The voice filter of each channel; none: unfiltered.
  std::array<Biquad*, 2> filter{};
};

// Lanes use the vector extensions of GCC (12 and later) and Clang; other
// compilers render every voice the plain way.
#if defined(ORVEX_HAVE_LANES)
// Set by the build.
#elif defined(__GNUC__) && (defined(__clang__) || __GNUC__ >= 12)
#define ORVEX_HAVE_LANES 1
#else
#define ORVEX_HAVE_LANES 0
#endif

#if ORVEX_HAVE_LANES
// On x86-64 Linux the lane code is built twice, for the baseline and for
// AVX2 with FMA, and the loader picks the one the processor runs.
#if defined(ORVEX_LANE_CLONES)
// Set by the build (empty: baseline code only).
#elif defined(__x86_64__) && defined(__linux__) && !defined(__clang__)
#define ORVEX_LANE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ORVEX_LANE_CLONES
#endif

// Helpers are always inlined into the (cloned) callers, so they take the
// callers' instruction set, and vectors never cross a call.
#define ORVEX_LANE_INLINE inline __attribute__((always_inline))

typedef float F8 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef std::int32_t I8 __attribute__((vector_size(32)));

// A 4 × 4 transpose in each 128-bit half at once: in either half, element j
// of r0 … r3 goes to o[j], lanes 0 … 3 of that half. The mono taps need no
// more; transpose8 finishes with a swap of halves.
ORVEX_LANE_INLINE void transpose4x2(const F8& r0, const F8& r1, const F8& r2, const F8& r3, F8* o) {
  const F8 t0 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
  const F8 t1 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
  const F8 t2 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
  const F8 t3 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
  o[0] = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  o[1] = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  o[2] = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  o[3] = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// out[j] holds element j of every in[l], lane l.
ORVEX_LANE_INLINE void transpose8(const F8* r, F8* o) {
  F8 u[8];
  transpose4x2(r[0], r[1], r[2], r[3], u);
  transpose4x2(r[4], r[5], r[6], r[7], u + 4);
  o[0] = __builtin_shufflevector(u[0], u[4], 0, 1, 2, 3, 8, 9, 10, 11);
  o[1] = __builtin_shufflevector(u[1], u[5], 0, 1, 2, 3, 8, 9, 10, 11);
  o[2] = __builtin_shufflevector(u[2], u[6], 0, 1, 2, 3, 8, 9, 10, 11);
  o[3] = __builtin_shufflevector(u[3], u[7], 0, 1, 2, 3, 8, 9, 10, 11);
  o[4] = __builtin_shufflevector(u[0], u[4], 4, 5, 6, 7, 12, 13, 14, 15);
  o[5] = __builtin_shufflevector(u[1], u[5], 4, 5, 6, 7, 12, 13, 14, 15);
  o[6] = __builtin_shufflevector(u[2], u[6], 4, 5, 6, 7, 12, 13, 14, 15);
  o[7] = __builtin_shufflevector(u[3], u[7], 4, 5, 6, 7, 12, 13, 14, 15);
}

// The same Catmull-Rom expression as catmull_rom(), on lanes.
ORVEX_LANE_INLINE void cubic8(const F8& x0, const F8& x1, const F8& x2, const F8& x3, const F8& t, F8& out) {
  out = x1 + t * ((x2 - x0) * 0.5f +
                  t * (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3 + t * (1.5f * (x1 - x2) + 0.5f * (x3 - x0))));
}

// One channel's voice filters across the lanes.
struct LaneBiquad {
  F8 b0{}, b1{}, b2{}, a1{}, a2{}, x1{}, x2{}, y1{}, y2{};
  I8 on{};
  bool any = false;

  ORVEX_LANE_INLINE void load(const LaneJob* jobs, std::size_t channel) {
    for (std::size_t l = 0; l < kLaneWidth; ++l) {
      const Biquad* f = jobs[l].filter[channel];
      if (!f) continue;
      any = true;
      on[l] = -1;
      b0[l] = f->b0;
      b1[l] = f->b1;
      b2[l] = f->b2;
      a1[l] = f->a1;
      a2[l] = f->a2;
      x1[l] = f->x1;
      x2[l] = f->x2;
      y1[l] = f->y1;
      y2[l] = f->y2;
    }
  }
  ORVEX_LANE_INLINE void store(LaneJob* jobs, std::size_t channel) const {
    for (std::size_t l = 0; l < kLaneWidth; ++l) {
      Biquad* f = jobs[l].filter[channel];
      if (!f) continue;
      f->x1 = x1[l];
      f->x2 = x2[l];
      f->y1 = y1[l];
      f->y2 = y2[l];
    }
  }
  // Direct form I in Biquad::process's order, in place; lanes without a
  // filter keep their input.
  ORVEX_LANE_INLINE void process(F8& x) {
    F8 y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // Infinite or not-a-number outputs become 0: finite floats are the ones
    // whose magnitude bits are below those of infinity.
    const I8 bits = (I8)y;
    y = (F8)(bits & ((bits & 0x7fffffff) < 0x7f800000));
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    x = on ? y : x;
  }
};

// Renders kLaneWidth jobs of `channels` (1 or 2) channels: source position,
// Catmull-Rom cubic, fade and volume, and the voice filters, each lane with
// the same arithmetic as the one-sample-at-a-time path. The results go to
// each job's row (interleaved for two channels). `work` holds
// kLaneWorkFloats floats and `first_tap` BLOCK_FRAMES × kLaneWidth indices.
ORVEX_LANE_CLONES
void render_lanes(LaneJob* jobs, std::size_t channels, float* work, std::int32_t* first_tap) {
  constexpr std::size_t n = BLOCK_FRAMES;
  constexpr double inv_n = 1.0 / static_cast<double>(n);
  constexpr float inv_nf = 1.0f / static_cast<float>(n);
  const bool stereo = channels == 2;

  // This block's output, lane-major: frame k of lane l at [k][l].
  float* left = work;
  float* right = work + n * kLaneWidth;
  const float* base[kLaneWidth];
  D4 pos_lo{}, pos_hi{}, r0_lo{}, r0_hi{}, dr_lo{}, dr_hi{};
  F8 g0{}, dg{}, v0{}, dv{};
  for (std::size_t l = 0; l < kLaneWidth; ++l) {
    const LaneJob& j = jobs[l];
    base[l] = j.samples;
    const double r0 = j.r0;
    const double dr = static_cast<double>(j.r1) - j.r0;
    if (l < 4) {
      pos_lo[l] = j.position;
      r0_lo[l] = r0;
      dr_lo[l] = dr;
    } else {
      pos_hi[l - 4] = j.position;
      r0_hi[l - 4] = r0;
      dr_hi[l - 4] = dr;
    }
    g0[l] = j.g0;
    dg[l] = j.g1 - j.g0;
    v0[l] = j.vol0;
    dv[l] = j.vol1 - j.vol0;
  }
  // First the read positions, the frame of their first tap (the one before
  // the position), their fractional parts and the envelope gain of every
  // frame; the gains go where the output will be.
  float* frac = work + 2 * n * kLaneWidth;
  D4 kd{};
  float kf = 0.0f;
  for (std::size_t k = 0; k < n; ++k) {
    // Never negative, and below 2^30 for lane voices, so truncation is floor.
    const I4 i_lo = __builtin_convertvector(pos_lo, I4);
    const I4 i_hi = __builtin_convertvector(pos_hi, I4);
    const F4 t_lo = __builtin_convertvector(pos_lo - __builtin_convertvector(i_lo, D4), F4);
    const F4 t_hi = __builtin_convertvector(pos_hi - __builtin_convertvector(i_hi, D4), F4);
    const I8 i = __builtin_shufflevector(i_lo, i_hi, 0, 1, 2, 3, 4, 5, 6, 7) - 1;
    const F8 t = __builtin_shufflevector(t_lo, t_hi, 0, 1, 2, 3, 4, 5, 6, 7);
    std::memcpy(&first_tap[k * kLaneWidth], &i, sizeof i);
    std::memcpy(&frac[k * kLaneWidth], &t, sizeof t);
    const float te = kf * inv_nf;
    const F8 gain = (g0 + dg * te) * (v0 + dv * te);
    std::memcpy(&left[k * kLaneWidth], &gain, sizeof gain);
    pos_lo += r0_lo + dr_lo * kd * inv_n;
    pos_hi += r0_hi + dr_hi * kd * inv_n;
    kd += 1.0;
    kf += 1.0f;
  }
  for (std::size_t l = 0; l < kLaneWidth; ++l) jobs[l].position = l < 4 ? pos_lo[l] : pos_hi[l - 4];

  // Then the taps, the cubic, the gain and the filters. Each lane's taps are
  // adjacent in its sound: one load per lane, then a transpose gives the
  // taps of all lanes side by side.
  if (!stereo) {
    LaneBiquad filter;
    filter.load(jobs, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const std::int32_t* i = &first_tap[k * kLaneWidth];
      F4 q[kLaneWidth];
      for (std::size_t l = 0; l < kLaneWidth; ++l) std::memcpy(&q[l], base[l] + i[l], sizeof(F4));
      const F8 a = __builtin_shufflevector(q[0], q[4], 0, 1, 2, 3, 4, 5, 6, 7);
      const F8 b = __builtin_shufflevector(q[1], q[5], 0, 1, 2, 3, 4, 5, 6, 7);
      const F8 c = __builtin_shufflevector(q[2], q[6], 0, 1, 2, 3, 4, 5, 6, 7);
      const F8 d = __builtin_shufflevector(q[3], q[7], 0, 1, 2, 3, 4, 5, 6, 7);
      F8 s[4];
      transpose4x2(a, b, c, d, s);
      F8 t, gain, x;
      std::memcpy(&t, &frac[k * kLaneWidth], sizeof t);
      std::memcpy(&gain, &left[k * kLaneWidth], sizeof gain);
      cubic8(s[0], s[1], s[2], s[3], t, x);
      x *= gain;
      if (filter.any) filter.process(x);
      std::memcpy(&left[k * kLaneWidth], &x, sizeof x);
    }
    filter.store(jobs, 0);
  } else {
    LaneBiquad filter_left, filter_right;
    filter_left.load(jobs, 0);
    filter_right.load(jobs, 1);
    for (std::size_t k = 0; k < n; ++k) {
      const std::int32_t* i = &first_tap[k * kLaneWidth];
      F8 q[kLaneWidth], s[kLaneWidth];
      for (std::size_t l = 0; l < kLaneWidth; ++l)
        std::memcpy(&q[l], base[l] + 2 * static_cast<std::ptrdiff_t>(i[l]), sizeof(F8));
      transpose8(q, s);
      F8 t, gain, x, y;
      std::memcpy(&t, &frac[k * kLaneWidth], sizeof t);
      std::memcpy(&gain, &left[k * kLaneWidth], sizeof gain);
      cubic8(s[0], s[2], s[4], s[6], t, x);
      cubic8(s[1], s[3], s[5], s[7], t, y);
      x *= gain;
      y *= gain;
      if (filter_left.any) filter_left.process(x);
      if (filter_right.any) filter_right.process(y);
      std::memcpy(&left[k * kLaneWidth], &x, sizeof x);
      std::memcpy(&right[k * kLaneWidth], &y, sizeof y);
    }
    filter_left.store(jobs, 0);
    filter_right.store(jobs, 1);
  }

  // Lane-major to one row per voice, eight frames at a time.
  for (std::size_t k = 0; k < n; k += 8) {
    F8 r[8], o[8];
    std::memcpy(r, &left[k * kLaneWidth], sizeof r);
    transpose8(r, o);
    if (!stereo) {
      for (std::size_t l = 0; l < kLaneWidth; ++l) std::memcpy(jobs[l].out + k, &o[l], sizeof(F8));
      continue;
    }
    F8 p[8];
    std::memcpy(r, &right[k * kLaneWidth], sizeof r);
    transpose8(r, p);
    for (std::size_t l = 0; l < kLaneWidth; ++l) {
      const F8 lo = __builtin_shufflevector(o[l], p[l], 0, 8, 1, 9, 2, 10, 3, 11);
      const F8 hi = __builtin_shufflevector(o[l], p[l], 4, 12, 5, 13, 6, 14, 7, 15);
      std::memcpy(jobs[l].out + 2 * k, &lo, sizeof(F8));
      std::memcpy(jobs[l].out + 2 * k + 8, &hi, sizeof(F8));
    }
  }
}
#endif

#if !ORVEX_HAVE_LANES && !defined(ORVEX_LANE_CLONES)
#define ORVEX_LANE_CLONES
#endif

}  // namespace

namespace mixer {

ORVEX_LANE_CLONES
void add_to_both(const float* mono, float* mix) {
#if ORVEX_HAVE_LANES
  for (std::size_t k = 0; k < BLOCK_FRAMES; k += 8) {
    F8 m, lo, hi;
    std::memcpy(&m, mono + k, sizeof m);
    std::memcpy(&lo, mix + 2 * k, sizeof lo);
    std::memcpy(&hi, mix + 2 * k + 8, sizeof hi);
    lo += __builtin_shufflevector(m, m, 0, 0, 1, 1, 2, 2, 3, 3);
    hi += __builtin_shufflevector(m, m, 4, 4, 5, 5, 6, 6, 7, 7);
    std::memcpy(mix + 2 * k, &lo, sizeof lo);
    std::memcpy(mix + 2 * k + 8, &hi, sizeof hi);
  }
#else
  for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
    mix[2 * k] += mono[k];
    mix[2 * k + 1] += mono[k];
  }
#endif
}

}  // namespace mixer

bool AudioEngine::lane_rendering_available() { return ORVEX_HAVE_LANES != 0; }

bool AudioEngine::lane_ready(const Voice& v, const VoicePlan& p) const {
#if ORVEX_HAVE_LANES
  const SampleSource* src = v.sample();
  if (lane_mode_ == LaneMode::Off || src == nullptr || src->samples == nullptr) return false;
  // A mono sound, or a two-channel one played as a stereo voice.
  if (!(src->channels == 1 && !v.stereo) && !(src->channels == 2 && v.stereo)) return false;
  if (p.offset != 0 || p.tremolo) return false;
  // Lane indices are 32-bit.
  if (src->frames < 8 || src->frames >= (std::uint64_t{1} << 30)) return false;
  if (!(p.r0 >= 0.0f && p.r1 >= 0.0f && p.r0 <= MAX_RATE && p.r1 <= MAX_RATE)) return false;
  const double pos = src->position;
  if (!(pos >= 1.0)) return false;
  // The position never moves back and each step is at most the larger
  // rate, so this bounds every position read in the block (with a frame to
  // spare for rounding). Below the loop end or the end by more than the
  // three taps ahead, the block neither wraps nor ends nor reads past it.
  const double bound = pos + static_cast<double>(BLOCK_FRAMES + 1) * std::max(p.r0, p.r1) + 1.0;
  const double frames = static_cast<double>(src->frames);
  const double end = std::min(frames, src->end);
  const double limit = v.looping ? loop_region(src->loop_start, src->loop_end, end, frames).end : end;
  // Every tap must lie inside the sound as well as before the loop's end.
  return bound + 3.0 <= std::min(limit, frames);
#else
  (void)v;
  (void)p;
  return false;
#endif
}

void AudioEngine::render_lane_group(const std::size_t* indices, std::size_t count, std::size_t channels) {
#if ORVEX_HAVE_LANES
  // Lanes without a voice read silence (from position 1, so taps 0 to 3)
  // and write to the spare row.
  static constexpr float kSilence[16] = {};
  std::array<LaneJob, kLaneWidth> jobs;
  for (std::size_t l = 0; l < kLaneWidth; ++l) {
    LaneJob& j = jobs[l];
    if (l >= count) {
      j.samples = kSilence;
      j.out = scratch_row(MAX_VOICES);
      j.position = 1.0;
      continue;
    }
    Voice& v = voices_[indices[l]];
    const VoicePlan& p = plans_[indices[l]];
    const SampleSource& src = *v.sample();
    j.samples = src.samples;
    j.out = scratch_row(v.row);
    j.position = src.position;
    j.r0 = p.r0;
    j.r1 = p.r1;
    j.g0 = p.g0;
    j.g1 = p.g1;
    j.vol0 = p.vol0;
    j.vol1 = p.vol1;
    if (v.filter_type) j.filter = {&v.filters[0], &v.filters[1]};
  }
  render_lanes(jobs.data(), channels, lane_work_.data(), lane_taps_.data());
  lane_voice_blocks_ += count;
  for (std::size_t l = 0; l < count; ++l) {
    Voice& v = voices_[indices[l]];
    SampleSource& src = *v.sample();
    src.position = jobs[l].position;
    v.frames_rendered += BLOCK_FRAMES;
    v.ended = !v.looping && src.position >= std::min(static_cast<double>(src.frames), src.end);
  }
#else
  (void)indices;
  (void)count;
  (void)channels;
#endif
}

}  // namespace orvex::audio
