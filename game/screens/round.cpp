/*
 * Plays the game as a chain of timed phases in phase_: the opening, a window for items at the
 * start of a level, a run of throws, at times a bonus sound, then the next level, until a lost
 * throw ends it. update watches the audio clock and starts the next phase slightly early, handing
 * over the exact time, so that clips are scheduled by the clock and not by the frame. start_throw
 * fixes the times of a throw, and update_throw judges the keys against them and calls win or lose.
 * The score and the saved record live in the session.
 */
#include "game/screens/round.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/core/random.h"
#include "game/items.h"
#include "game/save/save.h"
#include "game/scoring.h"

namespace zumbel {
namespace {

using orvex::audio::PlayOptions;
using orvex::audio::SoundHandle;
using orvex::input::Key;
using orvex::screens::Context;

constexpr orvex::audio::Bus SFX_BUS = orvex::audio::Bus::Sfx;
constexpr orvex::audio::Bus MUSIC_BUS = orvex::audio::Bus::Music;

struct PressKey {
  Key key;
  std::uint32_t bit;
};
constexpr std::array<PressKey, 7> kPressKeys{{
    {Key::ArrowLeft, PRESS_LEFT},
    {Key::ArrowUp, PRESS_UP},
    {Key::ArrowRight, PRESS_RIGHT},
    {Key::ArrowDown, PRESS_DOWN},
    {Key::Space, PRESS_SPACE},
    {Key::Enter, PRESS_ENTER},
    {Key::Escape, PRESS_ESCAPE},
}};

// Plays a clip at a rate on a bus, at a clock time or now, volume 1.
std::optional<SoundHandle> play_clip(Context& ctx, std::string_view name, orvex::audio::Bus bus,
                                     std::optional<double> at, double clip_rate) {
  PlayOptions options;
  options.bus = bus;
  options.at = at;
  options.speed = static_cast<float>(clip_rate);
  options.volume = 1.0f;
  return ctx.audio.play(name, options);
}

double length(Context& ctx, std::string_view name) { return clip_length(ctx.audio, name); }

}  // namespace

// The clamp limits only the rate; speed_ itself may go on growing past MAX_SPEED.
double rate(std::int32_t speed) {
  return static_cast<double>(std::clamp(speed, MIN_SPEED, MAX_SPEED)) / static_cast<double>(NORMAL_SPEED);
}

// Reports a key when it goes down, or when it is held but was not held at the last call. With a
// mask of 0, a Left key already down is reported once; the next call finds its bit set and leaves
// it out. The mask is rebuilt from the keys held now, so a release clears its bit.
Presses read_presses(std::uint32_t& held_mask, const orvex::input::InputState& input) {
  Presses out;
  std::uint32_t now_held = 0;
  for (const auto& [key, bit] : kPressKeys) {
    const bool pressed = input.key_pressed(key);
    bool reported = pressed;
    if (input.key_held(key)) {
      reported = pressed || (held_mask & bit) == 0;
      now_held |= bit;
    }
    if (!reported) continue;
    out.mask |= bit;
    // With several keys the largest lead counts, so the press is dated by the earliest of them.
    if (auto lead = input.press_lead(key)) out.lead = std::max(out.lead, *lead);
  }
  held_mask = now_held;
  return out;
}

Presses read_presses(std::uint32_t& held_mask, Context& ctx) { return read_presses(held_mask, ctx.input); }

std::string_view hand_clip(Hand hand) {
  switch (hand) {
    case Hand::Guu:
      return "guu";
    case Hand::Choki:
      return "choki";
    case Hand::Paa:
      return "paa";
  }
  return "guu";
}

std::string_view hand_message(Hand hand) {
  switch (hand) {
    case Hand::Guu:
      return "throw-guu";
    case Hand::Choki:
      return "throw-choki";
    case Hand::Paa:
      return "throw-paa";
  }
  return "throw-guu";
}

// False for equal hands, so update_throw treats a tie as a loss.
bool beats(Hand a, Hand b) {
  return (a == Hand::Guu && b == Hand::Choki) || (a == Hand::Choki && b == Hand::Paa) ||
         (a == Hand::Paa && b == Hand::Guu);
}

RoundScreen::RoundScreen(bool random_mode) : phase_(Opening{}), random_mode_(random_mode) {}

void RoundScreen::on_enter(Context& ctx) {
  for (std::string_view clip : {"in", "go", "start"}) play_clip(ctx, clip, SFX_BUS, std::nullopt, 1.0);
  phase_ = Opening{ctx.audio.now() + length(ctx, "start")};
  ctx.speech.speak(ctx.messages.tr(random_mode_ ? "game-start-random" : "game-start"), true);
}

orvex::screens::Transition RoundScreen::update(Context& ctx) {
  const double now = ctx.audio.now();
  if (auto* opening = std::get_if<Opening>(&phase_)) {
    // max keeps the start out of the past: a start due at 10.0 stays 10.0 when seen early and
    // becomes 10.2 when first seen at 10.2. The other timed phases do the same.
    if (now >= opening->start - LOOK_AHEAD) start_level(ctx, std::max(now, opening->start));
  } else if (auto* items = std::get_if<Items>(&phase_)) {
    // Items used in this frame stretch the phase from the next frame on.
    const double end = items->end;
    use_items(ctx, now);
    if (now >= end - LOOK_AHEAD) start_throw(ctx, std::max(now, end));
  } else if (std::holds_alternative<Throw>(phase_)) {
    update_throw(ctx, now);
  } else if (auto* bonus = std::get_if<Bonus>(&phase_)) {
    if (now >= bonus->end - LOOK_AHEAD) next_level(ctx, std::max(now, bonus->end));
  } else if (auto* lost = std::get_if<Lost>(&phase_)) {
    if (lost->sequence.update(ctx)) {
      save::reload_save(ctx);
      // Tells the main menu's on_resume to repeat the entrance, which also restarts the music
      // stopped before the round.
      save::session(ctx).returning = true;
      return orvex::screens::pop();
    }
  }
  return orvex::screens::stay();
}

void RoundScreen::update_throw(Context& ctx, double now) {
  Throw& th = std::get<Throw>(phase_);
  // A throw that was won, or saved by an item, stays the current phase and only waits for its
  // music to run out.
  if (th.resolved) {
    if (now >= th.next_at - LOOK_AHEAD) start_throw(ctx, std::max(now, th.next_at));
    return;
  }
  if (now < th.hand_at) return;

  if (!th.announced) {
    th.announced = true;
    if (ctx.settings.get_bool("announce-throws", false)) {
      ctx.speech.speak(ctx.messages.tr(hand_message(th.hand)), true);
    }
  }

  const Presses presses = read_presses(held_mask_, ctx);
  // The press is judged at its own time, which may lie before this frame.
  const double pressed_at = now - presses.lead;
  std::optional<Hand> answer;
  // Each case matches one key alone; two arrows read in one frame give no answer and leave the
  // throw open.
  switch (presses.mask) {
    case PRESS_LEFT:
      answer = Hand::Guu;
      break;
    case PRESS_RIGHT:
      answer = Hand::Paa;
      break;
    case PRESS_DOWN:
      answer = Hand::Choki;
      break;
    default:
      break;
  }

  if (answer) {
    th.resolved = true;
    // Early means before both limits, so the nearer one decides: with guard_end at 5.2 and
    // hand_end at 5.1, a press at 5.05 is early and one at 5.15 counts. lose may replace phase_,
    // so th must not be used after it.
    if (pressed_at < th.guard_end && pressed_at < th.hand_end) {
      lose(ctx, "lost-early");
      return;
    }
    const Hand computer = th.hand;
    keep_voice(play_clip(ctx, hand_clip(*answer), SFX_BUS, std::nullopt, rate(throw_speed_)));
    if (beats(*answer, computer)) {
      win(ctx);
    } else {
      lose(ctx, "lost-wrong");
    }
    return;
  }
  // Checked only without an answer, so one read in the first frame past the deadline still counts.
  if (now >= th.deadline) {
    th.resolved = true;
    lose(ctx, "lost-late");
  }
}

void RoundScreen::start_level(Context& ctx, double t) {
  // These two last for one level; mega_pointer_levels_ is counted down in clear_level instead.
  pointer_on_ = false;
  gcp_on_ = false;
  throws_ = 0;
  const double r = rate(speed_);
  auto start2 = play_clip(ctx, "start2", SFX_BUS, t, r);
  // A faster clip gives a shorter window for items: 2 s at a rate of 2 leaves 1 s.
  phase_ = Items{t + length(ctx, "start2") / r, std::move(start2)};
  ctx.speech.speak(ctx.messages.tr("level-start", {{"level", level_}, {"score", save::session(ctx).score}}),
                   false);
}

void RoundScreen::start_throw(Context& ctx, double t) {
  throws_ += 1;
  // The throw is counted before the test, so the call that follows the last throw clears the
  // level.
  if (throws_ > THROWS_PER_LEVEL) {
    clear_level(ctx, t);
    return;
  }
  if (random_mode_) {
    const auto a = orvex::random::uniform_int(0, RANDOM_SPREAD - 1);
    const auto b = orvex::random::uniform_int(0, RANDOM_SPREAD - 1);
    // The difference of two equal-range draws makes speeds near NORMAL_SPEED the most frequent;
    // draws of 5 and 2 give NORMAL_SPEED + 3.
    throw_speed_ = static_cast<std::int32_t>(std::max<std::int64_t>(RANDOM_MIN_SPEED, NORMAL_SPEED + a - b));
  } else {
    throw_speed_ = speed_;
  }
  const double e = rate(throw_speed_);
  const double f = rate(level_speed_);
  const Hand hand = static_cast<Hand>(orvex::random::uniform_int(0, 2));
  const std::string music = "bgm" + std::to_string(throws_);

  // Sounds of the previous throw play out; only their handles are let go.
  throw_voices_.clear();
  // Keys are not read between throws, so the mask still holds the last
  // answer; a key held from before this hand is then judged like any other
  // (early), whichever key answered last time.
  held_mask_ = 0;

  Throw th;
  th.started_at = t;
  // Clips scale with the throw's own rate, the margins with level_speed_, which use_items does not
  // change. With t = 10, e = 2, a call of 1 s and a hand of 0.5 s, the hand starts at 10.5 and
  // ends at 10.75.
  th.hand_at = t + length(ctx, "janken") / e;
  th.guard_end = th.hand_at + ANSWER_MARGIN / f;
  th.hand_end = th.hand_at + length(ctx, hand_clip(hand)) / e;
  th.deadline = th.hand_end + ANSWER_MARGIN / f;
  th.next_at = t + length(ctx, music) / e;
  th.hand = hand;

  keep_voice(play_clip(ctx, music, MUSIC_BUS, t, e));
  keep_voice(play_clip(ctx, "janken", SFX_BUS, t, e));
  keep_voice(play_clip(ctx, hand_clip(hand), SFX_BUS, th.hand_at, e));
  phase_ = th;
}

void RoundScreen::use_items(Context& ctx, double now) {
  auto& items = std::get<Items>(phase_);
  RoundItemState state{speed_,    throw_speed_, gcp_on_, pointer_on_, mega_pointer_levels_,
                       items.end, items.start2};
  // An empty result leaves the members as they were; otherwise the changed state is copied back
  // below.
  if (use_item_keys(ctx, state, now).empty()) return;
  speed_ = state.speed;
  throw_speed_ = state.throw_speed;
  gcp_on_ = state.gcp_on;
  pointer_on_ = state.pointer_on;
  mega_pointer_levels_ = state.mega_pointer_levels;
  items.end = state.items_end;
}

void RoundScreen::win(Context& ctx) {
  if (pointer_on_) play_clip(ctx, POINTER_SOUND, VOICE_BUS, std::nullopt, 1.0);
  if (mega_pointer_levels_ > 0) play_clip(ctx, MEGA_POINTER_SOUND, VOICE_BUS, std::nullopt, 1.0);
  save::session(ctx).score += throw_gain(pointer_on_, mega_pointer_levels_);
}

void RoundScreen::lose(Context& ctx, std::string_view message) {
  // The loss becomes a win and gcp_on_ stays set, so later throws of this level are covered too.
  // phase_ is still the resolved throw, and play goes on.
  if (gcp_on_) {
    play_clip(ctx, GCP_SOUND, VOICE_BUS, std::nullopt, 1.0);
    ctx.speech.speak(ctx.messages.tr("item-saved"), true);
    win(ctx);
    return;
  }
  for (const auto& voice : throw_voices_) voice.stop(0.0f);
  throw_voices_.clear();
  const std::int64_t score = save::session(ctx).score;
  ctx.speech.speak(ctx.messages.tr(message), true);
  ctx.speech.speak(ctx.messages.tr("game-over", {{"level", level_}, {"score", score}}), false);
  phase_ = Lost{lost_sequence(score)};
}

void RoundScreen::clear_level(Context& ctx, double t) {
  auto& session = save::session(ctx);
  if (mega_pointer_levels_ > 0) mega_pointer_levels_ -= 1;
  session.saved.points += POINTS_PER_CLEAR;
  clears_since_bonus_ += 1;
  ctx.speech.speak(
      ctx.messages.tr("level-clear",
                      {{"level", level_}, {"score", session.score}, {"points", session.saved.points}}),
      false);
  // Without a bonus the next level starts at t within this call; with one, the Bonus phase waits
  // for the sound to end and update goes on from there.
  if (clears_since_bonus_ != CLEARS_PER_BONUS) {
    save::store_save(ctx);
    next_level(ctx, t);
    return;
  }
  clears_since_bonus_ = 0;
  const std::uint32_t id = draw_bonus_id();
  // Called before store_save, so that a change to the collection is part of the same save.
  const bool is_new = collect_bonus(session.saved.collection, id);
  const std::string sound = bonus_sound(id);
  keep_voice(play_clip(ctx, sound, SFX_BUS, t, 1.0));
  // Every clear is saved, a known bonus included: a loss in the next level
  // reloads the save and must not take this clear's point back.
  save::store_save(ctx);
  if (is_new) {
    ctx.speech.speak(ctx.messages.tr("bonus-new", {{"total", session.saved.collection.size()}}), false);
  } else {
    ctx.speech.speak(ctx.messages.tr("bonus-known"), false);
  }
  phase_ = Bonus{t + length(ctx, sound)};
}

void RoundScreen::next_level(Context& ctx, double t) {
  // Added in 64 bits and capped, because the sum could overflow 32.
  speed_ = static_cast<std::int32_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(speed_) + SPEED_PER_LEVEL, INT32_MAX));
  level_speed_ = speed_;
  level_ += 1;
  start_level(ctx, t);
}

void RoundScreen::keep_voice(std::optional<SoundHandle> handle) {
  // A clip that did not start has no handle and is left out.
  if (handle) throw_voices_.push_back(std::move(*handle));
}

}  // namespace zumbel
