/*
 * Every command passes one gate on its way to the mixer: sending checks that the channel is open,
 * then dispatches on the command's type to check its numbers, enums and bus index, and only then
 * queues it. A refused command is destroyed with whatever it owns. The queue carries commands one
 * way, while a fixed ring of slots carries finished play requests back to be freed. Two counters,
 * each written by one side, coordinate that ring, so returning a request takes no lock.
 */
#include "engine/audio/commands.h"

#include <cmath>

namespace orvex::audio {

namespace {

// Both overloads are needed because one `all_finite` call may mix floats and doubles; an integer
// argument would be ambiguous between them.
bool finite(float x) { return std::isfinite(x); }
bool finite(double x) { return std::isfinite(x); }

template <class... T>
bool all_finite(T... xs) {
  return (finite(xs) && ...);
}

bool valid(const std::optional<FilterSpec>& f) {
  if (!f) return true;
  // The upper bound is the last accepted enumerator, so one added after `AllPass` is refused until
  // this line changes. The unsigned cast makes one comparison enough, since a negative value would
  // become a huge one.
  return static_cast<unsigned>(f->type) <= static_cast<unsigned>(FilterType::AllPass) &&
         all_finite(f->freq, f->q, f->gain_db);
}

bool valid(const SpatialSettings& s) {
  return all_finite(s.rear_cutoff, s.spread_distance, s.head_radius) &&
         static_cast<unsigned>(s.mode) <= static_cast<unsigned>(SpatialMode::Stereo);
}

}  // namespace

bool validate(PlayRequest& r) {
  // Optional fields are checked only when set; an absent one passes.
  if (r.at && !finite(*r.at)) return false;
  if (!all_finite(r.delay, r.volume, r.semitones, r.cents, r.speed, r.rear_pitch_cents, r.occlusion,
                  r.loop_start, r.loop_end, r.offset, r.fade_in, r.tone_frequency))
    return false;
  if (r.pan && !finite(*r.pan)) return false;
  if (r.position && !all_finite(r.position->x, r.position->y, r.position->z)) return false;
  if (r.spatial_mode && static_cast<unsigned>(*r.spatial_mode) > static_cast<unsigned>(SpatialMode::Stereo))
    return false;
  if (r.attenuation) {
    if (static_cast<unsigned>(r.attenuation->kind) > static_cast<unsigned>(Attenuation::Kind::Fixed))
      return false;
    for (float p : r.attenuation->params)
      if (!finite(p)) return false;
  }
  if (r.rear_lowpass && !finite(r.rear_lowpass->cutoff_hz)) return false;
  if (!valid(r.filter)) return false;
  if (r.tremolo && !all_finite(r.tremolo->rate_hz, r.tremolo->depth)) return false;
  if (r.duration && !finite(*r.duration)) return false;
  if (static_cast<unsigned>(r.waveform) > static_cast<unsigned>(Waveform::Triangle)) return false;
  if (static_cast<unsigned>(r.colour) > static_cast<unsigned>(NoiseColour::Brown)) return false;
  if (r.bus >= MAX_BUSES) return false;
  // A request without a status object is refused even if all its numbers are good.
  return r.status != nullptr;
}

bool validate(AudioCommand& command) {
  return std::visit(
      [](auto& c) -> bool {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cmd::Play>) {
          // The null test comes first because the request is dereferenced to validate its
          // contents.
          return c.request && validate(*c.request);
        } else if constexpr (std::is_same_v<T, cmd::Stop>) {
          return finite(c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetVolume>) {
          return all_finite(c.volume, c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetPitch>) {
          return all_finite(c.semitones, c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetSpeed>) {
          return all_finite(c.speed, c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetPaused>) {
          return true;
        } else if constexpr (std::is_same_v<T, cmd::SetDetune>) {
          return all_finite(c.cents, c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetPan>) {
          return all_finite(c.pan, c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetPosition>) {
          return all_finite(c.x, c.y, c.z);
        } else if constexpr (std::is_same_v<T, cmd::SetFilter>) {
          return valid(c.filter);
        } else if constexpr (std::is_same_v<T, cmd::GlideFilter>) {
          return valid(c.filter) && finite(c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetTremolo>) {
          return all_finite(c.rate, c.depth, c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetOcclusion>) {
          return all_finite(c.amount, c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetBusFilter>) {
          return c.bus < MAX_BUSES && valid(c.filter);
        } else if constexpr (std::is_same_v<T, cmd::SetLooping>) {
          return all_finite(c.loop_start, c.loop_end);
        } else if constexpr (std::is_same_v<T, cmd::SetToneFrequency>) {
          return all_finite(c.hz, c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetListener>) {
          return all_finite(c.listener.x, c.listener.y, c.listener.z, c.listener.yaw);
        } else if constexpr (std::is_same_v<T, cmd::SetSpatial>) {
          return valid(c.settings);
        } else if constexpr (std::is_same_v<T, cmd::SetBusVolume>) {
          return c.bus < MAX_BUSES && all_finite(c.volume, c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetBusMuted>) {
          return c.bus < MAX_BUSES && finite(c.fade);
        } else if constexpr (std::is_same_v<T, cmd::Duck>) {
          return c.bus < MAX_BUSES && all_finite(c.factor, c.fade);
        } else if constexpr (std::is_same_v<T, cmd::Unduck>) {
          return c.bus < MAX_BUSES && finite(c.fade);
        } else if constexpr (std::is_same_v<T, cmd::StopAll>) {
          // An absent bus is accepted here, unlike in the other bus commands, which need an index
          // below `MAX_BUSES`.
          return (!c.bus || *c.bus < MAX_BUSES) && finite(c.fade);
        } else if constexpr (std::is_same_v<T, cmd::SetCompressor>) {
          const auto& s = c.settings;
          return all_finite(s.pre_gain, s.threshold_db, s.attack, s.release, s.knee_db, s.ratio);
        } else if constexpr (std::is_same_v<T, cmd::SetMasterVolume>) {
          return all_finite(c.volume, c.fade);
        } else {
          // A new alternative in `AudioCommand` without its own branch above stops the build here
          // instead of passing unchecked.
          static_assert(std::is_same_v<T, cmd::SetRouting>);
          return static_cast<unsigned>(c.routing) <= static_cast<unsigned>(OutputRouting::RightOnly);
        }
      },
      command);
}

// `consumer_` is built from `queue_`, so `queue_` must stay declared before it. The 256 is an
// initial capacity, not a limit.
CommandChannel::CommandChannel() : queue_(256), consumer_(queue_), ring_(std::make_unique<Garbage[]>(RING)) {}

bool CommandChannel::send(AudioCommand command) {
  if (!is_open() || !validate(command)) return false;
  return queue_.enqueue(std::move(command));
}

// The single consumer token must not be used by two threads at once. Order holds among commands
// from one sending thread, not across threads.
bool CommandChannel::receive(AudioCommand& out) { return queue_.try_dequeue(consumer_, out); }

bool CommandChannel::give_back(Garbage& garbage) {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  const std::size_t tail = tail_.load(std::memory_order_acquire);
  // The counters run on without wrapping to the ring size, so their difference is the number of
  // occupied slots. With head 1030 and tail 6 it is 1024 and the ring is full; with head 1029 it
  // is 1023 and slot 5 is free. On refusal `garbage` is untouched.
  if (head - tail >= RING) return false;
  ring_[head % RING] = std::move(garbage);
  // The release store publishes the filled slot, so it must follow the move; `collect` pairs it
  // with its acquire load of `head_`.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

std::size_t CommandChannel::collect() {
  std::lock_guard lock(collect_mutex_);
  // Slots filled after this load wait for the next call.
  const std::size_t head = head_.load(std::memory_order_acquire);
  std::size_t tail = tail_.load(std::memory_order_relaxed);
  std::size_t freed = 0;
  while (tail != head) {
    ring_[tail % RING].request.reset();
    ++tail;
    ++freed;
    // Storing the tail after the reset hands over a slot only once it is empty, and doing so per
    // slot lets `give_back` reuse space before the loop ends.
    tail_.store(tail, std::memory_order_release);
  }
  return freed;
}

}  // namespace orvex::audio
