/*
 * Turns live voices into finished stereo blocks in two passes over voices_. The first steps each
 * voice due in this block and writes its signal to a scratch row, alone or in a lane group; the
 * second mixes the rows and removes voices that are done. No voice may be removed during the first
 * pass, because plans, queues and rows are keyed by voice index. A removed voice's request goes
 * back through the channel, or waits in pending_release_ for a later block.
 */
#include "engine/audio/mixer/engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/audio/mixer/lanes.h"
#include "engine/audio/mixer/sources.h"

// The block loop: drain the commands, render every voice's signal (in
// lanes where it can), mix the voices into their buses, then the master
// chain (buses.cpp).

namespace orvex::audio {

namespace {

constexpr float kRearPitchGlide = 0.05f;

// Merges several lambdas into one callable for std::visit by inheriting their call operators; the
// guide below deduces the types. A variant alternative that no lambda accepts fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// A sample rate of 0 is replaced before block_time_ divides by it. That relies on rate_ being
// declared ahead of block_time_ and binaural_ in the class, since members initialize in
// declaration order.
AudioEngine::AudioEngine(std::shared_ptr<CommandChannel> channel, std::shared_ptr<AudioClock> clock,
                         std::uint32_t sample_rate)
    : channel_(std::move(channel)),
      clock_(std::move(clock)),
      rate_(sample_rate == 0 ? HEADLESS_RATE : sample_rate),
      block_time_(static_cast<float>(BLOCK_FRAMES) / static_cast<float>(rate_)),
      binaural_(std::make_shared<spatial::BinauralSystem>(rate_)) {
  // Reserving the full count up front keeps voices_ from reallocating on the render thread while
  // it holds at most MAX_VOICES.
  voices_.reserve(MAX_VOICES);
  rows_.assign((MAX_VOICES + 1) * 2 * BLOCK_FRAMES, 0.0f);
  lane_work_.assign(mixer::kLaneWorkFloats, 0.0f);
  lane_taps_.assign(BLOCK_FRAMES * mixer::kLaneWidth, 0);
  compressor_.configure(CompressorSettings{});
}

AudioEngine::~AudioEngine() {
  if (channel_) channel_->close();
}

// The pointer is good only until the voice list changes: remove_voice may move another voice into
// the same slot.
const Voice* AudioEngine::find_voice(std::uint64_t id) const {
  for (const auto& v : voices_)
    if (v.id == id) return &v;
  return nullptr;
}

void AudioEngine::release(std::unique_ptr<PlayRequest> request) {
  if (!request) return;
  Garbage g{std::move(request)};
  // When give_back refuses, the request must still be in g, because the next step moves it to the
  // pending list.
  if (channel_->give_back(g)) return;
  if (pending_count_ < pending_release_.size()) {
    pending_release_[pending_count_++] = std::move(g.request);
    return;
  }
  // Only reached when the game side has stopped collecting for a long
  // time; the request is then freed here.
}

// Swaps the last voice into the gap, so list order is not kept: removing index 1 of A, B, C, D
// leaves A, D, C. A caller looping forward must visit the same index again.
void AudioEngine::remove_voice(std::size_t index) {
  Voice& v = voices_[index];
  if (v.positional) detach_spatial(v);
  // Must come before release, which gives the request away. The release store lets a thread that
  // sees the flag with an acquire load also see the writes made before it.
  if (v.request && v.request->status) v.request->status->finished.store(true, std::memory_order_release);
  release(std::move(v.request));
  if (index + 1 != voices_.size()) v = std::move(voices_.back());
  voices_.pop_back();
}

void AudioEngine::apply(AudioCommand& command) {
  std::visit([this](auto& c) { handle(c); }, command);
}

AudioEngine::VoicePlan AudioEngine::begin_voice(Voice& v, std::uint64_t now) {
  VoicePlan p;
  // With now at 1000 and a start at 1100, the voice renders from frame 100 of the block.
  // render_block has already skipped starts at or beyond the block's end, so n is at least 1. A
  // start already past gives offset 0.
  if (!v.started && v.start_frame > now) p.offset = static_cast<std::size_t>(v.start_frame - now);
  v.started = true;
  p.n = BLOCK_FRAMES - p.offset;

  if (v.positional) {
    // Done before the rate is stepped below, so that a new rear pitch affects this block's rate.
    update_geometry(v, false);
    if (v.spatial.rear_pitch_cents != 0.0f) recompute_rate(v, kRearPitchGlide);
  }

  // Each current value is read before its step, giving the two ends of a ramp. The step covers a
  // whole block even when the voice renders fewer frames.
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
    // Small moves skip the coefficient work. The comparison is with the frequency last applied, so
    // a slow glide still gets through: at 0.3 a block, the first block is skipped and the second,
    // now 0.6 away, retunes.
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

void AudioEngine::render_signal(Voice& v, const VoicePlan& p, float* scratch) {
  const std::size_t offset = p.offset;
  const std::size_t n = p.n;
  const std::size_t width = v.stereo ? 2 : 1;
  // Clears the whole row, because it holds an earlier block's signal and the source may write only
  // part of it.
  std::fill_n(scratch, BLOCK_FRAMES * width, 0.0f);

  bool ended = false;
  std::visit(
      Overloaded{
          [&](SampleSource& s) {
            ended = mixer::render_sample(s, v.looping, v.stereo, scratch, offset, n, p.r0, p.r1);
          },
          [&](ToneSource& s) {
            const std::size_t k = mixer::generated_frames(s.duration_frames, v.frames_rendered, n, ended);
            mixer::render_tone(s, scratch, offset, k, p.r0, p.r1, block_time_, rate_);
          },
          [&](NoiseSource& s) {
            const std::size_t k = mixer::generated_frames(s.duration_frames, v.frames_rendered, n, ended);
            mixer::render_noise(s, scratch, offset, k);
          },
      },
      v.source);
  // Advanced after the visit, since generated_frames needs the count from before this block.
  v.frames_rendered += n;
  v.ended = ended;

  // Envelopes: fade, volume and tremolo, interpolated over the voice's frames.
  const float g0 = p.g0, g1 = p.g1, vol0 = p.vol0, vol1 = p.vol1, d0 = p.d0, d1 = p.d1;
  const double phase_step = 2.0 * std::numbers::pi * v.tremolo_rate / rate_;
  const float inv_n = 1.0f / static_cast<float>(n);
  for (std::size_t j = 0; j < n; ++j) {
    const float t = static_cast<float>(j) * inv_n;
    float gain = (g0 + (g1 - g0) * t) * (vol0 + (vol1 - vol0) * t);
    if (p.tremolo) {
      // The gain swings between 1 and 1 - depth. At depth 0.4, phase 0 gives 1 and phase pi gives
      // 0.6, so a phase of 0 starts at full level.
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
      // Filters the whole block, not just the n frames, so the filter can ring on after a source
      // that ends partway.
      for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
        scratch[2 * k] = v.filters[0].process(scratch[2 * k]);
        scratch[2 * k + 1] = v.filters[1].process(scratch[2 * k + 1]);
      }
    } else {
      for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) scratch[k] = v.filters[0].process(scratch[k]);
    }
  }
}

void AudioEngine::render_lane_groups(const std::size_t* queue, std::size_t queued, std::size_t channels) {
  const std::size_t fewest = channels == 1 ? mixer::kMinLaneGroupMono : mixer::kMinLaneGroupStereo;
  for (std::size_t q = 0; q < queued; q += mixer::kLaneWidth) {
    const std::size_t count = std::min(mixer::kLaneWidth, queued - q);
    // With a lane width of 8, 11 queued voices make groups of 8 and 3, and each group is judged on
    // its own size.
    const bool lanes = lane_mode_ == LaneMode::All || count >= fewest;
    if (lanes) render_lane_group(&queue[q], count, channels);
    for (std::size_t l = 0; l < count; ++l) {
      const std::size_t i = queue[q + l];
      if (!lanes) render_signal(voices_[i], plans_[i], scratch_row(i));
      finish_voice(voices_[i], scratch_row(i));
    }
  }
}

void AudioEngine::render_block() {
  const std::uint64_t now = clock_->frames_rendered.load(std::memory_order_relaxed);

  // Requests the return ring could not take last time go first.
  while (pending_count_ > 0) {
    // Works down from the last slot. A refused request returns to its slot with the count
    // unchanged, so it is tried again next block.
    Garbage g{std::move(pending_release_[pending_count_ - 1])};
    if (!channel_->give_back(g)) {
      pending_release_[pending_count_ - 1] = std::move(g.request);
      break;
    }
    --pending_count_;
  }

  while (channel_->receive(command_)) apply(command_);

  for (std::size_t b = 0; b < MAX_BUSES; ++b) {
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
    // Left in the list for now; the mixing pass removes it, once no index is needed to stay put.
    if (v.has_remove_at && v.remove_at <= now) continue;
    if (v.start_frame >= now + BLOCK_FRAMES) continue;
    if (v.started && v.paused) continue;
    v.rendered = true;
    v.row = static_cast<std::uint32_t>(i);
    // Runs exactly once per rendered voice per block, since it steps the ramps, and before
    // lane_ready, which judges the finished plan.
    plans_[i] = begin_voice(v, now);
    if (lane_ready(v, plans_[i])) {
      if (v.stereo)
        stereo_queue_[queued_stereo++] = i;
      else
        lane_queue_[queued++] = i;
      continue;
    }
    render_signal(v, plans_[i], scratch_row(i));
    finish_voice(v, scratch_row(i));
  }
  render_lane_groups(lane_queue_.data(), queued, 1);
  render_lane_groups(stereo_queue_.data(), queued_stereo, 2);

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
    BusState& bus = v.direct ? direct_ : buses_[v.bus];
    bus.active = true;
    // Uses the saved row, not i: after A is removed from A, B, C, voice C sits in slot 0 but its
    // signal is still in row 2.
    mix_voice(v, scratch_row(v.row), bus);
    // A stopping voice is done once its glide has no time left and rests at a target near zero.
    // The test follows mix_voice, so the last block of the fade is heard.
    const bool faded = v.stopping && v.fade.remaining <= 0.0f && v.fade.current <= 0.0001f &&
                       std::fabs(v.fade.current - v.fade.target) < 1e-7f;
    if (v.ended || faded) {
      remove_voice(i);
      continue;
    }
    ++i;
  }

  mix_master();

  output_ = master_;
  output_pos_ = 0;
  // Stored last, so the clock counts a block only when it is complete.
  clock_->frames_rendered.store(now + BLOCK_FRAMES, std::memory_order_release);
}

}  // namespace orvex::audio
