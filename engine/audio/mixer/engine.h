#pragma once
// The render side of the mixer. `AudioEngine` owns the voices, buses and the
// master chain; it applies the queued commands at the start of each block and
// renders BLOCK_FRAMES stereo frames per `render_block`. It is used by one
// thread at a time (the output's render side) and, once warmed up, never
// allocates, locks, logs or frees: released requests go back to the game side
// through the command channel.
//
// Its parts: engine.cpp (the block loop), sources.* (sample, tone and noise),
// lanes.* (eight sample voices at once in vector lanes), spatial_mix.cpp
// (listener, placement, occlusion, pan), buses.cpp (buses and the master
// chain) and voice_commands.cpp (starting, stopping and changing voices).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/audio/commands.h"
#include "engine/audio/dsp.h"
#include "engine/audio/spatial/binaural.h"
#include "engine/audio/mixer/voice.h"

namespace orvex::audio {

class AudioEngine {
 public:
  AudioEngine(std::shared_ptr<CommandChannel> channel, std::shared_ptr<AudioClock> clock,
              std::uint32_t sample_rate);
  // Closes the channel, so that later sends are dropped.
  ~AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Applies the queued commands, renders the next block into the output
  // block and advances the clock by BLOCK_FRAMES.
  void render_block();
  const std::array<float, 2 * BLOCK_FRAMES>& output_block() const { return output_; }

  // Writes out.size() / max(channels, 1) frames from the output block,
  // rendering new blocks as they are used up: one channel gets (L + R) / 2,
  // two get L and R, more get L, R and silence.
  void fill(std::span<float> out, std::size_t channels);
  // Pulls `frames` frames and throws them away (stepped output).
  void discard(std::uint64_t frames);

  std::uint32_t sample_rate() const { return rate_; }
  // The binaural renderer, shared with the game side, which starts loading
  // its data when a voice has asked for it.
  const std::shared_ptr<spatial::BinauralSystem>& binaural_system() const { return binaural_; }

  // Inspection (tests and diagnostics; render thread only).
  std::span<const Voice> voices() const { return {voices_.data(), voices_.size()}; }
  const Voice* find_voice(std::uint64_t id) const;
  std::size_t bus_count() const { return MAX_BUSES; }
  const BusState& bus(std::size_t index) const { return buses_[index]; }
  const Smoothed& master_volume() const { return master_volume_; }
  const Compressor& compressor() const { return compressor_; }
  const SpatialSettings& spatial() const { return spatial_; }
  const Listener& listener() const { return listener_; }
  std::array<float, 4> routing() const { return routing_current_; }
  std::array<float, 4> routing_target() const { return routing_target_; }

  // Steady sample voices render several at a time, one voice per vector
  // lane. Off renders every voice one sample at a time, the plain way; Auto
  // (the default) takes lanes for groups of voices large enough to pay for
  // a lane pass, and a lone voice (the menu's music) the plain way; All
  // takes lanes for every voice that can, even alone. All three give the
  // same output up to float rounding (tests compare them).
  enum class LaneMode { Off, Auto, All };
  void set_lane_mode(LaneMode mode) { lane_mode_ = mode; }
  // False where the compiler offers no vector extensions.
  static bool lane_rendering_available();
  LaneMode lane_mode() const { return lane_mode_; }
  // Voice-blocks rendered in lanes so far (diagnostics).
  std::uint64_t lane_voice_blocks() const { return lane_voice_blocks_; }

 private:
  // Each command, applied at the start of a block. Voice commands
  // (voice_commands.cpp) find their voice by id and ignore ended ones; bus
  // and master commands live in buses.cpp, listener and spatial settings in
  // spatial_mix.cpp.
  void apply(AudioCommand& command);
  void handle(cmd::Play& c);
  void handle(cmd::Stop& c);
  void handle(cmd::SetVolume& c);
  void handle(cmd::SetPitch& c);
  void handle(cmd::SetSpeed& c);
  void handle(cmd::SetPaused& c);
  void handle(cmd::SetDetune& c);
  void handle(cmd::SetPan& c);
  void handle(cmd::SetPosition& c);
  void handle(cmd::SetFilter& c);
  void handle(cmd::GlideFilter& c);
  void handle(cmd::SetTremolo& c);
  void handle(cmd::SetOcclusion& c);
  void handle(cmd::SetLooping& c);
  void handle(cmd::SetToneFrequency& c);
  void handle(cmd::SetBusFilter& c);
  void handle(cmd::SetBusVolume& c);
  void handle(cmd::SetBusMuted& c);
  void handle(cmd::Duck& c);
  void handle(cmd::Unduck& c);
  void handle(cmd::StopAll& c);
  void handle(cmd::SetCompressor& c);
  void handle(cmd::SetMasterVolume& c);
  void handle(cmd::SetRouting& c);
  void handle(cmd::SetListener& c);
  void handle(cmd::SetSpatial& c);

