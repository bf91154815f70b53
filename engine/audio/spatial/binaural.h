#pragma once
// The binaural renderer: head-related impulse responses measured on a
// dummy head (the MIT KEMAR set, converted at build time into the engine's
// own HRIR files, see hrir_file.h), sampled on a regular grid of directions,
// interpolated bilinearly for a voice's direction and applied to one block
// of its mono signal per ear.
//
// The filters are minimum phase and short (the converter shapes and cuts
// them to the length that keeps the responses within 1 dB: 80 taps at
// 48 kHz), so a direct convolution is cheap; each ear's arrival time is a
// separate fractional delay.
//
// The pieces follow the life of the engine: one `Hrtf` for the engine's
// rate, one `BinauralEffect` per binaural voice (its convolution and delay
// history), all made on a worker thread when the data is loaded, so that
// the render side never allocates or frees one. `BinauralSystem` owns all
// of it.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/spatial/hrir_file.h"

namespace orvex::audio::spatial {

// Effects made when the data is loaded: one for every binaural voice there
// can be at once, so that the pool never grows or shrinks on the render
// side. Voices beyond it use the head model.
inline constexpr std::size_t EFFECT_POOL_SIZE = 96;
// The longest filter a renderer takes.
inline constexpr std::size_t MAX_HRIR_TAPS = HRIR_MAX_TAPS;

// True for the rates the renderer works at (44100 and 48000 Hz).
bool binaural_rate_supported(std::uint32_t rate);

// One direction's filters and delays, interpolated for a voice.
struct HrirPair {
  alignas(32) std::array<float, MAX_HRIR_TAPS> left{};
  alignas(32) std::array<float, MAX_HRIR_TAPS> right{};
  float delay_left = 0.0f;
  float delay_right = 0.0f;
};

class Hrtf {
 public:
  // Reads an HRIR file made for `rate`. The error says why not: the codes
  // of read_hrir_file, and InvalidData for a set that does not fit `rate`.
  static std::expected<std::unique_ptr<Hrtf>, Error> load(const std::filesystem::path& file,
                                                          std::uint32_t rate);
  // A set already in memory (tests, and the file once read).
  static std::expected<std::unique_ptr<Hrtf>, Error> from_set(HrirSet set, std::uint32_t rate);

  std::uint32_t rate() const { return set_.rate; }
  std::size_t taps() const { return set_.taps; }
  // The filters and delays for a direction in listener space (x right, y
  // up, z back; need not be unit length), interpolated bilinearly between
  // the four nearest grid points.
  void interpolate(const Vec3& direction, HrirPair& out) const;
  // The delays alone, as `interpolate` gives them.
  void interpolate_delays(const Vec3& direction, float& left, float& right) const;

 private:
  // The four grid directions around a direction and their weights.
  struct Cell {
    std::array<std::size_t, 4> at;
    std::array<float, 4> weight;
  };
  explicit Hrtf(HrirSet set) : set_(std::move(set)) {}
  Cell locate(const Vec3& direction) const;
  void interpolate_delays(const Cell& cell, float& left, float& right) const;

  HrirSet set_;
};

// One voice's renderer: the recent input for the convolution, each ear's
// recent output for its delay, and the filters in use. A moving source's
// delays glide across every block; its filters are kept until it has moved
// about a degree, then the old ones are cross-faded into the new ones
// across a block instead of clicking.
class BinauralEffect {
 public:
  explicit BinauralEffect(const Hrtf& hrtf);

  // Renders BLOCK_FRAMES mono samples into two channels (not interleaved).
  // `spatial_blend` 0 passes the input to both ears unchanged, 1 is fully
  // binaural. A direction of (near) zero length is straight ahead.
  void apply(const float* in, const Vec3& direction, float spatial_blend, float* out_left, float* out_right);
  // Forgets the history, ready for another voice.
  void reset();

  // Samples of latency every output has on top of the filters' delays (the
  // fractional delay reads this far behind the newest sample).
  static constexpr std::size_t DELAY_OFFSET = 2;
  // Output kept for the ears' delays: the longest delay, the offset and
  // the interpolation's neighbours.
  static constexpr std::size_t DELAY_HISTORY = 136;

 private:
  const Hrtf* hrtf_;
  std::size_t taps_;
  alignas(32) std::array<float, MAX_HRIR_TAPS + BLOCK_FRAMES> input_{};
  alignas(32) std::array<float, DELAY_HISTORY + BLOCK_FRAMES> wet_left_{};
  alignas(32) std::array<float, DELAY_HISTORY + BLOCK_FRAMES> wet_right_{};
  HrirPair current_;
  HrirPair next_;
  // The direction the current filters were made for.
  Vec3 filter_direction_{};
  float blend_ = 0.0f;
  bool primed_ = false;
};

class BinauralSystem {
 public:
  // No data is read here. At a rate the renderer does not support the
  // warning is logged now and binaural voices use the head model for good.
  // `folder` holds the HRIR files (default-<rate>.hrir).
  explicit BinauralSystem(std::uint32_t rate, std::filesystem::path folder = {});
  // Waits for a running load to end.
  ~BinauralSystem();
  BinauralSystem(const BinauralSystem&) = delete;
  BinauralSystem& operator=(const BinauralSystem&) = delete;

  // Game side, before the load starts: where the HRIR files are.
  void set_folder(std::filesystem::path folder);
  // The file the system reads for its rate.
  std::filesystem::path file() const;

  // Any thread. Asks for the data; `poll` starts the load. Cheap when the
  // data is asked for already.
  void request();
  // Render side. An effect for a binaural voice from the pool, or nothing
  // while the data is not loaded (this asks for it), cannot be, or every
  // effect is in use. Never allocates.
  std::unique_ptr<BinauralEffect> take();
  // Render side. A voice's effect goes back, reset. Never frees.
  void give_back(std::unique_ptr<BinauralEffect> effect);
  std::size_t pooled() const { return pool_count_; }

  // Game side. Starts the load on a worker when it was asked for (or at
  // once when `now` is set). Cheap when there is nothing to do.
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
  std::filesystem::path folder_;
  std::atomic<State> state_{State::Idle};
  // Written by the worker before `Ready` is published, then only by the
  // render side. The pool's storage holds every effect there is, so giving
  // one back never needs room.
  std::unique_ptr<Hrtf> hrtf_;
  std::vector<std::unique_ptr<BinauralEffect>> pool_;
  std::size_t pool_count_ = 0;
  std::mutex thread_mutex_;
  std::thread worker_;
};

}  // namespace orvex::audio::spatial
