/*
 * Runs the bonus stage as a state machine: update acts on phase_, and a phase ends when sequence_
 * has played out or, in Choose and Flying, on a key press. The step into a phase that waits on
 * sequence_ refills it first. Steering changes position_, which is heard only as stereo pan. The
 * draw, the bonus sounds and the price are all settled in give_result, before the result clips
 * play.
 */
#include "game/screens/ufo.h"

#include <algorithm>
#include <cmath>

#include "engine/core/random.h"
#include "game/items.h"
#include "game/save/save.h"
#include "game/screens/round.h"

namespace zumbel {

using orvex::input::Key;
using orvex::screens::Context;
using orvex::screens::Transition;

namespace {

constexpr orvex::audio::Bus SFX_BUS = orvex::audio::Bus::Sfx;
constexpr orvex::audio::Bus MUSIC_BUS = orvex::audio::Bus::Music;
// The pan law's scale: every 2000 units cut the distance to the edge tenfold.
constexpr float PAN_SCALE = 2000.0f;

std::optional<orvex::audio::SoundHandle> play_on(Context& ctx, std::string_view name, orvex::audio::Bus bus) {
  orvex::audio::PlayOptions options;
  options.bus = bus;
  return ctx.audio.play(name, options);
}

// Empties the handle as well as stopping the voice, so that steer sees none and starts a new one.
// An empty handle is left as it is.
void stop(std::optional<orvex::audio::SoundHandle>& voice) {
  if (voice) voice->stop(0.0f);
  voice.reset();
}

}  // namespace

// At 2000 units the pan is 1 − 0.1 = 0.9, at −2000 it is −0.9, and at the limit of 3000 about
// 0.968, just short of the edge. A position that is not finite counts as the centre.
float ufo_pan(float position) {
  if (position == 0.0f || !std::isfinite(position)) return 0.0f;
  const float magnitude = 1.0f - std::pow(10.0f, -std::fabs(position) / PAN_SCALE);
  return position < 0.0f ? -magnitude : magnitude;
}

// The rows cover 0 to 99 without gaps, so a clamped n finds its row in the loop: 4 gives the
// first, 5 the second, and 120 becomes 99 and gives the third.
const UfoResult& ufo_result(std::int64_t n) {
  n = std::clamp<std::int64_t>(n, 0, 99);
  for (const UfoResult& row : UFO_RESULTS) {
    if (n >= row.low && n <= row.high) return row;
  }
  return UFO_RESULTS.back();
}

void UfoScreen::on_enter(Context& ctx) {
  orvex::audio::PlayOptions music;
  music.bus = MUSIC_BUS;
  music.volume = UFO_MUSIC_VOLUME;
  music.looping = true;
  music_voice_ = ctx.audio.play("ufobgm", music);
  ctx.speech.speak(ctx.messages.tr("ufo-welcome"), true);
  sequence_ = ClipSequence();
  sequence_.play("ug1");
  phase_ = Phase::Welcome;
}

void UfoScreen::on_exit(Context&) {
  stop(ufo_voice_);
  stop(music_voice_);
}

Transition UfoScreen::update(Context& ctx) {
  switch (phase_) {
    case Phase::Welcome:
      if (sequence_.update(ctx)) {
        prompt_voice_ = play_on(ctx, "ug8", VOICE_BUS);
        ctx.speech.speak(ctx.messages.tr("ufo-choose"), false);
        // Keys pressed during the welcome must not choose.
        read_presses(held_mask_, ctx);
        phase_ = Phase::Choose;
      }
      break;
    case Phase::Choose: {
      // The mask must equal one key exactly, so Space and Enter in the same mask choose nothing.
      const std::uint32_t mask = read_presses(held_mask_, ctx).mask;
      if (mask == PRESS_SPACE) {
        stop(prompt_voice_);
        ctx.speech.speak(ctx.messages.tr("ufo-explain"), true);
        sequence_ = ClipSequence();
        sequence_.play("ug2");
        phase_ = Phase::Explain;
      } else if (mask == PRESS_ENTER) {
        stop(prompt_voice_);
        begin(ctx);
      }
      break;
    }
    case Phase::Explain:
      if (sequence_.update(ctx)) begin(ctx);
      break;
    case Phase::Begin:
      if (sequence_.update(ctx)) {
        play_on(ctx, "ug7", VOICE_BUS);
        ctx.speech.speak(ctx.messages.tr("ufo-go"), true);
        position_ = 0.0f;
        // Uses up presses made during the opening clips, so that a Space from then does not drop
        // the UFO at once.
        read_presses(held_mask_, ctx);
        phase_ = Phase::Flying;
      }
      break;
    case Phase::Flying: {
      const std::uint32_t mask = read_presses(held_mask_, ctx).mask;
      if (mask == PRESS_SPACE) {
        drop(ctx);
      } else {
        steer(ctx);
      }
      break;
    }
    case Phase::Dropped:
      if (sequence_.update(ctx)) give_result(ctx);
      break;
    case Phase::Result:
      if (sequence_.update(ctx)) return orvex::screens::pop();
      break;
  }
  return orvex::screens::stay();
}

void UfoScreen::begin(Context& ctx) {
  ctx.speech.speak(ctx.messages.tr("ufo-begin"), true);
  sequence_ = ClipSequence();
  sequence_.start("coin").pause(0.5f).play("ug6");
  phase_ = Phase::Begin;
}

void UfoScreen::steer(Context& ctx) {
  const bool right = ctx.input.key_held(Key::ArrowRight);
  const bool left = ctx.input.key_held(Key::ArrowLeft);
  // At 60 frames a second a step is 2000 / 60, about 33 units; crossing from −3000 to 3000 takes
  // three seconds.
  const float step = UFO_STEER_SPEED * ctx.dt;
  float delta = 0.0f;
  if (right) {
    // Both arrows together move left.
    delta = left ? -step : step;
  } else if (left) {
    delta = -step;
  } else {
    // With no arrow held the sound stops but position_ stays, so the next press goes on from the
    // same place.
    stop(ufo_voice_);
    return;
  }
  position_ = std::clamp(position_ + delta, -UFO_LIMIT, UFO_LIMIT);
  const float pan = ufo_pan(position_);
  if (ufo_voice_) {
    ufo_voice_->set_pan(pan, UFO_PAN_FADE);
  } else {
    orvex::audio::PlayOptions options;
    options.bus = SFX_BUS;
    options.looping = true;
    options.pan = pan;
    ufo_voice_ = ctx.audio.play("ufo1", options);
  }
}

void UfoScreen::drop(Context& ctx) {
  stop(ufo_voice_);
  orvex::audio::PlayOptions options;
  options.bus = SFX_BUS;
  options.pan = ufo_pan(position_);
  ctx.audio.play("ufo2", options);
  sequence_ = ClipSequence();
  // Waits out the drop sound, so that the result does not talk over it.
  sequence_.pause(static_cast<float>(clip_length(ctx.audio, "ufo2")));
  phase_ = Phase::Dropped;
}

void UfoScreen::give_result(Context& ctx) {
  const UfoResult& row = ufo_result(orvex::random::uniform_int(0, 99));
  // The row lives in the constant table, so the pointer stays valid after this method returns.
  result_ = &row;
  save::Session& session = save::session(ctx);
  for (std::uint32_t i = 0; i < row.added; ++i) add_bonus_sound(session.saved.collection);
  session.saved.points -= price_;
  ctx.speech.speak(ctx.messages.tr(row.message), true);
  sequence_ = ClipSequence();
  sequence_.play(std::string(row.first_clip)).play(std::string(row.second_clip));
  phase_ = Phase::Result;
}

}  // namespace zumbel
