#pragma once
// Numbers read out in recorded voice: the clip names that speak a number the
// Japanese way (tens, hundreds, thousands, ten thousands, hundred millions),
// and `ClipSequence`, a queue of timed steps that plays clips back to back on
// the audio clock. Main thread only.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/audio/audio.h"

namespace orvex::screens {
struct Context;
}

namespace zumbel {

// The bus every voice clip plays on.
inline constexpr orvex::audio::Bus VOICE_BUS = orvex::audio::Bus::Voice;

// The clips that speak n, in order. Numbers below 1 are "0".
std::vector<std::string> number_clips(std::int64_t n);

// Clips started back to back: the handles of those that started and the
// clock time at which the last one ends.
struct ClipListResult {
  std::vector<orvex::audio::SoundHandle> handles;
  double end = 0.0;
};

// Plays each clip on the voice bus, the first at `start` and each next one
// when the one before ends. A clip that is not loaded lasts 0 s.
ClipListResult play_clip_list(orvex::audio::Audio& audio, const std::vector<std::string>& names,
                              double start);
ClipListResult play_clip_list(orvex::screens::Context& ctx, const std::vector<std::string>& names,
                              double start);

// The length of a clip as the sequences count it: 0 when it cannot be had.
double clip_length(const orvex::audio::Audio& audio, std::string_view name);

// The steps of a clip sequence.
namespace step {
struct Play {  // start the clip at the cursor and move the cursor to its end
  std::string clip;
};
struct Start {  // start the clip at the cursor; the cursor stays
  std::string clip;
};
struct Pause {  // move the cursor on by that many seconds
  float seconds = 0.0f;
};
struct Number {  // speak the number from the cursor and move to its end
  std::int64_t value = 0;
};
}  // namespace step

using ClipStep = std::variant<step::Play, step::Start, step::Pause, step::Number>;

// A first-in first-out queue of timed steps that the owning screen fills and
// then advances once per frame with `update`. Steps that take no time run in
// the same frame; a step that moves the cursor past the clock makes the next
// one wait for a later frame. Clips start at exact clock times, so they follow
// each other without gaps at any frame rate.
class ClipSequence {
 public:
  ClipSequence& push(ClipStep step);
  ClipSequence& play(std::string clip) { return push(step::Play{std::move(clip)}); }
  ClipSequence& start(std::string clip) { return push(step::Start{std::move(clip)}); }
  ClipSequence& pause(float seconds) { return push(step::Pause{seconds}); }
  ClipSequence& number(std::int64_t value) { return push(step::Number{value}); }

  // Runs the steps that are due; true once every step has run and the
  // cursor has been reached.
  bool update(orvex::audio::Audio& audio);
  bool update(orvex::screens::Context& ctx);

  // Stops every clip this sequence started and forgets the pending steps.
  void cancel();

  double cursor() const { return cursor_; }
  std::size_t pending() const { return steps_.size(); }
  bool empty() const { return steps_.empty(); }
  // The clips started that have not been seen finished.
  const std::vector<orvex::audio::SoundHandle>& voices() const { return voices_; }

 private:
  void keep(orvex::audio::SoundHandle handle);

  std::deque<ClipStep> steps_;
  std::vector<orvex::audio::SoundHandle> voices_;
  double cursor_ = 0.0;
};

}  // namespace zumbel
