/*
 * Mixes voices into buses and buses into a stereo master, one fixed-size block at a time. fill and
 * discard consume the finished block and call render_block when it is used up. That applies
 * waiting commands, renders voices into scratch rows, mixes the rows into buses, then runs the
 * compressor, master volume and routing. Parameters glide: a block ramps from the value before its
 * step to the value after it. Suitable sample voices are rendered eight at a time with the same
 * arithmetic as the single path, so a voice can change paths between blocks. Finished requests go
 * back through the channel.
 */
#include "engine/audio/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace orvex::audio {

namespace {

constexpr float kHalfPi = 0.5f * std::numbers::pi_v<float>;
constexpr float kQuarterPi = 0.25f * std::numbers::pi_v<float>;
// Glide times in seconds: long enough to hide the steps between position updates, short enough to
// follow movement.
constexpr float kSpatialGlide = 0.02f;
constexpr float kRearPitchGlide = 0.05f;
// Most source frames, or tone rate factor, that one output frame may advance.
constexpr double MAX_RATE = 65536.0;
constexpr float kMaxToneFrequency = 1.0e6f;

// Merges several lambdas into one callable for std::visit, so a command type without a handler
// fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Seconds on the clock to a frame index, rounded, saturating at both ends.
std::uint64_t to_frame(double seconds, double rate) {
  const double f = std::round(seconds * rate);
  // Written as a negation so that a not-a-number value lands on frame 0 as well as negative ones.
  if (!(f > 0.0)) return 0;
  if (f >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(f);
}

// Interpolates between x1 and x2: t = 0 gives x1 and t = 1 gives x2. x0 and x3 only shape the
// slopes at the two ends.
float catmull_rom(float x0, float x1, float x2, float x3, float t) {
  return x1 + t * ((x2 - x0) * 0.5f +
                   t * (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3 + t * (1.5f * (x1 - x2) + 0.5f * (x3 - x0))));
}

float smoothstep(float x) { return x * x * (3.0f - 2.0f * x); }

// The loop region a sample voice renders with: the start inside the sound,
// the end at least one frame past the start and otherwise no further than
// the voice's end. Taps past the last frame read the last frame.
struct LoopRegion {
  double start;
  double end;
};
LoopRegion loop_region(double loop_start, double loop_end, double end, double frames) {
  // A start at the very end of the sound still yields a region one frame long, which keeps the
  // fmod by the loop length in render_sample from dividing by zero.
  const double start = std::clamp(loop_start, 0.0, frames);
  return {start, std::max(start + 1.0, std::min(end, loop_end))};
}

// Voices rendered side by side, one per vector lane.
constexpr std::size_t kLaneWidth = 8;
// The lane renderer's working memory: two channels of output and the
// fractions, for every lane and frame.
constexpr std::size_t kLaneWorkFloats = 3 * BLOCK_FRAMES * kLaneWidth;

// One lane's voice for a whole block: a mono or two-channel sample whose
// taps stay inside the sound (and its loop) for all BLOCK_FRAMES frames.
struct LaneJob {
  // The pointers are borrowed from a voice and its sound, so the voice list must not change while
  // a group is rendered. position is both input and result.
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

// Eight floats fill one vector, but eight doubles need two, which is why positions below come in a
// lo and a hi half.
typedef float F8 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef std::int32_t I8 __attribute__((vector_size(32)));

// out[j] holds element j of every in[l], lane l.
ORVEX_LANE_INLINE void transpose8(const F8* r, F8* o) {
  // Three rounds of shuffles: pairs of rows, then groups of four, then the two halves. Built-in
  // shuffles work within 128-bit halves first, so the crossing between halves is left to the last
  // round.
  const F8 t0 = __builtin_shufflevector(r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
  const F8 t1 = __builtin_shufflevector(r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
  const F8 t2 = __builtin_shufflevector(r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
  const F8 t3 = __builtin_shufflevector(r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
  const F8 t4 = __builtin_shufflevector(r[4], r[5], 0, 8, 1, 9, 4, 12, 5, 13);
  const F8 t5 = __builtin_shufflevector(r[4], r[5], 2, 10, 3, 11, 6, 14, 7, 15);
  const F8 t6 = __builtin_shufflevector(r[6], r[7], 0, 8, 1, 9, 4, 12, 5, 13);
  const F8 t7 = __builtin_shufflevector(r[6], r[7], 2, 10, 3, 11, 6, 14, 7, 15);
  const F8 u0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  const F8 u1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  const F8 u2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  const F8 u3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
  const F8 u4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
  const F8 u5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
  const F8 u6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
  const F8 u7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
  o[0] = __builtin_shufflevector(u0, u4, 0, 1, 2, 3, 8, 9, 10, 11);
  o[1] = __builtin_shufflevector(u1, u5, 0, 1, 2, 3, 8, 9, 10, 11);
  o[2] = __builtin_shufflevector(u2, u6, 0, 1, 2, 3, 8, 9, 10, 11);
  o[3] = __builtin_shufflevector(u3, u7, 0, 1, 2, 3, 8, 9, 10, 11);
  o[4] = __builtin_shufflevector(u0, u4, 4, 5, 6, 7, 12, 13, 14, 15);
  o[5] = __builtin_shufflevector(u1, u5, 4, 5, 6, 7, 12, 13, 14, 15);
  o[6] = __builtin_shufflevector(u2, u6, 4, 5, 6, 7, 12, 13, 14, 15);
  o[7] = __builtin_shufflevector(u3, u7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// The same Catmull-Rom expression as catmull_rom(), on lanes.
ORVEX_LANE_INLINE void cubic8(const F8& x0, const F8& x1, const F8& x2, const F8& x3, const F8& t, F8& out) {
  out = x1 + t * ((x2 - x0) * 0.5f +
                  t * (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3 + t * (1.5f * (x1 - x2) + 0.5f * (x3 - x0))));
}

// One channel's voice filters across the lanes.
struct LaneBiquad {
  // Lanes without a filter keep zero coefficients, and the on mask selects their untouched input
  // at the end of process.
  F8 b0{}, b1{}, b2{}, a1{}, a2{}, x1{}, x2{}, y1{}, y2{};
  I8 on{};
  bool any = false;

  ORVEX_LANE_INLINE void load(const LaneJob* jobs, std::size_t channel) {
    for (std::size_t l = 0; l < kLaneWidth; ++l) {
      const Biquad* f = jobs[l].filter[channel];
      if (!f) continue;
      any = true;
      // All bits set, the form a vector comparison gives for true.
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
      // Only the history goes back; the coefficients were not changed here.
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
    // The history also shifts in lanes that have no filter, which does no harm because store skips
    // them.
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
  // Positions stay in double, as in render_sample: a float has 24 bits of mantissa and would lose
  // the fraction far into a long sound.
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
    // Position 10.25 gives whole frame 10, fraction 0.25 and, after the subtraction of 1 below,
    // first tap 9; the cubic then reads frames 9 to 12.
    const F4 t_lo = __builtin_convertvector(pos_lo - __builtin_convertvector(i_lo, D4), F4);
    const F4 t_hi = __builtin_convertvector(pos_hi - __builtin_convertvector(i_hi, D4), F4);
    const I8 i = __builtin_shufflevector(i_lo, i_hi, 0, 1, 2, 3, 4, 5, 6, 7) - 1;
    const F8 t = __builtin_shufflevector(t_lo, t_hi, 0, 1, 2, 3, 4, 5, 6, 7);
    std::memcpy(&first_tap[k * kLaneWidth], &i, sizeof i);
    std::memcpy(&frac[k * kLaneWidth], &t, sizeof t);
    const float te = kf * inv_nf;
    const F8 gain = (g0 + dg * te) * (v0 + dv * te);
    std::memcpy(&left[k * kLaneWidth], &gain, sizeof gain);
    // The step ramps from r0 towards r1 exactly as in render_sample, so the voice continues from
    // the same place on either path.
    pos_lo += r0_lo + dr_lo * kd * inv_n;
    pos_hi += r0_hi + dr_hi * kd * inv_n;
    kd += 1.0;
    kf += 1.0f;
  }
  // Hands the position after the block back to the caller, which stores it in the voice.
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
      // Loads four neighbouring frames without a bounds check; lane_ready has already proved that
      // they lie inside the sound.
      for (std::size_t l = 0; l < kLaneWidth; ++l) std::memcpy(&q[l], base[l] + i[l], sizeof(F4));
      const F8 a = __builtin_shufflevector(q[0], q[4], 0, 1, 2, 3, 4, 5, 6, 7);
      const F8 b = __builtin_shufflevector(q[1], q[5], 0, 1, 2, 3, 4, 5, 6, 7);
      const F8 c = __builtin_shufflevector(q[2], q[6], 0, 1, 2, 3, 4, 5, 6, 7);
      const F8 d = __builtin_shufflevector(q[3], q[7], 0, 1, 2, 3, 4, 5, 6, 7);
      const F8 ab_lo = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
      const F8 ab_hi = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
      const F8 cd_lo = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
      const F8 cd_hi = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
      // s0 to s3 now hold taps 0 to 3, with one lane per element, as cubic8 expects them.
      const F8 s0 = __builtin_shufflevector(ab_lo, cd_lo, 0, 1, 8, 9, 4, 5, 12, 13);
      const F8 s1 = __builtin_shufflevector(ab_lo, cd_lo, 2, 3, 10, 11, 6, 7, 14, 15);
      const F8 s2 = __builtin_shufflevector(ab_hi, cd_hi, 0, 1, 8, 9, 4, 5, 12, 13);
      const F8 s3 = __builtin_shufflevector(ab_hi, cd_hi, 2, 3, 10, 11, 6, 7, 14, 15);
      F8 t, gain, x;
      std::memcpy(&t, &frac[k * kLaneWidth], sizeof t);
      // left still holds this frame's gains and must be read before the output overwrites the same
      // place at the end of the loop body.
      std::memcpy(&gain, &left[k * kLaneWidth], sizeof gain);
      cubic8(s0, s1, s2, s3, t, x);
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
      // A stereo frame is two floats, so the index is doubled, and one eight-float load brings
      // four frames as left, right, left, right and so on.
      const std::int32_t* i = &first_tap[k * kLaneWidth];
      F8 q[kLaneWidth], s[kLaneWidth];
      for (std::size_t l = 0; l < kLaneWidth; ++l)
        std::memcpy(&q[l], base[l] + 2 * static_cast<std::ptrdiff_t>(i[l]), sizeof(F8));
      transpose8(q, s);
      F8 t, gain, x, y;
      std::memcpy(&t, &frac[k * kLaneWidth], sizeof t);
      std::memcpy(&gain, &left[k * kLaneWidth], sizeof gain);
      // After the transpose the even rows are the left channel's taps and the odd rows the right
      // channel's.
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
    // Eight frames of eight lanes form a square, so a transpose turns them into eight consecutive
    // frames per voice. This relies on BLOCK_FRAMES being a multiple of 8.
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
      // Interleaves left and right again: lo covers the first four frames of this group and hi the
      // last four.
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

// Adds a mono block to both channels of a stereo mix.
ORVEX_LANE_CLONES
void add_to_both(const float* mono, float* mix) {
#if ORVEX_HAVE_LANES
  for (std::size_t k = 0; k < BLOCK_FRAMES; k += 8) {
    F8 m, lo, hi;
    std::memcpy(&m, mono + k, sizeof m);
    std::memcpy(&lo, mix + 2 * k, sizeof lo);
    std::memcpy(&hi, mix + 2 * k + 8, sizeof hi);
    // Doubles the samples so that they line up with the interleaved mix: m0, m0, m1, m1 and so on.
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

}  // namespace

float Attenuation::gain_at(float d) const {
  const auto& p = params;
  auto ramp = [d](float min, float max) {
    // An empty or reversed range becomes a hard edge at min and avoids a division by zero.
    if (!(max > min)) return d <= min ? 1.0f : 0.0f;
    return std::clamp(1.0f - (d - min) / (max - min), 0.0f, 1.0f);
  };
  switch (kind) {
    case Kind::Curve: {
      // ramp is 1 up to min and 0 from max on. With min 1, max 11 and exponent 2, a distance of 6
      // gives 0.5 and then 0.25, which blends from the far gain p[3] towards the near gain p[4].
      const float e = std::pow(ramp(p[0], p[1]), p[2]);
      return (1.0f - e) * p[3] + e * p[4];
    }
    case Kind::Linear: {
      // The same blend without the exponent: p[2] is the gain from max on and p[3] the gain up to
      // min.
      const float t = ramp(p[0], p[1]);
      return (1.0f - t) * p[2] + t * p[3];
    }
    case Kind::Inverse: {
      const float ref = p[0] > 0.0f ? p[0] : 1e-6f;
      // Full gain inside the reference distance, then a falloff with p[1] as exponent and p[2] as
      // floor: reference 2, exponent 1 and distance 8 give 0.25.
      return std::max(p[2], 1.0f / std::pow(std::max(d / ref, 1.0f), p[1]));
    }
    case Kind::Fixed:
      return p[0];
  }
  return 1.0f;
}

float Bus::gain_target() const {
  float factor = 1.0f;
  // Overlapping ducks do not multiply, the strongest wins: volume 0.8 with factors 0.5 and 0.3
  // gives 0.24. When that one is removed the next strongest takes over.
  for (std::size_t i = 0; i < duck_count; ++i) factor = std::min(factor, ducks[i].factor);
  return std::max(volume * factor, 0.0f);
}

AudioEngine::AudioEngine(std::shared_ptr<CommandChannel> channel, std::shared_ptr<AudioClock> clock,
                         std::uint32_t sample_rate)
    : channel_(std::move(channel)),
      clock_(std::move(clock)),
      rate_(sample_rate == 0 ? HEADLESS_RATE : sample_rate),
      block_time_(static_cast<float>(BLOCK_FRAMES) / static_cast<float>(rate_)),
      binaural_(std::make_shared<spatial::BinauralSystem>(rate_)) {
  // Reserved up front, and start_voice holds the count at MAX_VOICES, so starting a voice does not
  // reallocate the list during a callback.
  voices_.reserve(MAX_VOICES);
  // One row beyond the voices serves as the dump for empty lanes in render_lane_group. Rows are
  // sized for stereo even when a voice is mono.
  rows_.assign((MAX_VOICES + 1) * 2 * BLOCK_FRAMES, 0.0f);
  lane_work_.assign(kLaneWorkFloats, 0.0f);
  lane_taps_.assign(BLOCK_FRAMES * kLaneWidth, 0);
  compressor_.configure(CompressorSettings{});
}

AudioEngine::~AudioEngine() {
  // Closing the channel tells the game side that nothing will take its commands any more.
  if (channel_) channel_->close();
}

Voice* AudioEngine::find(std::uint64_t id) {
  for (auto& v : voices_)
    if (v.id == id) return &v;
  return nullptr;
}

const Voice* AudioEngine::find_voice(std::uint64_t id) const {
  for (const auto& v : voices_)
    if (v.id == id) return &v;
  return nullptr;
}

Bus& AudioEngine::bus_at(BusIndex index) {
  // Indices past the limit share the last bus instead of reading outside the array.
  const std::size_t i = std::min<std::size_t>(index, MAX_BUSES - 1);
  // Buses are created in order of first use; a later index creates the
  // ones before it too (their names live on the game side).
  if (i >= bus_count_) bus_count_ = i + 1;
  return buses_[i];
}

void AudioEngine::release(std::unique_ptr<PlayRequest> request) {
  if (!request) return;
  // Requests are sent back so that their memory is freed on the game side and not in the callback.
  // When the return ring is full they wait in pending_release_, which render_block empties first.
  Garbage g{std::move(request)};
  if (channel_->give_back(g)) return;
  if (pending_count_ < pending_release_.size()) {
    pending_release_[pending_count_++] = std::move(g.request);
    return;
  }
  // Only reached when the game side has stopped collecting for a long
  // time; the request is then freed here.
}

// Swaps the last voice into the freed slot, so list order is not start order, and an index or
// reference to either voice is stale afterwards. A loop that removes must visit the same index
// again.
void AudioEngine::remove_voice(std::size_t index) {
  Voice& v = voices_[index];
  if (v.positional) detach_spatial(v);
  // Must come before release, since the status is reached through the request that is about to be
  // moved away.
  if (v.request && v.request->status) v.request->status->finished.store(true, std::memory_order_release);
  release(std::move(v.request));
  // Skipped for the last voice, which would otherwise be moved onto itself.
  if (index + 1 != voices_.size()) v = std::move(voices_.back());
  voices_.pop_back();
}

// Source frames per output frame: a 44100 Hz sound on a 48000 Hz device gives 0.91875, and 12
// semitones up double that to 1.8375. For tones the result scales the frequency, so the sound
// ratio is left out.
float AudioEngine::base_rate(const Voice& v) const {
  double r = v.speed;
  if (v.kind == SourceKind::Sample) r *= v.sound_ratio;
  r *= std::exp2(static_cast<double>(v.semitones) / 12.0) * std::exp2(static_cast<double>(v.cents) / 1200.0);
  // Finite but extreme pitch values must not overflow the read position.
  return static_cast<float>(std::min(r, MAX_RATE));
}

void AudioEngine::recompute_rate(Voice& v, float fade) {
  float target = base_rate(v);
  // Lowers the pitch of sources behind the listener: fully behind with 100 cents gives a factor of
  // about 0.944. The sign of the cents does not matter.
  if (v.positional) target *= std::exp2(-v.spatial.behind * std::fabs(v.spatial.rear_pitch_cents) / 1200.0f);
  v.rate.glide_to(target, fade);
}

// Computes where the source lies relative to the listener and aims the glides at it. With yaw 0
// and y pointing down, an offset of (3, 4, 0) gives ahead 3, right 4, distance 5 and a sine of the
// azimuth of 0.8.
void AudioEngine::update_geometry(Voice& v, bool jump) {
  auto& s = v.spatial;
  const float dx = s.position.x - listener_.x;
  const float dy = s.position.y - listener_.y;
  const float dz = s.position.z - listener_.z;
  const float sn = std::sin(listener_.yaw);
  const float cs = std::cos(listener_.yaw);
  const float ahead = cs * dx + sn * dy;
  // The sign flips with the direction of the y axis, so that right stays the listener's right in
  // both conventions.
  const float right = spatial_.y_down ? -sn * dx + cs * dy : sn * dx - cs * dy;
  const float up = dz;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float azimuth = std::atan2(right, ahead);
  float behind = 0.0f;
  // 0 up to 90 degrees to either side, rising to 1 straight behind: an azimuth of 135 degrees
  // gives 0.5.
  if (d > 0.0f && std::fabs(azimuth) > kHalfPi)
    behind = std::min((std::fabs(azimuth) - kHalfPi) / kHalfPi, 1.0f);
  const float gain = s.attenuation.gain_at(d);
  const bool near = d < 0.0001f;
  // Too close to have a direction, the source counts as straight ahead, which is back = -1; this
  // also avoids a division by zero.
  const float rn = near ? 0.0f : right / d;
  const float un = near ? 0.0f : up / d;
  const float back = near ? -1.0f : -ahead / d;
  // Narrows the panning near the listener, so a source passing through the head does not jump from
  // one side to the other.
  const float blend = std::clamp(d / std::max(spatial_.spread_distance, 0.000001f), 0.0f, 1.0f);
  const float pan = blend * std::sin(azimuth);
  // The unsmoothed values are kept for the head model, which mix_voice feeds with these instead of
  // the glides.
  s.ahead_now = ahead;
  s.right_now = right;
  s.up_now = up;
  s.distance_now = d;
  // A new voice starts at its true placement; gliding from the defaults would be heard as a sweep.
  // behind is left to the first begin_voice, which calls this again without the jump.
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
      // The model is built in place and holds state for this one voice, so it must be dropped when
      // the mode changes.
      if (!s.effect) s.head.emplace(rate_);
      break;
    case SpatialMode::Hrtf:
      s.head.emplace(rate_);
      break;
    case SpatialMode::Stereo:
      break;
  }
}

// Runs before a voice is removed or changes mode. The effect goes back to the binaural system for
// another voice to take; calling this with nothing attached changes nothing.
void AudioEngine::detach_spatial(Voice& v) {
  auto& s = v.spatial;
  if (s.effect) binaural_->give_back(std::move(s.effect));
  s.effect.reset();
  s.head.reset();
}

// Turns a request into a voice between blocks. The fields are copied or clamped out of the
// request, which is then kept by the voice because v.samples points into the sound it holds.
void AudioEngine::start_voice(std::unique_ptr<PlayRequest> req) {
  if (voices_.size() >= MAX_VOICES) {
    std::size_t victim = voices_.size();
    // At the limit the first voice in the list that does not loop gives way. If all of them loop,
    // the new request is reported as finished and goes back unplayed, so that nobody waits for it.
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (!voices_[i].looping) {
        victim = i;
        break;
      }
    }
    if (victim == voices_.size()) {
      if (req->status) req->status->finished.store(true, std::memory_order_release);
      release(std::move(req));
      return;
    }
    remove_voice(victim);
  }
  // Makes sure the bus counts as in use, since render_block clears and mixes only the first
  // bus_count_ buses.
  bus_at(req->bus);

  const std::uint64_t now = clock_->frames_rendered.load(std::memory_order_relaxed);
  const double now_s = static_cast<double>(now) / rate_;
  const double requested = req->at ? *req->at : now_s + static_cast<double>(req->delay);
  // A start time already in the past becomes now, so a late request plays from its beginning. With
  // the clock at 48000 frames, a rate of 48000 and a delay of 0.5 s, the start frame is 72000.
  const double start = std::max(now_s, requested);

  voices_.emplace_back();
  Voice& v = voices_.back();
  v.id = req->id;
  v.bus = std::min<BusIndex>(req->bus, MAX_BUSES - 1);
  v.kind = req->kind;
  // The maximum covers rounding in the conversion to seconds and back, which could land a frame
  // before now.
  v.start_frame = std::max(to_frame(start, rate_), now);
  v.positional = req->position.has_value();
  v.looping = req->looping;
  v.linear_pan = req->linear_pan;
  v.direct = req->direct;

  if (v.kind == SourceKind::Sample) {
    const Sound* sound = req->sound.get();
    const double sr = sound ? static_cast<double>(sound->sample_rate) : 0.0;
    v.samples = sound ? sound->samples.data() : nullptr;
    v.channels = sound ? static_cast<std::uint32_t>(std::min<std::uint64_t>(sound->channels, 1u << 16)) : 0;
    v.frames = sound ? sound->frames() : 0;
    v.sound_ratio = sr > 0.0 ? sr / rate_ : 1.0;
    const double frames = static_cast<double>(v.frames);
    // Times in the request are seconds and become source frames here: 0.5 s in a 44100 Hz sound is
    // frame 22050. A loop end of 0 or less stands for the end of the sound.
    v.loop_start = std::clamp(static_cast<double>(req->loop_start) * sr, 0.0, frames);
    v.loop_end = req->loop_end > 0.0f ? std::min(static_cast<double>(req->loop_end) * sr, frames) : frames;
    v.position = std::clamp(static_cast<double>(req->offset) * sr, 0.0, frames);
    // The duration counts from the offset: offset 1 s with duration 2 s ends at second 3 of the
    // sound, or at its end if that comes first.
    v.end = req->duration ? std::min(v.position + static_cast<double>(*req->duration) * sr, frames) : frames;
    // A positional voice is mixed down to mono, since placement needs a single source signal.
    v.stereo = v.channels >= 2 && !v.positional;
  } else {
    v.waveform = req->waveform;
    v.colour = req->colour;
    v.tone_frequency.set(std::clamp(req->tone_frequency, 0.0f, kMaxToneFrequency));
    if (req->duration) {
      v.has_duration = true;
      v.duration_frames = to_frame(*req->duration, rate_);
    }
  }

  v.volume.set(std::max(req->volume, 0.0f));
  if (req->fade_in > 0.0f) {
    v.fade.set(0.0f);
    // Counts from the block in which the voice starts, because begin_voice steps the fade and
    // voices still waiting are not stepped.
    v.fade.glide_to(1.0f, req->fade_in);
  } else {
    v.fade.set(1.0f);
  }
  v.speed = std::max(req->speed, 0.01f);
  v.semitones = req->semitones;
  v.cents = req->cents;
  v.rate.set(base_rate(v));
  if (req->pan) {
    v.pan_on = true;
    v.pan.set(std::clamp(*req->pan, -1.0f, 1.0f));
  }
  if (req->filter) {
    v.filter_type = req->filter->type;
    // Both filters get the same settings but keep separate histories, one per channel; a mono
    // voice uses the first.
    for (auto& f : v.filters)
      f.configure(req->filter->type, req->filter->freq, req->filter->q, req->filter->gain_db, rate_);
    v.cutoff.set(req->filter->freq);
  } else {
    v.cutoff.set(20000.0f);
  }
  if (req->tremolo) {
    v.tremolo_rate = std::max(req->tremolo->rate_hz, 0.0f);
    v.tremolo_depth.set(std::clamp(req->tremolo->depth, 0.0f, 1.0f));
  }
  v.occlusion.set(std::clamp(req->occlusion, 0.0f, 1.0f));

  if (v.positional) {
    auto& s = v.spatial;
    s.position = *req->position;
    s.follows_engine = !req->spatial_mode.has_value();
    s.mode = req->spatial_mode.value_or(spatial_.mode);
    s.attenuation = req->attenuation.value_or(Attenuation{});
    s.rear_lowpass = req->rear_lowpass ? req->rear_lowpass->on : spatial_.rear_lowpass != 0;
    s.rear_cutoff = req->rear_lowpass ? req->rear_lowpass->cutoff_hz : spatial_.rear_cutoff;
    // Starts nearly open at 20000 Hz. finish_voice moves the cutoff as the source goes behind the
    // listener.
    s.rear_filter.configure(FilterType::LowPass, 20000.0f, 0.5f, 0.0f, rate_);
    s.rear_pitch_cents = req->rear_pitch_cents;
    s.behind = 0.0f;
    // Needs the position, attenuation and listener in place, hence its position after the fields
    // above.
    update_geometry(v, true);
    attach_spatial(v);
  }
  v.request = std::move(req);
}

void AudioEngine::stop_voice(Voice& v, float fade) {
  // The first stop wins: a later one with another fade time does not restart or shorten the fade.
  if (v.stopping) return;
  v.stopping = true;
  // Without an audible signal there is nothing to fade, and a paused voice is not stepped, so its
  // fade would not advance. A removal frame of 0 is due at once.
  if (!v.started || fade <= 0.0f || v.paused) {
    v.has_remove_at = true;
    v.remove_at = 0;
    return;
  }
  v.fade.glide_to(0.0f, fade);
}

void AudioEngine::retarget_bus(Bus& bus, float glide) {
  // Glides last at least a millisecond, so a volume change with fade 0 does not click.
  bus.gain.glide_to(bus.gain_target(), std::max(glide, 0.001f));
}

// Runs one command between blocks. Commands for a voice that has already ended find no id and do
// nothing, so the game side need not know whether a voice still plays.
void AudioEngine::apply(AudioCommand& command) {
  std::visit(Overloaded{
                 [&](cmd::Play& c) {
                   if (c.request) start_voice(std::move(c.request));
                 },
                 [&](cmd::Stop& c) {
                   if (Voice* v = find(c.id)) stop_voice(*v, c.fade);
                 },
                 [&](cmd::SetVolume& c) {
                   if (Voice* v = find(c.id)) v->volume.glide_to(std::max(c.volume, 0.0f), c.fade);
                 },
                 [&](cmd::SetPitch& c) {
                   if (Voice* v = find(c.id)) {
                     v->semitones = c.semitones;
                     recompute_rate(*v, c.fade);
                   }
                 },
                 [&](cmd::SetSpeed& c) {
                   if (Voice* v = find(c.id)) {
                     v->speed = std::max(c.speed, 0.01f);
                     recompute_rate(*v, c.fade);
                   }
                 },
                 [&](cmd::SetPaused& c) {
                   if (Voice* v = find(c.id)) v->paused = c.paused;
                 },
                 [&](cmd::SetDetune& c) {
                   if (Voice* v = find(c.id)) {
                     v->cents = c.cents;
                     recompute_rate(*v, c.fade);
                   }
                 },
                 [&](cmd::SetPan& c) {
                   if (Voice* v = find(c.id)) {
                     const float p = std::clamp(c.pan, -1.0f, 1.0f);
                     // The first pan jumps, because the voice had no pan value to glide from;
                     // later ones glide.
                     if (!v->pan_on) {
                       v->pan_on = true;
                       v->pan.set(p);
                     } else {
                       v->pan.glide_to(p, c.fade);
                     }
                   }
                 },
                 [&](cmd::SetPosition& c) {
                   if (Voice* v = find(c.id); v && v->positional) v->spatial.position = {c.x, c.y, c.z};
                 },
                 [&](cmd::SetFilter& c) {
                   Voice* v = find(c.id);
                   if (!v) return;
                   if (!c.filter) {
                     v->filter_type.reset();
                     // The old frequency, q and gain are passed along so that the fields stay
                     // meaningful while the filter is off.
                     for (auto& f : v->filters) f.configure(std::nullopt, f.freq, f.q, f.gain_db, rate_);
                     return;
                   }
                   v->filter_type = c.filter->type;
                   for (auto& f : v->filters)
                     f.configure(c.filter->type, c.filter->freq, c.filter->q, c.filter->gain_db, rate_);
                   v->cutoff.set(c.filter->freq);
                 },
                 [&](cmd::GlideFilter& c) {
                   Voice* v = find(c.id);
                   if (!v) return;
                   if (!c.filter) {
                     v->filter_type.reset();
                     for (auto& f : v->filters) f.configure(std::nullopt, f.freq, f.q, f.gain_db, rate_);
                     return;
                   }
                   // With no running filter there is no cutoff to glide from, so the new one takes
                   // effect at once.
                   if (!v->filter_type) {
                     for (auto& f : v->filters)
                       f.configure(c.filter->type, c.filter->freq, c.filter->q, c.filter->gain_db, rate_);
                     v->cutoff.set(c.filter->freq);
                   } else {
                     for (auto& f : v->filters)
                       f.configure(c.filter->type, f.freq, c.filter->q, c.filter->gain_db, rate_);
                     v->cutoff.glide_to(c.filter->freq, c.fade);
                   }
                   v->filter_type = c.filter->type;
                 },
                 [&](cmd::SetTremolo& c) {
                   if (Voice* v = find(c.id)) {
                     v->tremolo_rate = std::max(c.rate, 0.0f);
                     v->tremolo_depth.glide_to(std::clamp(c.depth, 0.0f, 1.0f), c.fade);
                   }
                 },
                 [&](cmd::SetOcclusion& c) {
                   if (Voice* v = find(c.id)) v->occlusion.glide_to(std::clamp(c.amount, 0.0f, 1.0f), c.fade);
                 },
                 [&](cmd::SetBusFilter& c) {
                   Bus& b = bus_at(c.bus);
                   for (auto& f : b.filters) {
                     if (c.filter)
                       f.configure(c.filter->type, c.filter->freq, c.filter->q, c.filter->gain_db, rate_);
                     else
                       f.configure(std::nullopt, f.freq, f.q, f.gain_db, rate_);
                   }
                 },
                 [&](cmd::SetLooping& c) {
                   Voice* v = find(c.id);
                   if (!v) return;
                   v->looping = c.looping;
                   if (v->kind == SourceKind::Sample) {
                     // Recovers the sound's own rate from the ratio stored at the start: 0.91875
                     // times 48000 is 44100.
                     const double sr = v->sound_ratio * rate_;
                     const double frames = static_cast<double>(v->frames);
                     v->loop_start = std::clamp(static_cast<double>(c.loop_start) * sr, 0.0, frames);
                     v->loop_end =
                         c.loop_end > 0.0f ? std::min(static_cast<double>(c.loop_end) * sr, frames) : frames;
                   }
                 },
                 [&](cmd::SetToneFrequency& c) {
                   if (Voice* v = find(c.id); v && v->kind == SourceKind::Tone)
                     v->tone_frequency.glide_to(std::clamp(c.hz, 0.0f, kMaxToneFrequency), c.fade);
                 },
                 [&](cmd::SetListener& c) { listener_ = c.listener; },
                 [&](cmd::SetSpatial& c) {
                   const bool mode_changed = c.settings.mode != spatial_.mode;
                   spatial_ = c.settings;
                   // Other spatial settings, such as the spread distance or head radius, are read
                   // at each use and need no work on the voices.
                   if (!mode_changed) return;
                   if (spatial_.mode == SpatialMode::Binaural) binaural_->request();
                   // Voices that follow the engine's mode switch now, without a
                   // restart: their next block renders the new way.
                   for (auto& v : voices_) {
                     if (!v.positional || !v.spatial.follows_engine || v.spatial.mode == spatial_.mode)
                       continue;
                     detach_spatial(v);
                     v.spatial.mode = spatial_.mode;
                     attach_spatial(v);
                   }
                 },
                 [&](cmd::SetBusVolume& c) {
                   Bus& b = bus_at(c.bus);
                   b.volume = std::clamp(c.volume, 0.0f, 4.0f);
                   // Setting a volume also ends a mute, so the saved volume is not restored over
                   // it later.
                   b.muted = false;
                   retarget_bus(b, c.fade);
                   if (c.at_once) b.gain.set(b.gain_target());
                 },
                 [&](cmd::SetBusMuted& c) {
                   Bus& b = bus_at(c.bus);
                   // The saved volume is taken only on the change to muted; a second mute would
                   // otherwise save 0 and lose the level.
                   if (c.muted && !b.muted) {
                     b.saved_volume = b.volume;
                     b.volume = 0.0f;
                     b.muted = true;
                   } else if (!c.muted && b.muted) {
                     b.volume = b.saved_volume;
                     b.muted = false;
                   }
                   retarget_bus(b, c.fade);
                 },
                 [&](cmd::Duck& c) {
                   Bus& b = bus_at(c.bus);
                   if (b.duck_count < Bus::MAX_DUCKS)
                     b.ducks[b.duck_count++] = {c.key, std::clamp(c.factor, 0.0f, 1.0f)};
                   else
                     channel_->note_dropped_duck(c.bus);
                   retarget_bus(b, c.fade);
                 },
                 [&](cmd::Unduck& c) {
                   Bus& b = bus_at(c.bus);
                   std::size_t kept = 0;
                   // Compacts the list in place and drops each entry with this key, so a key that
                   // was ducked twice is released by one call.
                   for (std::size_t i = 0; i < b.duck_count; ++i)
                     if (b.ducks[i].key != c.key) b.ducks[kept++] = b.ducks[i];
                   b.duck_count = kept;
                   retarget_bus(b, c.fade);
                 },
                 [&](cmd::StopAll& c) {
                   for (auto& v : voices_)
                     if (!c.bus || v.bus == *c.bus) stop_voice(v, c.fade);
                 },
                 [&](cmd::SetCompressor& c) { compressor_.configure(c.settings); },
                 [&](cmd::SetMasterVolume& c) {
                   master_volume_.glide_to(std::clamp(c.volume, 0.0f, 4.0f),
                                           c.fade > 0.001f ? c.fade : 0.001f);
                   // Uses the target just set, which is already clamped.
                   if (c.at_once) master_volume_.set(master_volume_.target);
                 },
                 [&](cmd::SetRouting& c) {
                   // One over the square root of two: folding both channels into one keeps the
                   // power of unrelated signals. The four numbers are left from left and right,
                   // then right from left and right.
                   constexpr float h = 0.70710677f;
                   switch (c.routing) {
                     case OutputRouting::Both:
                       routing_target_ = {1.0f, 0.0f, 0.0f, 1.0f};
                       break;
                     case OutputRouting::LeftOnly:
                       routing_target_ = {h, h, 0.0f, 0.0f};
                       break;
                     case OutputRouting::RightOnly:
                       routing_target_ = {0.0f, 0.0f, h, h};
                       break;
                   }
                 },
             },
             command);
}

// Resamples n frames from v.position into out, starting at frame offset. Returns true when the
// sound is over; frames after the end are not written, which is why render_signal clears the row
// beforehand.
bool AudioEngine::render_sample(Voice& v, float* out, std::size_t offset, std::size_t n, float r0, float r1) {
  if (v.frames == 0 || v.channels == 0 || v.samples == nullptr) return true;
  const double frames = static_cast<double>(v.frames);
  const double end = std::min(frames, v.end);
  const LoopRegion loop = loop_region(v.loop_start, v.loop_end, end, frames);
  const double loop_start = loop.start;
  const double loop_end = loop.end;
  const double loop_len = loop_end - loop_start;
  const std::int64_t last = static_cast<std::int64_t>(v.frames) - 1;
  const std::size_t ch = v.channels;
  const float* s = v.samples;
  // The rate is interpolated over the n frames of this block, so a pitch glide does not step at
  // block edges.
  const double dr = static_cast<double>(r1) - r0;
  const double inv_n = 1.0 / static_cast<double>(n);
  double pos = v.position;
  bool ended = false;

  for (std::size_t k = 0; k < n; ++k) {
    if (v.looping) {
      // fmod handles a step longer than the loop: with a loop from 100 to 200, position 305.5 goes
      // to 105.5.
      if (pos >= loop_end) pos = loop_start + std::fmod(pos - loop_start, loop_len);
    } else if (pos >= end) {
      ended = true;
      break;
    }
    // pos is never negative here, so truncation is floor.
    const std::int64_t i = static_cast<std::int64_t>(pos);
    const float t = static_cast<float>(pos - static_cast<double>(i));
    const std::size_t o = offset + k;
    // The fast path for the middle of the sound. A looping voice also needs its last tap before
    // the loop end, since a tap past it must come from the loop's start.
    if (i >= 1 && i + 2 <= last && (!v.looping || static_cast<double>(i + 2) < loop_end)) {
      // Every tap inside the sound and before the loop end: read directly.
      const float* p = s + (i - 1) * static_cast<std::int64_t>(ch);
      if (ch == 1) {
        out[o] = catmull_rom(p[0], p[1], p[2], p[3], t);
      } else if (v.stereo) {
        out[2 * o] = catmull_rom(p[0], p[ch], p[2 * ch], p[3 * ch], t);
        out[2 * o + 1] = catmull_rom(p[1], p[ch + 1], p[2 * ch + 1], p[3 * ch + 1], t);
      } else {
        float sum = 0.0f;
        for (std::size_t c = 0; c < ch; ++c)
          sum += catmull_rom(p[c], p[ch + c], p[2 * ch + c], p[3 * ch + c], t);
        out[o] = sum / static_cast<float>(ch);
      }
      pos += r0 + dr * static_cast<double>(k) * inv_n;
      continue;
    }
    std::int64_t taps[4] = {i - 1, i, i + 1, i + 2};
    for (auto& tap : taps) {
      // Taps past the loop end wrap, so the curve joins end and start smoothly: with a loop from
      // 100 to 200, tap 201 reads frame 101. The clamp afterwards repeats the first or last frame
      // at the edges of the sound.
      if (v.looping && static_cast<double>(tap) >= loop_end)
        tap = static_cast<std::int64_t>(
            std::floor(loop_start + std::fmod(static_cast<double>(tap) - loop_start, loop_len)));
      tap = std::clamp<std::int64_t>(tap, 0, last);
    }
    auto at = [&](std::size_t c) {
      return catmull_rom(s[taps[0] * ch + c], s[taps[1] * ch + c], s[taps[2] * ch + c], s[taps[3] * ch + c],
                         t);
    };
    if (v.stereo) {
      out[2 * o] = at(0);
      out[2 * o + 1] = at(1);
    } else if (ch == 1) {
      out[o] = at(0);
    } else {
      float sum = 0.0f;
      for (std::size_t c = 0; c < ch; ++c) sum += at(c);
      // The average of the channels, so a mixdown is no louder than its loudest channel.
      out[o] = sum / static_cast<float>(ch);
    }
    pos += r0 + dr * static_cast<double>(k) * inv_n;
  }
  v.position = pos;
  // Catches an end reached by the last step, so the voice is removed now and not after a further
  // silent block.
  if (!v.looping && pos >= end) ended = true;
  return ended;
}

// Generates a tone from a phase between 0 and 1. It does not end on its own; render_signal cuts it
// off when it has a duration.
bool AudioEngine::render_tone(Voice& v, float* out, std::size_t offset, std::size_t n, float r0, float r1) {
  const float f0 = v.tone_frequency.current;
  const float f1 = v.tone_frequency.step(block_time_);
  const double inv_n = 1.0 / static_cast<double>(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double p = v.phase;
    double w = 0.0;
    switch (v.waveform) {
      case Waveform::Sine:
        w = std::sin(2.0 * std::numbers::pi * p);
        break;
      case Waveform::Square:
        w = p < 0.5 ? 1.0 : -1.0;
        break;
      case Waveform::Saw:
        w = 2.0 * p - 1.0;
        break;
      case Waveform::Triangle:
        w = 4.0 * std::fabs(p - 0.5) - 1.0;
        break;
    }
    // Half amplitude, matching the noise below.
    out[offset + k] = static_cast<float>(0.5 * w);
    const double x = static_cast<double>(k) * inv_n;
    // Frequency and rate both glide: 440 Hz at rate 1.5 sounds at 660 Hz. Adding to a phase
    // instead of computing it from time keeps the wave continuous while they change.
    v.phase += (f0 + (f1 - f0) * x) * (r0 + (r1 - r0) * x) / rate_;
    // floor removes whole cycles, however many one step covers, and keeps the phase precise over
    // long runs.
    v.phase -= std::floor(v.phase);
  }
  return false;
}

bool AudioEngine::render_noise(Voice& v, float* out, std::size_t offset, std::size_t n) {
  auto& b = v.pink;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t st = v.noise_state;
    // A xorshift generator. It visits the nonzero 32-bit values, whereas a state of 0 would stay
    // 0, so the state must start nonzero.
    st ^= st << 13;
    st ^= st >> 17;
    st ^= st << 5;
    v.noise_state = st;
    // Maps the 32-bit state to the range from -1 to 1.
    const float w = static_cast<float>(2.0 * static_cast<double>(st) / 4294967296.0 - 1.0);
    float value = w;
    if (v.colour == NoiseColour::Pink) {
      // Low-passed copies of the white noise with different corner frequencies add up to a
      // spectrum that falls by roughly 3 dB per octave.
      b[0] = 0.99886f * b[0] + 0.0555179f * w;
      b[1] = 0.99332f * b[1] + 0.0750759f * w;
      b[2] = 0.969f * b[2] + 0.153852f * w;
      b[3] = 0.8665f * b[3] + 0.3104856f * w;
      b[4] = 0.55f * b[4] + 0.5329522f * w;
      b[5] = -0.7616f * b[5] - 0.016898f * w;
      value = 0.11f * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w);
      // Set after the sum, so the next sample adds this one's white value: a delay of one sample.
      b[6] = 0.115926f * w;
    } else if (v.colour == NoiseColour::Brown) {
      // A leaky sum of the white noise; the division pulls it back towards zero so that it does
      // not drift away. The factor 3.5 makes up for its low level.
      v.brown = (v.brown + 0.02f * w) / 1.02f;
      value = 3.5f * v.brown;
    }
    out[offset + k] = 0.5f * value;
  }
  return false;
}

// Muffles and quietens a voice behind an obstacle, working on the whole row in place.
void AudioEngine::apply_occlusion(Voice& v, float* scratch, bool stereo) {
  const float o0 = v.occlusion.current;
  const float o1 = v.occlusion.step(block_time_);
  // Skipped only when both ends of the ramp are near zero, so a fade to no occlusion still gets
  // its last block.
  if (!(o0 > 0.0001f || o1 > 0.0001f)) {
    v.occlusion_on = false;
    return;
  }
  // Falls from 20000 Hz at 0 to 450 Hz at 1, evenly to the ear: half occlusion gives a factor of
  // 0.15, or 3000 Hz.
  const float cutoff = 20000.0f * std::pow(0.0225f, std::min(std::max(o1, 0.0f), 1.0f));
  const std::size_t channels = stereo ? 2 : 1;
  if (!v.occlusion_on) {
    v.occlusion_on = true;
    for (std::size_t c = 0; c < 2; ++c) {
      Biquad& f = v.occlusion_filters[c];
      // Clearing the type makes configure treat the filter as off and reset the history left from
      // an earlier occlusion.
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
  // Blends from dry to filtered over the first third of the range: occlusion 1/6 gives half and
  // half, and from 1/3 on the signal is fully filtered.
  const float s0 = smoothstep(std::clamp(3.0f * o0, 0.0f, 1.0f));
  const float s1 = smoothstep(std::clamp(3.0f * o1, 0.0f, 1.0f));
  for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
    const float t = static_cast<float>(k) / BLOCK_FRAMES;
    const float a = o0 + (o1 - o0) * t;
    // Full occlusion leaves a level of 0.2, and half leaves 0.6.
    const float level = 1.0f - a + 0.2f * a;
    const float s = s0 + (s1 - s0) * t;
    for (std::size_t c = 0; c < channels; ++c) {
      float& x = scratch[k * channels + c];
      const float y = v.occlusion_filters[c].process(x);
      x = level * (x + s * (y - x));
    }
  }
}

// Adds a finished row to the bus. The order decides the method: positional voices through the
// binaural effect, the head model or a plain pan, then voices with a pan, then the rest unchanged.
void AudioEngine::mix_voice(Voice& v, const float* scratch, Bus& bus) {
  float* mix = bus.mix.data();
  if (v.positional) {
    auto& s = v.spatial;
    // A binaural voice that started before the data was loaded moves over
    // to it once it is.
    if (s.mode == SpatialMode::Binaural && !s.effect && binaural_->ready() && (s.effect = binaural_->take()))
      s.head.reset();
    // These glides are stepped before the method is chosen, so they stay current when the voice
    // changes its spatial mode.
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
      const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
      // Components that glide separately need not form a unit vector, so the direction is
      // rescaled; when they cancel out, straight ahead is used.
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
      // Maps -1 to 1 onto 0 to a quarter turn, so the squares of the two gains add up to 1: the
      // centre gives about 0.707 on both sides.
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
      if (v.stereo) {
        // A balance, not a pan: it lowers the opposite side only. Pan 0.5 gives 0.5 on the left
        // and 1 on the right.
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
    add_to_both(scratch, mix);
  }
}

// Takes the start and end values of the block's ramps once, for whichever path renders the voice.
// Calling it twice in a block would advance the glides twice.
AudioEngine::VoicePlan AudioEngine::begin_voice(Voice& v, std::uint64_t now) {
  VoicePlan p;
  // A voice may start in the middle of a block, which keeps starts exact to the frame.
  // render_block has skipped voices that start in a later block, so the offset is below
  // BLOCK_FRAMES.
  if (!v.started && v.start_frame > now) p.offset = static_cast<std::size_t>(v.start_frame - now);
  v.started = true;
  p.n = BLOCK_FRAMES - p.offset;

  if (v.positional) {
    // Run per block because voice or listener may have moved; the rate must follow it, since it
    // depends on the behind value set there.
    update_geometry(v, false);
    if (v.spatial.rear_pitch_cents != 0.0f) recompute_rate(v, kRearPitchGlide);
  }

  p.r0 = v.rate.current;
  p.r1 = v.rate.step(block_time_);
  p.g0 = v.fade.current;
  p.g1 = v.fade.step(block_time_);
  p.vol0 = v.volume.current;
  p.vol1 = v.volume.step(block_time_);
  p.d0 = v.tremolo_depth.current;
  p.d1 = v.tremolo_depth.step(block_time_);
  p.tremolo = v.tremolo_rate > 0.0f && (p.d0 > 0.0f || p.d1 > 0.0f);

  if (v.filter_type) {
    const float c = v.cutoff.step(block_time_);
    // Recomputing costs a sine and a cosine, so changes of half a hertz or less wait. The
    // comparison is with the filter's own frequency, so small steps add up and are not lost.
    if (std::fabs(v.filters[0].freq - c) > 0.5f) {
      v.filters[0].freq = c;
      v.filters[0].recompute(rate_);
      if (std::fabs(v.filters[1].freq - c) > 0.01f) {
        v.filters[1].freq = c;
        v.filters[1].recompute(rate_);
      }
    }
  }
  return p;
}

bool AudioEngine::lane_rendering_available() { return ORVEX_HAVE_LANES != 0; }

// Decides whether the whole block can run without the checks render_sample makes per frame. When
// any condition fails the voice takes the single path, with the same result.
bool AudioEngine::lane_ready(const Voice& v, const VoicePlan& p) const {
#if ORVEX_HAVE_LANES
  if (!lanes_enabled_ || v.kind != SourceKind::Sample || v.samples == nullptr) return false;
  // A mono sound, or a two-channel one played as a stereo voice.
  if (!(v.channels == 1 && !v.stereo) && !(v.channels == 2 && v.stereo)) return false;
  if (p.offset != 0 || p.tremolo) return false;
  // Lane indices are 32-bit.
  if (v.frames < 8 || v.frames >= (std::uint64_t{1} << 30)) return false;
  // Negative or not-a-number rates fail here; the bound below depends on a position that does not
  // move back.
  if (!(p.r0 >= 0.0f && p.r1 >= 0.0f && p.r0 <= MAX_RATE && p.r1 <= MAX_RATE)) return false;
  const double pos = v.position;
  // The first tap is one frame before the position, so it must not start below frame 1.
  if (!(pos >= 1.0)) return false;
  // The position never moves back and each step is at most the larger
  // rate, so this bounds every position read in the block (with a frame to
  // spare for rounding). Below the loop end or the end by more than the
  // three taps ahead, the block neither wraps nor ends nor reads past it.
  const double bound = pos + static_cast<double>(BLOCK_FRAMES + 1) * std::max(p.r0, p.r1) + 1.0;
  const double frames = static_cast<double>(v.frames);
  const double end = std::min(frames, v.end);
  const double limit = v.looping ? loop_region(v.loop_start, v.loop_end, end, frames).end : end;
  // Every tap must lie inside the sound as well as before the loop's end.
  return bound + 3.0 <= std::min(limit, frames);
#else
  (void)v;
  (void)p;
  return false;
#endif
}

// The single path: source, envelopes and filter for one voice into its row. A stereo voice uses
// both halves of the row interleaved, a mono one the first BLOCK_FRAMES floats.
void AudioEngine::render_signal(Voice& v, const VoicePlan& p, float* scratch) {
  const std::size_t offset = p.offset;
  const std::size_t n = p.n;
  const std::size_t width = v.stereo ? 2 : 1;
  std::fill_n(scratch, BLOCK_FRAMES * width, 0.0f);

  bool ended = false;
  std::size_t rendered = n;
  if (v.kind == SourceKind::Sample) {
    ended = render_sample(v, scratch, offset, n, p.r0, p.r1);
  } else {
    if (v.has_duration) {
      const std::uint64_t left =
          v.duration_frames > v.frames_rendered ? v.duration_frames - v.frames_rendered : 0;
      // The last block renders just the frames that remain. An exact fit counts as ended too,
      // which saves an empty block.
      if (left <= n) {
        rendered = static_cast<std::size_t>(left);
        ended = true;
      }
    }
    if (v.kind == SourceKind::Tone)
      render_tone(v, scratch, offset, rendered, p.r0, p.r1);
    else
      render_noise(v, scratch, offset, rendered);
  }
  v.frames_rendered += n;
  v.ended = ended;

  // Envelopes: fade, volume and tremolo, interpolated over the voice's frames.
  const float g0 = p.g0, g1 = p.g1, vol0 = p.vol0, vol1 = p.vol1, d0 = p.d0, d1 = p.d1;
  // Radians per frame of the tremolo: 5 Hz at 48000 Hz is a cycle of 9600 frames.
  const double phase_step = 2.0 * std::numbers::pi * v.tremolo_rate / rate_;
  const float inv_n = 1.0f / static_cast<float>(n);
  for (std::size_t j = 0; j < n; ++j) {
    const float t = static_cast<float>(j) * inv_n;
    float gain = (g0 + (g1 - g0) * t) * (vol0 + (vol1 - vol0) * t);
    if (p.tremolo) {
      // The cosine starts at 1, so a tremolo begins at full level and dips to 1 minus the depth
      // half a cycle later.
      gain *= 1.0f - (d0 + (d1 - d0) * t) * (0.5f - 0.5f * static_cast<float>(std::cos(v.tremolo_phase)));
      v.tremolo_phase = std::fmod(v.tremolo_phase + phase_step, 2.0 * std::numbers::pi);
    }
    const std::size_t o = offset + j;
    if (v.stereo) {
      scratch[2 * o] *= gain;
      scratch[2 * o + 1] *= gain;
    } else {
      scratch[o] *= gain;
    }
  }

  if (v.filter_type) {
    if (v.stereo) {
      // Runs over the whole block, including silence before the start or after the end, so the
      // filter can ring out within it.
      for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
        scratch[2 * k] = v.filters[0].process(scratch[2 * k]);
        scratch[2 * k + 1] = v.filters[1].process(scratch[2 * k + 1]);
      }
    } else {
      for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) scratch[k] = v.filters[0].process(scratch[k]);
    }
  }
}

// Packs up to kLaneWidth voices that passed lane_ready into jobs, renders them together and writes
// positions back. Filter histories are updated directly through the pointers.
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
    // Plans are found by the voice's index in the list, so no voice may be removed between
    // begin_voice and this call.
    const VoicePlan& p = plans_[indices[l]];
    j.samples = v.samples;
    j.out = scratch_row(v.row);
    j.position = v.position;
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
    v.position = jobs[l].position;
    v.frames_rendered += BLOCK_FRAMES;
    v.ended = !v.looping && v.position >= std::min(static_cast<double>(v.frames), v.end);
  }
#else
  (void)indices;
  (void)count;
  (void)channels;
#endif
}

// Steps common to both paths that need the finished signal; a row must pass through here once
// before it is mixed.
void AudioEngine::finish_voice(Voice& v, float* scratch) {
  apply_occlusion(v, scratch, v.stereo);
  if (v.positional && v.spatial.rear_lowpass) {
    auto& s = v.spatial;
    // Slides evenly in pitch from 20000 Hz in front to the rear cutoff behind: with a rear cutoff
    // of 5000 Hz, behind 0.5 gives 10000 Hz.
    const float cutoff = 20000.0f * std::pow(s.rear_cutoff / 20000.0f, std::clamp(s.behind, 0.0f, 1.0f));
    if (std::fabs(s.rear_filter.freq - cutoff) > 0.01f) {
      s.rear_filter.freq = cutoff;
      s.rear_filter.recompute(rate_);
    }
    s.rear_filter.process_block(scratch, BLOCK_FRAMES);
  }
}

// Produces the next block. Commands come first so that they take effect from its first frame;
// voices are rendered before any is removed, because queues and plans refer to them by index.
void AudioEngine::render_block() {
  const std::uint64_t now = clock_->frames_rendered.load(std::memory_order_relaxed);

  // Requests the return ring could not take last time go first.
  while (pending_count_ > 0) {
    // Taken from the end, so the count alone marks what is left. If the ring is still full, the
    // request returns to its slot for the next block.
    Garbage g{std::move(pending_release_[pending_count_ - 1])};
    if (!channel_->give_back(g)) {
      pending_release_[pending_count_ - 1] = std::move(g.request);
      break;
    }
    --pending_count_;
  }

  while (channel_->receive(command_)) apply(command_);

  for (std::size_t b = 0; b < bus_count_; ++b) {
    buses_[b].mix.fill(0.0f);
    buses_[b].active = false;
  }
  direct_.mix.fill(0.0f);
  direct_.active = false;

  // Every voice's signal first, each into its own scratch row; the lane
  // voices go in groups once all are known.
  std::size_t queued = 0, queued_stereo = 0;
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    Voice& v = voices_[i];
    v.rendered = false;
    v.ended = false;
    // Due voices are not rendered; the mix pass below removes them.
    if (v.has_remove_at && v.remove_at <= now) continue;
    if (v.start_frame >= now + BLOCK_FRAMES) continue;
    if (v.started && v.paused) continue;
    v.rendered = true;
    // Remembers the row, because the mix pass may move this voice to another index while its
    // signal stays where it was rendered.
    v.row = static_cast<std::uint32_t>(i);
    plans_[i] = begin_voice(v, now);
    if (lane_ready(v, plans_[i])) {
      // Mono and stereo voices queue apart, since a group shares one channel count.
      if (v.stereo)
        stereo_queue_[queued_stereo++] = i;
      else
        lane_queue_[queued++] = i;
      continue;
    }
    render_signal(v, plans_[i], scratch_row(i));
    finish_voice(v, scratch_row(i));
  }
  for (std::size_t q = 0; q < queued; q += kLaneWidth) {
    const std::size_t count = std::min(kLaneWidth, queued - q);
    render_lane_group(&lane_queue_[q], count, 1);
    for (std::size_t l = 0; l < count; ++l)
      finish_voice(voices_[lane_queue_[q + l]], scratch_row(lane_queue_[q + l]));
  }
  for (std::size_t q = 0; q < queued_stereo; q += kLaneWidth) {
    const std::size_t count = std::min(kLaneWidth, queued_stereo - q);
    render_lane_group(&stereo_queue_[q], count, 2);
    for (std::size_t l = 0; l < count; ++l)
      finish_voice(voices_[stereo_queue_[q + l]], scratch_row(stereo_queue_[q + l]));
  }

  // Then the mix, visiting the voices in list order: a removed voice's slot
  // takes the last voice, which is visited next.
  for (std::size_t i = 0; i < voices_.size();) {
    Voice& v = voices_[i];
    if (v.has_remove_at && v.remove_at <= now) {
      remove_voice(i);
      continue;
    }
    if (!v.rendered) {
      ++i;
      continue;
    }
    Bus& bus = v.direct ? direct_ : buses_[v.bus];
    bus.active = true;
    mix_voice(v, scratch_row(v.row), bus);
    // Checked after mixing, so the block that ramps down to zero is still heard. All the
    // conditions together make sure that the glide is over and ended at silence, not merely passed
    // near it.
    const bool faded = v.stopping && v.fade.remaining <= 0.0f && v.fade.current <= 0.0001f &&
                       std::fabs(v.fade.current - v.fade.target) < 1e-7f;
    if (v.ended || faded) {
      remove_voice(i);
      continue;
    }
    ++i;
  }

  master_.fill(0.0f);
  for (std::size_t b = 0; b < bus_count_; ++b) {
    Bus& bus = buses_[b];
    // Stepped before the check for activity, so a bus glide keeps running while nothing plays on
    // it.
    const float b0 = bus.gain.current;
    const float b1 = bus.gain.step(block_time_);
    if (!bus.active) continue;
    if (bus.filters[0].type) {
      for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
        bus.mix[2 * k] = bus.filters[0].process(bus.mix[2 * k]);
        bus.mix[2 * k + 1] = bus.filters[1].process(bus.mix[2 * k + 1]);
      }
    }
    for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
      const float g = b0 + (b1 - b0) * static_cast<float>(k) / BLOCK_FRAMES;
      master_[2 * k] += g * bus.mix[2 * k];
      master_[2 * k + 1] += g * bus.mix[2 * k + 1];
    }
  }

  const float m0 = master_volume_.current;
  const float m1 = master_volume_.step(block_time_);
  const float pre = compressor_.settings.pre_gain;
  // Direct voices share the compressor with the mix, as loud as the master
  // volume lets the mix be heard, and join it after the master volume.
  float* direct = direct_.active ? direct_.mix.data() : nullptr;
  // The pre-gain goes to both signals alike, so their balance is unchanged when the compressor
  // measures the sum.
  if (pre != 1.0f) {
    for (auto& x : master_) x *= pre;
    if (direct)
      for (auto& x : direct_.mix) x *= pre;
  }
  // Measures the mix scaled by the master volume at the start of the block plus the direct voices,
  // which is the sum formed below.
  compressor_.process(master_.data(), BLOCK_FRAMES, static_cast<float>(rate_), direct, m0);
  for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
    const float g = m0 + (m1 - m0) * static_cast<float>(k) / BLOCK_FRAMES;
    master_[2 * k] *= g;
    master_[2 * k + 1] *= g;
  }
  // The two signals may exceed 1 together though the mix alone does not, so the sum is clipped
  // once more.
  if (direct)
    for (std::size_t i = 0; i < 2 * BLOCK_FRAMES; ++i) master_[i] = soft_clip(master_[i] + direct[i]);

  constexpr std::array<float, 4> identity{1.0f, 0.0f, 0.0f, 1.0f};
  // The common case of plain stereo that is not changing skips the matrix.
  if (!(routing_current_ == routing_target_ && routing_target_ == identity)) {
    const auto cur = routing_current_;
    const auto tgt = routing_target_;
    const bool same = cur == tgt;
    for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
      std::array<float, 4> m = tgt;
      if (!same) {
        // k + 1 makes the last frame land exactly on the target, so a routing change is complete
        // after one block.
        const float t = static_cast<float>(k + 1) / BLOCK_FRAMES;
        for (std::size_t i = 0; i < 4; ++i) m[i] = cur[i] + (tgt[i] - cur[i]) * t;
      }
      const float l = master_[2 * k];
      const float r = master_[2 * k + 1];
      master_[2 * k] = m[0] * l + m[1] * r;
      master_[2 * k + 1] = m[2] * l + m[3] * r;
    }
    routing_current_ = tgt;
  }

  output_ = master_;
  output_pos_ = 0;
  // Stored last: a reader that sees the new count with an acquire load also sees the writes made
  // before it. The next block starts at this frame.
  clock_->frames_rendered.store(now + BLOCK_FRAMES, std::memory_order_release);
}

// Copies out of finished blocks; the position carries over between calls, so a host may ask for
// any number of frames. Samples beyond the last whole frame of out are left unwritten.
void AudioEngine::fill(std::span<float> out, std::size_t channels) {
  const std::size_t ch = std::max<std::size_t>(channels, 1);
  const std::size_t frames = out.size() / ch;
  for (std::size_t f = 0; f < frames; ++f) {
    if (output_pos_ >= BLOCK_FRAMES) render_block();
    const float l = output_[2 * output_pos_];
    const float r = output_[2 * output_pos_ + 1];
    ++output_pos_;
    float* o = out.data() + f * ch;
    if (ch == 1) {
      // A mono device gets the average, which cannot be louder than the louder side. Further
      // channels of a surround device stay silent.
      o[0] = (l + r) * 0.5f;
    } else {
      o[0] = l;
      o[1] = r;
      for (std::size_t c = 2; c < ch; ++c) o[c] = 0.0f;
    }
  }
}

// Advances as fill does but throws the output away. Blocks are still rendered, so voices move on,
// commands are applied and finished requests are returned.
void AudioEngine::discard(std::uint64_t frames) {
  while (frames > 0) {
    if (output_pos_ >= BLOCK_FRAMES) render_block();
    // Takes what is left of the current block: with 10 frames left and 25 wanted, 10 go first and
    // the next round renders a new block.
    const std::uint64_t take = std::min<std::uint64_t>(frames, BLOCK_FRAMES - output_pos_);
    output_pos_ += static_cast<std::size_t>(take);
    frames -= take;
  }
}

}  // namespace orvex::audio
