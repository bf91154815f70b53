#pragma once
// The render side's per-voice and per-bus state. Plain records owned by the
// engine; nothing here allocates. A voice holds one of three sources (a
// sample, a tone or noise) and the state every voice shares: envelopes,
// filters, pan and placement.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

#include "engine/audio/commands.h"
#include "engine/audio/dsp.h"
#include "engine/audio/spatial/binaural.h"
#include "engine/audio/spatial/head_model.h"

namespace orvex::audio {

// The state of a positional voice. By its mode it renders through a
// binaural effect, through the head model (inline, so that starting a voice
// never allocates), or by stereo panning with neither.
struct PositionalState {
  Vec3 position;
  SpatialMode mode = SpatialMode::Stereo;
  bool follows_engine = true;
  Attenuation attenuation;
  bool rear_lowpass = true;
  float rear_cutoff = 700.0f;
  Biquad rear_filter;
  float rear_pitch_cents = 0.0f;
  float behind = 0.0f;
  // Smoothed over 20 ms: gain, right, up, back, blend and pan.
  Smoothed gain, right, up, back, blend, pan;
  // This block's geometry, unsmoothed (the head model glides on its own).
  float ahead_now = 1.0f;
  float right_now = 0.0f;
  float up_now = 0.0f;
  float distance_now = 0.0f;
  std::unique_ptr<spatial::BinauralEffect> effect;
  std::optional<spatial::HeadModel> head;
};

// A sample source: positions are in the sound's frames.
struct SampleSource {
  const float* samples = nullptr;
  std::uint32_t channels = 0;
  std::uint64_t frames = 0;
  double sound_ratio = 1.0;  // sound rate / output rate
  double position = 0.0;
  double loop_start = 0.0;
  double loop_end = 0.0;
  double end = 0.0;
};

// A generated periodic waveform at a gliding frequency.
struct ToneSource {
  Waveform waveform = Waveform::Sine;
  double phase = 0.0;
  Smoothed frequency;
  std::optional<std::uint64_t> duration_frames;  // none: until stopped
};

// White, pink or brown noise from a xorshift generator.
struct NoiseSource {
  NoiseColour colour = NoiseColour::White;
  std::uint32_t state = 0x2545F491u;
  std::array<float, 7> pink{};
  float brown = 0.0f;
  std::optional<std::uint64_t> duration_frames;  // none: until stopped
};

// Alternatives in SourceKind's order.
using Source = std::variant<SampleSource, ToneSource, NoiseSource>;
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(SourceKind::Tone), Source>,
                             ToneSource>);
static_assert(std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(SourceKind::Noise), Source>,
                             NoiseSource>);

struct Voice {
  std::uint64_t id = 0;
  BusIndex bus = 0;
  // Owns the sound and the status; handed back to the game side at the end.
  std::unique_ptr<PlayRequest> request;
  Source source;

  SourceKind kind() const { return static_cast<SourceKind>(source.index()); }
  SampleSource* sample() { return std::get_if<SampleSource>(&source); }
  const SampleSource* sample() const { return std::get_if<SampleSource>(&source); }
  // The sample source's length and read position; 0 for generated sources.
  std::uint64_t sample_frames() const { return sample() ? sample()->frames : 0; }
  double sample_position() const { return sample() ? sample()->position : 0.0; }

  std::uint64_t start_frame = 0;
  bool has_remove_at = false;
  std::uint64_t remove_at = 0;
  bool started = false;
  bool paused = false;
  bool stopping = false;
  bool looping = false;
  bool stereo = false;
  bool linear_pan = false;
  bool direct = false;  // mixed past every bus and the master volume
  bool pan_on = false;
  bool positional = false;

  Smoothed fade{1.0f};
  Smoothed volume{1.0f};
  Smoothed rate{1.0f};
  Smoothed pan{0.0f};
  Smoothed cutoff{20000.0f};
  Smoothed tremolo_depth{0.0f};
  Smoothed occlusion{0.0f};
  float speed = 1.0f;
  float semitones = 0.0f;
  float cents = 0.0f;

  std::optional<FilterType> filter_type;
  std::array<Biquad, 2> filters;
  float tremolo_rate = 0.0f;
  double tremolo_phase = 0.0;
  bool occlusion_on = false;
  std::array<Biquad, 2> occlusion_filters;

  PositionalState spatial;
  std::uint64_t frames_rendered = 0;

  // This block's bookkeeping: whether the voice rendered, into which scratch
  // row, and whether its source ended.
  bool rendered = false;
  bool ended = false;
  std::uint32_t row = 0;
};

struct DuckEntry {
  std::uint64_t key = 0;
  float factor = 1.0f;
};

struct BusState {
  static constexpr std::size_t MAX_DUCKS = 32;

  std::array<float, 2 * BLOCK_FRAMES> mix{};
  bool active = false;
  float volume = 1.0f;
  bool muted = false;
  float saved_volume = 1.0f;
  std::array<DuckEntry, MAX_DUCKS> ducks{};
  std::size_t duck_count = 0;
  Smoothed gain{1.0f};
  std::array<Biquad, 2> filters;

  float gain_target() const;
};

}  // namespace orvex::audio
