#pragma once
// The binaural renderer: head-related impulse responses measured on a
// dummy head (the MIT KEMAR set that libmysofa ships), sampled once on a
// regular grid of directions, interpolated bilinearly for a voice's
// direction and convolved with one block of its mono signal per ear.
//
// The pieces follow the life of the engine: one `Hrtf` for the engine's
// rate, one `BinauralEffect` per binaural voice (its convolution history),
// kept in a pool of 48 made in advance that may grow to 96 as voices give
// effects back. `BinauralSystem` owns all of it and loads the data on a
// worker thread the first time a binaural voice asks for it, because
// reading and resampling the file takes a few hundred milliseconds.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/audio.h"

namespace orvex::audio::spatial {

// Where Debian's libmysofa keeps the KEMAR set.
inline constexpr const char* DEFAULT_SOFA_PATH = "/usr/share/libmysofa/default.sofa";
// Filters are cut to this many taps after the delay common to all of them.
inline constexpr std::size_t HRTF_TAPS = 256;
// Effects made when the data is loaded, and the most kept for reuse.
inline constexpr std::size_t EFFECT_POOL_INITIAL = 48;
inline constexpr std::size_t EFFECT_POOL_MAX = 96;

// True for the rates the renderer works at (44100 and 48000 Hz).
bool binaural_rate_supported(std::uint32_t rate);

// Impulse responses on a grid: azimuth every 5° all round, elevation every
// 10° from −40° to +90°.
class Hrtf {
 public:
  static constexpr std::size_t AZIMUTHS = 72;
  static constexpr std::size_t ELEVATIONS = 14;
  static constexpr float AZIMUTH_STEP = 5.0f;
  static constexpr float ELEVATION_STEP = 10.0f;
  static constexpr float ELEVATION_MIN = -40.0f;

  // Reads a SOFA file resampled to `rate`. The error text says why not.
  static std::expected<std::unique_ptr<Hrtf>, std::string> load(const std::string& path, std::uint32_t rate);
  // A grid filled by `response(azimuth°, elevation°, left, right)` (tests;
  // azimuth counter-clockwise from ahead, so 90° is the left).
  template <class F>
  static std::unique_ptr<Hrtf> from_function(std::uint32_t rate, F&& response) {
    auto h = std::unique_ptr<Hrtf>(new Hrtf(rate));
    for (std::size_t e = 0; e < ELEVATIONS; ++e)
      for (std::size_t a = 0; a < AZIMUTHS; ++a)
        response(static_cast<float>(a) * AZIMUTH_STEP, ELEVATION_MIN + static_cast<float>(e) * ELEVATION_STEP,
                 h->left(a, e), h->right(a, e));
    return h;
  }

  std::uint32_t rate() const { return rate_; }
  // The filters for a direction in listener space (x right, y up, z back;
  // need not be unit length), interpolated bilinearly between the four
  // nearest grid points. `left` and `right` hold HRTF_TAPS values each.
  void interpolate(const Vec3& direction, float* left, float* right) const;

 private:
  explicit Hrtf(std::uint32_t rate) : rate_(rate), data_(AZIMUTHS * ELEVATIONS * 2 * HRTF_TAPS, 0.0f) {}
  float* left(std::size_t a, std::size_t e) { return &data_[((e * AZIMUTHS + a) * 2) * HRTF_TAPS]; }
  float* right(std::size_t a, std::size_t e) { return left(a, e) + HRTF_TAPS; }
  const float* left(std::size_t a, std::size_t e) const {
    return &data_[((e * AZIMUTHS + a) * 2) * HRTF_TAPS];
  }
  const float* right(std::size_t a, std::size_t e) const { return left(a, e) + HRTF_TAPS; }

  std::uint32_t rate_;
  std::vector<float> data_;
};

// One voice's renderer: the last HRTF_TAPS − 1 input samples and the filters
// of the previous block, so that a moving source is cross-faded from the old
// filters to the new ones across the block instead of clicking.
class BinauralEffect {
 public:
  explicit BinauralEffect(const Hrtf& hrtf);

  // Renders BLOCK_FRAMES mono samples into two channels (not interleaved).
  // `spatial_blend` 0 passes the input to both ears unchanged, 1 is fully
  // binaural. A direction of (near) zero length is straight ahead.
  void apply(const float* in, const Vec3& direction, float spatial_blend, float* out_left, float* out_right);
  // Forgets the history, ready for another voice.
  void reset();

 private:
  const Hrtf* hrtf_;
  std::array<float, HRTF_TAPS - 1 + BLOCK_FRAMES> history_{};
  std::array<float, HRTF_TAPS> left_{}, right_{}, next_left_{}, next_right_{};
  Vec3 direction_{};
  float blend_ = 0.0f;
  bool primed_ = false;
};

class BinauralSystem {
 public:
  // No data is read here. At a rate the renderer does not support the
  // warning is logged now and binaural voices use the head model for good.
  explicit BinauralSystem(std::uint32_t rate, std::string sofa_path = DEFAULT_SOFA_PATH);
  // Waits for a running load to end.
  ~BinauralSystem();
  BinauralSystem(const BinauralSystem&) = delete;
  BinauralSystem& operator=(const BinauralSystem&) = delete;

  // Render side. An effect for a new binaural voice, or nothing while the
  // data is not loaded (the first call asks for the load) or cannot be.
  std::unique_ptr<BinauralEffect> take();
  // Render side. A voice's effect goes back: reset and kept while the pool
  // holds fewer than EFFECT_POOL_MAX, freed otherwise.
  void give_back(std::unique_ptr<BinauralEffect> effect);
  std::size_t pooled() const { return pool_.size(); }

  // Game side. Starts the load on a worker when a voice has asked for it
  // (or at once when `now` is set). Cheap when there is nothing to do.
  void poll(bool now = false);
  // True once the data is loaded; false while loading, after a failure and
  // at unsupported rates. Any thread.
  bool ready() const { return state_.load(std::memory_order_acquire) == State::Ready; }
  // True when loading ended, either way (tests wait on it). Any thread.
  bool settled() const;
  std::uint32_t rate() const { return rate_; }

 private:
  enum class State : std::uint8_t { Idle, Wanted, Loading, Ready, Failed };
  void load();

  std::uint32_t rate_;
  std::string path_;
  std::atomic<State> state_{State::Idle};
  // Written by the worker before `Ready` is published, then only by the
  // render side.
  std::unique_ptr<Hrtf> hrtf_;
  std::vector<std::unique_ptr<BinauralEffect>> pool_;
  std::mutex thread_mutex_;
  std::thread worker_;
};

}  // namespace orvex::audio::spatial
