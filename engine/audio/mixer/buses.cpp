/*
 * Command handlers change settings and glide targets for the buses, the master and the routing,
 * and mix_master moves the live values toward those targets one block at a time. A bus's target
 * combines its volume with its ducks, so a handler that changes either one retargets the gain
 * glide. Within master_, the bus sum meets the compressor before the master volume and the routing
 * matrix last. fill and discard share the read position output_pos_ and call render_block when the
 * block is used up.
 */
#include <algorithm>
#include <cmath>

#include "engine/audio/mixer/engine.h"

// Buses and the master chain: bus volume, mute, ducks and filter; the
// master volume, compressor, direct voices, soft clip and output routing;
// and handing the finished block to the output.

namespace orvex::audio {

// Ducks don't multiply: the lowest factor wins. Volume 0.8 with ducks of 0.5 and 0.3 gives 0.8 *
// 0.3 = 0.24, and lifting the 0.3 duck brings it back to 0.4.
float BusState::gain_target() const {
  float factor = 1.0f;
  for (std::size_t i = 0; i < duck_count; ++i) factor = std::min(factor, ducks[i].factor);
  return std::max(volume * factor, 0.0f);
}

BusState& AudioEngine::bus_at(BusIndex index) {
  // The front end sends only the buses that exist; the clamp keeps a stray
  // index inside the array.
  return buses_[std::min<std::size_t>(index, MAX_BUSES - 1)];
}

void AudioEngine::retarget_bus(BusState& bus, float glide) {
  bus.gain.glide_to(bus.gain_target(), std::max(glide, 0.001f));
}

void AudioEngine::handle(cmd::SetBusFilter& c) {
  BusState& b = bus_at(c.bus);
  // Both channels' filters must agree on whether they are on, because mix_master tests only
  // filters[0].type for the pair.
  for (auto& f : b.filters) {
    if (c.filter)
      f.configure(c.filter->type, c.filter->freq, c.filter->q, c.filter->gain_db, rate_);
    else
      f.configure(std::nullopt, f.freq, f.q, f.gain_db, rate_);
  }
}

void AudioEngine::handle(cmd::SetBusVolume& c) {
  BusState& b = bus_at(c.bus);
  b.volume = std::clamp(c.volume, 0.0f, 4.0f);
  // A new volume also unmutes, so a later unmute command finds nothing to restore and cannot bring
  // back the older saved volume.
  b.muted = false;
  retarget_bus(b, c.fade);
  if (c.at_once) b.gain.set(b.gain_target());
}

void AudioEngine::handle(cmd::SetBusMuted& c) {
  BusState& b = bus_at(c.bus);
  // Acting only on a change of state protects saved_volume: a second mute would otherwise save the
  // 0 written by the first, and unmuting would stay silent.
  if (c.muted && !b.muted) {
    b.saved_volume = b.volume;
    b.volume = 0.0f;
    b.muted = true;
  } else if (!c.muted && b.muted) {
    b.volume = b.saved_volume;
    b.muted = false;
  }
  retarget_bus(b, c.fade);
}

void AudioEngine::handle(cmd::Duck& c) {
  BusState& b = bus_at(c.bus);
  // A key may occupy several slots. When the table is full the new duck is reported and left out,
  // and the existing ones still apply.
  if (b.duck_count < BusState::MAX_DUCKS)
    b.ducks[b.duck_count++] = {c.key, std::clamp(c.factor, 0.0f, 1.0f)};
  else
    channel_->note_dropped_duck(c.bus);
  retarget_bus(b, c.fade);
}

void AudioEngine::handle(cmd::Unduck& c) {
  BusState& b = bus_at(c.bus);
  std::size_t kept = 0;
  // Compacts in place, which works because kept never passes i. With keys A, B, A, removing A
  // leaves B in slot 0 and a count of 1.
  for (std::size_t i = 0; i < b.duck_count; ++i)
    if (b.ducks[i].key != c.key) b.ducks[kept++] = b.ducks[i];
  b.duck_count = kept;
  retarget_bus(b, c.fade);
}

void AudioEngine::handle(cmd::SetCompressor& c) { compressor_.configure(c.settings); }

void AudioEngine::handle(cmd::SetMasterVolume& c) {
  // A NaN fade fails the comparison too, and so becomes 0.001.
  master_volume_.glide_to(std::clamp(c.volume, 0.0f, 4.0f), c.fade > 0.001f ? c.fade : 0.001f);
  if (c.at_once) master_volume_.set(master_volume_.target);
}

void AudioEngine::handle(cmd::SetRouting& c) {
  // About 1/sqrt(2), which keeps the power of a centred signal when both channels fold into one:
  // 0.5 on each side has power 0.25 + 0.25, and 0.707 * (0.5 + 0.5) squared is also 0.5.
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
}

void AudioEngine::mix_master() {
  master_.fill(0.0f);
  for (std::size_t b = 0; b < MAX_BUSES; ++b) {
    BusState& bus = buses_[b];
    const float b0 = bus.gain.current;
    // Stepped before the active test, so that a fade or duck keeps time on a bus where nothing is
    // playing.
    const float b1 = bus.gain.step(block_time_);
    if (!bus.active) continue;
    if (bus.filters[0].type) {
      for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
        bus.mix[2 * k] = bus.filters[0].process(bus.mix[2 * k]);
        bus.mix[2 * k + 1] = bus.filters[1].process(bus.mix[2 * k + 1]);
      }
    }
    for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
      // Runs from b0 to one step short of b1; the next block starts at b1, so the gain has no jump
      // at the seam.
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
  if (pre != 1.0f) {
    for (auto& x : master_) x *= pre;
    if (direct)
      for (auto& x : direct_.mix) x *= pre;
  }
  compressor_.process(master_.data(), BLOCK_FRAMES, static_cast<float>(rate_), direct, m0);
  for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
    const float g = m0 + (m1 - m0) * static_cast<float>(k) / BLOCK_FRAMES;
    master_[2 * k] *= g;
    master_[2 * k + 1] *= g;
  }
  if (direct)
    for (std::size_t i = 0; i < 2 * BLOCK_FRAMES; ++i) master_[i] = soft_clip(master_[i] + direct[i]);