  void start_voice(std::unique_ptr<PlayRequest> request);
  void stop_voice(Voice& voice, float fade);
  void remove_voice(std::size_t index);
  void release(std::unique_ptr<PlayRequest> request);
  Voice* find(std::uint64_t id);
  BusState& bus_at(BusIndex index);
  void retarget_bus(BusState& bus, float glide);
  void recompute_rate(Voice& voice, float fade);
  float base_rate(const Voice& voice) const;
  void update_geometry(Voice& voice, bool jump);
  // Gives a positional voice the state its mode needs, or takes it back.
  void attach_spatial(Voice& voice);
  void detach_spatial(Voice& voice);

  // What one voice does in this block, with every parameter stepped.
  struct VoicePlan {
    std::size_t offset = 0;          // first frame of the block it renders
    std::size_t n = BLOCK_FRAMES;    // frames it renders
    float r0 = 1.0f, r1 = 1.0f;      // playback rate at the block's ends
    float g0 = 1.0f, g1 = 1.0f;      // fade gain
    float vol0 = 1.0f, vol1 = 1.0f;  // volume
    float d0 = 0.0f, d1 = 0.0f;      // tremolo depth
    bool tremolo = false;
  };
  // Marks the voice started, steps its rate, envelopes and filter cutoff
  // (retuning the filters) and returns the block's plan.
  VoicePlan begin_voice(Voice& voice, std::uint64_t now);
  // Whether the voice can render this block in a vector lane: a mono or
  // stereo sample whose taps stay inside the sound and its loop for the
  // whole block.
  bool lane_ready(const Voice& voice, const VoicePlan& plan) const;
  // Source, envelopes and voice filter, one sample at a time, into the
  // voice's scratch row; sets voice.ended when the source ended.
  void render_signal(Voice& voice, const VoicePlan& plan, float* scratch);
  // The same for up to eight lane-ready voices (indices into voices_) of
  // one width: 1 for mono voices, 2 for stereo ones.
  void render_lane_group(const std::size_t* indices, std::size_t count, std::size_t channels);
  // The queued lane voices in groups of kLaneWidth; a group too small to pay
  // for a lane pass renders the plain way (unless the mode is All).
  void render_lane_groups(const std::size_t* queue, std::size_t queued, std::size_t channels);
  // Occlusion and the rear low-pass, after the signal.
  void finish_voice(Voice& voice, float* scratch);
  float* scratch_row(std::size_t row) { return rows_.data() + row * 2 * BLOCK_FRAMES; }
  void apply_occlusion(Voice& voice, float* scratch, bool stereo);
  // Pans or places the voice's signal into its bus.
  void mix_voice(Voice& voice, const float* scratch, BusState& bus);
  // Buses through their filters and gains into the master block, then the
  // compressor, master volume, direct voices, soft clip and routing.
  void mix_master();

  std::shared_ptr<CommandChannel> channel_;
  std::shared_ptr<AudioClock> clock_;
  std::uint32_t rate_;
  float block_time_;

  std::vector<Voice> voices_;
  std::array<BusState, MAX_BUSES> buses_{};
  // Where direct voices mix; no command reaches it.
  BusState direct_;

  // One scratch row (room for a stereo block) per voice slot, so that every
  // voice's signal is rendered before the voices are mixed in list order,
  // and a spare row for lanes without a voice.
  std::vector<float> rows_;
  // Working memory of the lane renderer, allocated once.
  std::vector<float> lane_work_;
  std::vector<std::int32_t> lane_taps_;
  std::array<std::size_t, MAX_VOICES> lane_queue_{};
  std::array<std::size_t, MAX_VOICES> stereo_queue_{};
  std::array<VoicePlan, MAX_VOICES> plans_{};
  LaneMode lane_mode_ = LaneMode::Auto;
  std::uint64_t lane_voice_blocks_ = 0;
  std::array<float, 2 * BLOCK_FRAMES> master_{};
  std::array<float, 2 * BLOCK_FRAMES> output_{};
  std::array<float, BLOCK_FRAMES> binaural_left_{};
  std::array<float, BLOCK_FRAMES> binaural_right_{};
  std::size_t output_pos_ = BLOCK_FRAMES;  // frames of the output block already pulled

  std::shared_ptr<spatial::BinauralSystem> binaural_;
  SpatialSettings spatial_;
  Listener listener_;
  std::array<float, 4> routing_current_{1.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> routing_target_{1.0f, 0.0f, 0.0f, 1.0f};
  Compressor compressor_;
  Smoothed master_volume_{1.0f};

  // Requests the return ring could not take yet; handed back next block.
  std::array<std::unique_ptr<PlayRequest>, MAX_VOICES> pending_release_;
  std::size_t pending_count_ = 0;
  AudioCommand command_;
};

}  // namespace orvex::audio
