#pragma once
// The game-side audio front end. Screens play named sounds through `Audio`
// and follow them through a `SoundHandle`; buses, the master chain and the
// positional settings are changed by commands. Nothing here waits for the
// render side: every operation validates its values and pushes one small
// command onto the mixer's queue, which the mixer drains before each block.
//
// Threads: `Audio` belongs to the main thread, except `play_samples` and
// the `SoundHandle` operations, which any thread may call (the command queue
// takes many producers). `now()` may be read from any thread.

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "engine/audio/sound.h"
#include "engine/audio/sound_library.h"

namespace orvex::audio {

class CommandChannel;
class AudioEngine;

// The mixer always renders this many stereo frames at a time.
inline constexpr std::size_t BLOCK_FRAMES = 256;
// Voices the mixer keeps at once; a new one evicts the oldest non-looping voice.
inline constexpr std::size_t MAX_VOICES = 128;
// The mixer's buses. Every voice plays on one; volume, mute, ducks, filter
// and stop_all address them. The built-in voice's speech plays on Speech
// past every bus (`PlayOptions::direct`), so that bus only groups it.
enum class Bus : std::uint8_t { Sfx = 0, Music = 1, Ui = 2, Voice = 3, Speech = 4 };
inline constexpr std::size_t MAX_BUSES = 5;
// "sfx", "music", "ui", "voice", "speech"; "?" for a value no bus has.
std::string_view bus_name(Bus bus);
// The bus of a name (settings keys, data files); for a name no bus has,
// nothing, and a warning in the log.
std::optional<Bus> bus_from_name(std::string_view name);
// The rate of the mixer when it runs without a device.
inline constexpr std::uint32_t HEADLESS_RATE = 48000;

enum class FilterType : std::uint8_t {
  LowPass = 0,
  HighPass = 1,
  BandPass = 2,
  Notch = 3,
  Peak = 4,
  LowShelf = 5,
  HighShelf = 6,
  AllPass = 7,
};

// One filter setting: type, cutoff or centre frequency, quality, gain (peak
// and shelf types only).
struct FilterSpec {
  FilterType type = FilterType::LowPass;
  float freq = 1000.0f;
  float q = 0.707f;
  float gain_db = 0.0f;
};

struct Tremolo {
  float rate_hz = 0.0f;
  float depth = 0.0f;
};

struct RearLowpass {
  bool on = true;
  float cutoff_hz = 700.0f;
};

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

enum class SpatialMode : std::uint8_t { Binaural = 0, Hrtf = 1, Stereo = 2 };

// A distance model for positional voices. The parameters are, by kind:
// Curve (min, max, exponent, far gain, near gain); Linear (min, max, far gain,
// near gain); Inverse (reference, rolloff, minimum gain); Fixed (gain).
struct Attenuation {
  enum class Kind : std::uint8_t { Curve = 0, Linear = 1, Inverse = 2, Fixed = 3 };
  Kind kind = Kind::Curve;
  std::array<float, 5> params{1.0f, 100.0f, 2.0f, 0.0001f, 1.0f};