  constexpr std::array<float, 4> identity{1.0f, 0.0f, 0.0f, 1.0f};
  // The matrix can be skipped only when it is plain stereo and no change is under way.
  if (!(routing_current_ == routing_target_ && routing_target_ == identity)) {
    const auto cur = routing_current_;
    const auto tgt = routing_target_;
    const bool same = cur == tgt;
    for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
      std::array<float, 4> m = tgt;
      if (!same) {
        // Counting from k + 1 makes the last frame reach the target, which is why routing_current_
        // can take it over after the loop.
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
}

void AudioEngine::fill(std::span<float> out, std::size_t channels) {
  const std::size_t ch = std::max<std::size_t>(channels, 1);
  // Samples that don't fill a whole frame are not written: 7 floats at 2 channels make 3 frames
  // and leave the last float as it was.
  const std::size_t frames = out.size() / ch;
  for (std::size_t f = 0; f < frames; ++f) {
    // The position carries over between calls, so a request need not match the block size. It
    // starts at BLOCK_FRAMES, which makes the first pull render.
    if (output_pos_ >= BLOCK_FRAMES) render_block();
    const float l = output_[2 * output_pos_];
    const float r = output_[2 * output_pos_ + 1];
    ++output_pos_;
    float* o = out.data() + f * ch;
    if (ch == 1) {
      o[0] = (l + r) * 0.5f;
    } else {
      o[0] = l;
      o[1] = r;
      for (std::size_t c = 2; c < ch; ++c) o[c] = 0.0f;
    }
  }
}

// Skipped frames are still rendered, so commands, voices and the clock advance as if they had been
// heard. With 100 frames left in the block, the first pass takes at most 100.
void AudioEngine::discard(std::uint64_t frames) {
  while (frames > 0) {
    if (output_pos_ >= BLOCK_FRAMES) render_block();
    const std::uint64_t take = std::min<std::uint64_t>(frames, BLOCK_FRAMES - output_pos_);
    output_pos_ += static_cast<std::size_t>(take);
    frames -= take;
  }
}

}  // namespace orvex::audio
