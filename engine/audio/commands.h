#pragma once
// The commands the game side sends to the mixer. Each is a small fixed-size
// record; the only heap object is the boxed play request, which the mixer
// hands back through the return queue so that the game side frees it. Buses
// travel as indices, so no text reaches the render side. Values are validated and clamped before they are
// sent: the mixer never has to reject anything.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <concurrentqueue/concurrentqueue.h>

#include "engine/audio/audio.h"
#include "engine/audio/sound.h"

namespace orvex::audio {

using BusIndex = std::uint8_t;
static_assert(MAX_BUSES <= 32, "dropped ducks are noted in one bit per bus");

// Each bus's index on the render side.
constexpr BusIndex bus_index(Bus bus) { return static_cast<BusIndex>(bus); }
inline constexpr BusIndex BUS_SFX = bus_index(Bus::Sfx);
inline constexpr BusIndex BUS_MUSIC = bus_index(Bus::Music);
inline constexpr BusIndex BUS_UI = bus_index(Bus::Ui);
inline constexpr BusIndex BUS_VOICE = bus_index(Bus::Voice);
inline constexpr BusIndex BUS_SPEECH = bus_index(Bus::Speech);

enum class SourceKind : std::uint8_t { Sample, Tone, Noise };

// Everything the mixer needs to start a voice, already validated: the
// front end resolved the bus, applied jitter to the options and checked
// every number.
struct PlayRequest : VoiceOptions {
  std::uint64_t id = 0;
  std::shared_ptr<VoiceStatus> status;
  SoundPtr sound;  // sample sources only
  SourceKind kind = SourceKind::Sample;
  Waveform waveform = Waveform::Sine;
  NoiseColour colour = NoiseColour::White;
  float tone_frequency = 440.0f;
  BusIndex bus = BUS_SFX;
};

namespace cmd {
struct Play {
  std::unique_ptr<PlayRequest> request;
};
struct Stop {
  std::uint64_t id;
  float fade;
};
struct SetVolume {
  std::uint64_t id;
  float volume;
  float fade;
};
struct SetPitch {
  std::uint64_t id;
  float semitones;
  float fade;
};
struct SetSpeed {
  std::uint64_t id;
  float speed;
  float fade;
};
struct SetPaused {
  std::uint64_t id;
  bool paused;
};
struct SetDetune {
  std::uint64_t id;
  float cents;
  float fade;
};
struct SetPan {
  std::uint64_t id;
  float pan;
  float fade;
};
struct SetPosition {
  std::uint64_t id;
  float x, y, z;
};
struct SetFilter {
  std::uint64_t id;
  std::optional<FilterSpec> filter;
};
struct GlideFilter {
  std::uint64_t id;
  std::optional<FilterSpec> filter;
  float fade;
};
struct SetTremolo {
  std::uint64_t id;
  float rate;
  float depth;
  float fade;
};
struct SetOcclusion {
  std::uint64_t id;
  float amount;
  float fade;
};
struct SetBusFilter {
  BusIndex bus;
  std::optional<FilterSpec> filter;
};
struct SetLooping {
  std::uint64_t id;
  bool looping;
  float loop_start;
  float loop_end;
};
struct SetToneFrequency {
  std::uint64_t id;
  float hz;
  float fade;
};
struct SetListener {
  Listener listener;
};
struct SetSpatial {
  SpatialSettings settings;
};
struct SetBusVolume {
  BusIndex bus;
  float volume;
  float fade;
  // Jump to the volume from the next block on, without any glide.
  bool at_once = false;
};
struct SetBusMuted {
  BusIndex bus;
  bool muted;
  float fade;
};
struct Duck {
  BusIndex bus;
  std::uint64_t key;
  float factor;
  float fade;
};
struct Unduck {
  BusIndex bus;
  std::uint64_t key;
  float fade;
};
struct StopAll {
  std::optional<BusIndex> bus;
  float fade;
};
struct SetCompressor {
  CompressorSettings settings;
};
struct SetMasterVolume {
  float volume;
  float fade;
  // Jump to the volume from the next block on, without any glide.
  bool at_once = false;
};
struct SetRouting {
  OutputRouting routing;
};
}  // namespace cmd

// Alternatives in tag order (0 … 25).
using AudioCommand =
    std::variant<cmd::Play, cmd::Stop, cmd::SetVolume, cmd::SetPitch, cmd::SetSpeed, cmd::SetPaused,
                 cmd::SetDetune, cmd::SetPan, cmd::SetPosition, cmd::SetFilter, cmd::GlideFilter,
                 cmd::SetTremolo, cmd::SetOcclusion, cmd::SetBusFilter, cmd::SetLooping,
                 cmd::SetToneFrequency, cmd::SetListener, cmd::SetSpatial, cmd::SetBusVolume,
                 cmd::SetBusMuted, cmd::Duck, cmd::Unduck, cmd::StopAll, cmd::SetCompressor,
                 cmd::SetMasterVolume, cmd::SetRouting>;

// Checks a command's values: every number finite and every enumeration in
// range. Returns false when the command must not be sent. The mixer applies
// each command's own clamps when it runs it.
bool validate(AudioCommand& command);
bool validate(PlayRequest& request);

// Something the render side has let go of, to be freed on the game side.
struct Garbage {
  std::unique_ptr<PlayRequest> request;
};

// The queue from the game side to the mixer (many producers, one consumer)
// and the return path for released objects. Shared by `Audio`, every handle
// and the engine.
class CommandChannel {
 public:
  CommandChannel();

  // Validates and enqueues. False when invalid or when the engine is gone.
  bool send(AudioCommand command);
  // The engine's side: false when the queue is empty.
  bool receive(AudioCommand& out);

  // A fixed ring filled by the render side and emptied by the game side.
  // `give_back` never allocates; it returns false when the ring is full, in
  // which case the caller keeps the object for a later block.
  bool give_back(Garbage& garbage);
  // Frees everything given back so far. Game side, one thread at a time.
  std::size_t collect();

  // The render side notes a duck it dropped because the bus already held
  // the most it keeps; the game side takes the set of such buses (one bit
  // per bus index) and says so in the log.
  void note_dropped_duck(BusIndex bus) {
    dropped_ducks_.fetch_or(std::uint32_t{1} << (bus % 32), std::memory_order_relaxed);
  }
  std::uint32_t take_dropped_ducks() { return dropped_ducks_.exchange(0, std::memory_order_relaxed); }

  void close() { open_.store(false, std::memory_order_release); }
  bool is_open() const { return open_.load(std::memory_order_acquire); }

 private:
  moodycamel::ConcurrentQueue<AudioCommand> queue_;
  moodycamel::ConsumerToken consumer_;
  std::atomic<bool> open_{true};
  std::atomic<std::uint32_t> dropped_ducks_{0};

  static constexpr std::size_t RING = 1024;
  std::unique_ptr<Garbage[]> ring_;
  std::atomic<std::size_t> head_{0};  // written by the render side
  std::atomic<std::size_t> tail_{0};  // written by the game side
  std::mutex collect_mutex_;
};

}  // namespace orvex::audio