  static Attenuation curve(float min, float max, float exponent, float far_gain, float near_gain) {
    return {Kind::Curve, {min, max, exponent, far_gain, near_gain}};
  }
  static Attenuation linear(float min, float max, float far_gain, float near_gain) {
    return {Kind::Linear, {min, max, far_gain, near_gain, 0.0f}};
  }
  static Attenuation inverse(float reference, float rolloff, float minimum_gain) {
    return {Kind::Inverse, {reference, rolloff, minimum_gain, 0.0f, 0.0f}};
  }
  static Attenuation fixed(float gain) { return {Kind::Fixed, {gain, 0.0f, 0.0f, 0.0f, 0.0f}}; }
  // The gain at distance d.
  float gain_at(float d) const;
};

struct SpatialSettings {
  std::uint32_t rear_lowpass = 1;
  float rear_cutoff = 700.0f;
  float spread_distance = 1.0f;
  float head_radius = 1.0f;
  bool y_down = true;
  SpatialMode mode = SpatialMode::Binaural;
};

struct Listener {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float yaw = 0.0f;
};

struct CompressorSettings {
  float pre_gain = 1.0f;
  float threshold_db = -12.0f;
  float attack = 0.003f;
  float release = 0.125f;
  float knee_db = 12.0f;
  float ratio = 12.0f;
};

enum class OutputRouting : std::uint8_t { Both = 0, LeftOnly = 1, RightOnly = 2 };

// How a voice plays: the play options that travel on to the mixer
// (commands.h), every field with its default.
struct VoiceOptions {
  std::optional<double> at;  // absolute start time on the audio clock
  float delay = 0.0f;        // seconds after now when `at` is absent
  float volume = 1.0f;
  float semitones = 0.0f;
  float cents = 0.0f;
  float speed = 1.0f;
  std::optional<float> pan;  // -1 left … 1 right; non-positional voices
  bool linear_pan = false;
  std::optional<Vec3> position;  // makes the voice positional
  std::optional<SpatialMode> spatial_mode;
  std::optional<Attenuation> attenuation;
  std::optional<RearLowpass> rear_lowpass;
  float rear_pitch_cents = 0.0f;
  std::optional<FilterSpec> filter;
  std::optional<Tremolo> tremolo;
  float occlusion = 0.0f;
  bool looping = false;
  float loop_start = 0.0f;
  float loop_end = 0.0f;  // 0 or less: the end of the sound
  float offset = 0.0f;
  std::optional<float> duration;  // seconds of source from `offset`
  float fade_in = 0.0f;
  // Mixed straight into the master compressor: no bus volume, duck or
  // filter and no master volume reaches the voice (the built-in speech
  // voice, which the game's volume settings must never silence). `bus`
  // still groups it for stop_all.
  bool direct = false;
};

// The parameters of one play request; every field has its default. The
// rest are used by the front end: the bus is resolved, the jitter applied
// and the limits checked before anything reaches the mixer.
struct PlayOptions : VoiceOptions {
  Bus bus = Bus::Sfx;
  float volume_jitter = 0.0f;
  float pitch_jitter = 0.0f;
  std::uint32_t cooldown_ms = 0;
  std::uint32_t max_instances = 0;  // 0: no limit
};

// Waveforms and colours of the generated sources.
enum class Waveform : std::uint8_t { Sine = 0, Square = 1, Saw = 2, Triangle = 3 };
enum class NoiseColour : std::uint8_t { White = 0, Pink = 1, Brown = 2 };

// Written by the render side when a voice ends, is evicted or is refused.
struct VoiceStatus {
  std::atomic<bool> finished{false};
};

// The handle of a started sound. Copying or dropping it never stops the
// sound. Every operation validates its values, sends one command and returns
// whether it was sent (false for values that are not finite or out of their
// domain, or for an empty handle). Commands for a voice that has ended are
// ignored by the mixer. Any thread may use a handle.
class SoundHandle {
 public:
  SoundHandle() = default;  // an empty handle: every operation is a no-op
  SoundHandle(std::shared_ptr<CommandChannel> channel, std::shared_ptr<const std::string> name,
              std::shared_ptr<VoiceStatus> status, std::uint64_t id);

  std::uint64_t id() const { return id_; }
  const std::string& name() const;
  // True once the voice has ended, been stopped, evicted or refused (an
  // empty handle reads finished). May read true one block late.
  bool finished() const;
  bool valid() const { return channel_ != nullptr; }

  bool stop(float fade = 0.0f) const;
  bool set_volume(float volume, float fade = 0.0f) const;
  bool set_pitch(float semitones, float fade = 0.0f) const;
  bool set_speed(float speed, float fade = 0.0f) const;
  bool set_paused(bool paused) const;
  bool set_detune(float cents, float fade = 0.0f) const;
  bool set_pan(float pan, float fade = 0.0f) const;
  bool set_position(float x, float y, float z) const;
  bool set_filter(std::optional<FilterSpec> filter) const;
  bool glide_filter(std::optional<FilterSpec> filter, float fade) const;
  bool set_tremolo(float rate_hz, float depth, float fade = 0.0f) const;
  bool set_occlusion(float amount, float fade = 0.0f) const;
  bool set_looping(bool looping, float loop_start = 0.0f, float loop_end = 0.0f) const;
  bool set_tone_frequency(float hz, float fade = 0.0f) const;

 private:
  std::shared_ptr<CommandChannel> channel_;
  std::shared_ptr<const std::string> name_;
  std::shared_ptr<VoiceStatus> status_;
  std::uint64_t id_ = 0;
};

// The audio time base: frames rendered over the mixer's rate. Written only by
// the render side, once per block.
struct AudioClock {
  std::atomic<std::uint64_t> frames_rendered{0};
  std::uint32_t sample_rate = HEADLESS_RATE;

  double seconds() const {
    return static_cast<double>(frames_rendered.load(std::memory_order_acquire)) /
           static_cast<double>(sample_rate);
  }
};

class Audio {
 public:
  // Output modes: 0 the default device, 1 paced by a thread, 2 (or any
  // other value) stepped by `advance`. The mixer renders at `headless_rate`
  // without a device. Mode 0 opens the device through the registered host
  // layer (see device_hook.h) and runs paced when there is none or it
  // cannot be opened; the game notices nothing.
  static Audio create(int mode, std::uint32_t headless_rate, std::optional<std::string> device_name,
                      SoundLibrary library);
  // Stepped at `rate`, for tests and the headless harness.
  static Audio stepped(SoundLibrary library, std::uint32_t rate = HEADLESS_RATE);
  // Stepped at 48000 Hz with an empty library (sounds must be played with
  // `play_samples` or registered later).
  Audio();

  Audio(Audio&&) noexcept;
  Audio& operator=(Audio&&) noexcept;
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;
  ~Audio();

  // Plays the named sound from the library. Returns nothing for an unknown
  // name (warned), a cooldown or instance limit, or invalid options.
  // Main thread.
  std::optional<SoundHandle> play(std::string_view name, const PlayOptions& options);
  // Plays an unnamed sound (the built-in voice's synthesised speech, for
  // instance). Cooldown and instance limit do not apply; jitter is ignored
  // so that no thread but the main one draws random numbers. Any thread.
  std::optional<SoundHandle> play_samples(SoundPtr sound, const PlayOptions& options);
  // Generated sources; `options.duration` (seconds of output) ends them.
  // Main thread.
  std::optional<SoundHandle> play_tone(Waveform waveform, float frequency_hz, const PlayOptions& options);
  std::optional<SoundHandle> play_noise(NoiseColour colour, const PlayOptions& options);

  // Bus and master commands. Each returns whether it was sent. Main thread.
  // With `at_once` a volume holds from the next block without any glide
  // (start-up); otherwise it glides over `fade` seconds.
  bool set_bus_volume(Bus bus, float volume, float fade = 0.0f, bool at_once = false);
  bool set_bus_muted(Bus bus, bool muted, float fade = 0.0f);
  bool duck(Bus bus, std::uint64_t key, float factor, float fade = 0.0f);
  bool unduck(Bus bus, std::uint64_t key, float fade = 0.0f);
  bool set_bus_filter(Bus bus, std::optional<FilterSpec> filter);
  // Stops every voice of `bus`, or every voice when no bus is given.
  bool stop_all(std::optional<Bus> bus, float fade = 0.0f);
  bool set_master_volume(float volume, float fade = 0.0f, bool at_once = false);
  bool set_compressor(const CompressorSettings& settings);
  bool set_routing(OutputRouting routing);

  // Positional settings: stored here (readable by screens) and sent.
  bool set_spatial(const SpatialSettings& settings);
  SpatialSettings spatial() const;
  bool set_listener(float x, float y, float z, float yaw);
  Listener listener() const;
  // True once the binaural renderer's data is loaded (it loads on a worker
  // once the mode becomes binaural or a binaural voice asks for it;
  // `set_spatial` and `collect_garbage` start it).
  bool binaural_available() const;
  // The folder of the binaural renderer's HRIR files (assets/hrtf); takes
  // effect when the data has not started loading yet.
  void set_hrtf_folder(const std::filesystem::path& folder);

  // The audio time in seconds. Any thread.
  double now() const;
  const AudioClock& clock() const;
  std::uint32_t sample_rate() const;

  // Stepped output: renders round(dt × rate) frames and discards them
  // (negative or NaN: nothing). Main thread, once per frame.
  void advance(double dt);
  // Stepped output: like `advance`, but the frames (out.size() / 2,
  // interleaved stereo) are copied into `out` (tests, capture). Main thread.
  void advance_into(std::span<float> out);
  // Runs `f` with the mixer under the output's lock, for tests and
  // diagnostics in the stepped mode. Main thread.
  void inspect_engine(const std::function<void(const AudioEngine&)>& f) const;
  // Frees what the render side has let go of (sounds, finished requests).
  // `play` and `advance` do this too; the frame loop may call it each frame.
  void collect_garbage();

  // The random generator for jitter. The front end owns one seeded with 0;
  // `seed_rng` reseeds it, `use_rng` makes play draw from the caller's
  // generator instead (which must outlive this object or be reset with
  // nullptr). Main thread.
  void seed_rng(std::uint64_t seed);
  void use_rng(std::mt19937_64* rng);
  // The monotonic clock behind `cooldown_ms` (tests substitute their own).
  void set_time_source(std::function<std::chrono::steady_clock::time_point()> source);

  // The sound library (a shared handle: copies see the same sounds).
  SoundLibrary& library();
  const SoundLibrary& library() const;

  // Absent without a device; may be empty when the host cannot name it.
  std::optional<std::string> device_name() const;
  // True when the mixer runs without a device (paced or stepped).
  bool headless() const;
  // The mode asked for at construction.
  int mode() const;
  // True when the frame loop must drive the mixer with `advance` (the
  // stepped output).
  bool is_stepped() const;

  // The handles returned by play whose voices have not been seen finished.
  std::size_t active_handle_count() const;

 private:
  struct Impl;
  explicit Audio(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvex::audio
