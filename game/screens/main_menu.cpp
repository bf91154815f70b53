/*
 * Runs the menu as a state machine held in phase_: the entrance, the active menu, the fade before
 * leaving and the last clip before quitting. A choice that needs a fade goes through begin_leaving
 * and update_leaving to run_action, while learn, help and settings are pushed straight away. The
 * music handle lives in the session and so outlasts this screen's phases; the voice clip belongs
 * to the screen. When a pushed screen closes, on_resume shows the menu again or, if the session's
 * returning flag is set, repeats the entrance.
 */
#include "game/screens/main_menu.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/settings_screen.h"
#include "engine/ui/text_reader.h"
#include "game/save/save.h"
#include "game/screens/collection.h"
#include "game/screens/items.h"
#include "game/screens/learn.h"
#include "game/screens/round.h"
#include "game/screens/scores.h"
#include "game/screens/shop.h"

namespace zumbel {
namespace {

using orvex::audio::PlayOptions;
using orvex::screens::Context;
using orvex::screens::Transition;
using orvex::ui::MenuEventKind;

PlayOptions on_bus(orvex::audio::Bus bus) {
  PlayOptions options;
  options.bus = bus;
  return options;
}

bool music_playing(Context& ctx) {
  const auto& music = save::session(ctx).music;
  return music && !music->finished();
}

// Null for an id outside the table; play_focused_clip then plays nothing.
const MainMenuEntry* entry_of(std::string_view id) {
  for (const auto& entry : MAIN_MENU_ENTRIES) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace

void stop_menu_music(Context& ctx) {
  save::Session& s = save::session(ctx);
  if (!s.music) return;
  orvex::audio::SoundHandle handle = std::move(*s.music);
  s.music.reset();
  handle.stop(0.0f);
}

void start_menu_music(Context& ctx, float delay) {
  // Stopping first keeps two loops from sounding together when the entrance is repeated.
  stop_menu_music(ctx);
  PlayOptions options;
  options.bus = orvex::audio::Bus::Music;
  options.looping = true;
  options.loop_start = MENU_LOOP_START;
  options.loop_end = 0.0f;
  options.delay = delay;
  save::session(ctx).music = ctx.audio.play("menu", options);
}

void MainMenuScreen::rebuild_entries(const Context& ctx) {
  const std::size_t focus = menu_.index;
  menu_.title = ctx.messages.tr("menu-title");
  menu_.items.clear();
  for (const auto& entry : MAIN_MENU_ENTRIES) {
    menu_.items.push_back(orvex::ui::MenuItem::button(std::string(entry.id), ctx.messages.tr(entry.label)));
  }
  // The title belongs to the entrance; showing the menu reads only the
  // focused entry.
  menu_.announce_title = false;
  // The table is not empty, so size() - 1 cannot wrap, and the focus from before the rebuild stays
  // on the same entry.
  menu_.index = std::min(focus, menu_.items.size() - 1);
}

void MainMenuScreen::stop_voice() {
  if (voice_) voice_->stop(0.0f);
  voice_.reset();
}

void MainMenuScreen::play_focused_clip(Context& ctx, std::optional<double> at) {
  // The old clip stops even when the new entry has none of its own, so moving to "learn" silences
  // the voice.
  stop_voice();
  const auto* item = menu_.focused();
  const MainMenuEntry* entry = item ? entry_of(item->id) : nullptr;
  if (!entry || entry->clip.empty()) return;
  PlayOptions options = on_bus(orvex::audio::Bus::Voice);
  options.at = at;
  voice_ = ctx.audio.play(entry->clip, options);
}

void MainMenuScreen::on_enter(Context& ctx) {
  if (menu_.items.empty()) rebuild_entries(ctx);
  // Cleared so that the next on_resume shows the plain menu unless a screen has set the flag
  // again.
  save::session(ctx).returning = false;
  start_menu_music(ctx, ENTRANCE_DELAY);
  stop_voice();
  PlayOptions title = on_bus(orvex::audio::Bus::Voice);
  title.delay = ENTRANCE_DELAY;
  voice_ = ctx.audio.play("topm", title);
  // The title is scheduled 0.3 s ahead and given 3 s, so the entrance ends about 3.3 s from now on
  // the audio clock.
  phase_ = MenuIntro{ctx.audio.now() + static_cast<double>(ENTRANCE_DELAY) + ENTRANCE_LENGTH};
  ctx.speech.speak(ctx.messages.tr("menu-title"), true);
  ctx.speech.speak(ctx.messages.tr("menu-hint"), false);
}

void MainMenuScreen::on_resume(Context& ctx) {
  rebuild_entries(ctx);
  if (save::session(ctx).returning) {
    on_enter(ctx);
    return;
  }
  // The fade leaves the music quiet but running: 20 steps end at a volume of 0.1, which is brought
  // back to full here.
  if (music_playing(ctx)) save::session(ctx).music->set_volume(1.0f, MUSIC_RESTORE_FADE);
  show_menu(ctx);
}

void MainMenuScreen::show_menu(Context& ctx) {
  phase_ = MenuActive{};
  // A saved score's result is still being told: the menu's speech queues
  // behind it and its sounds start when the result's clips have ended.
  double& result_until = save::session(ctx).result_until;
  std::optional<double> after;
  if (result_until > ctx.audio.now()) after = result_until;
  // Used up by this one showing, so that a later one does not wait for the same result; queue_open
  // is likewise reset right after the menu has opened.
  result_until = 0.0;
  menu_.queue_open = after.has_value();
  menu_.open(ctx);
  menu_.queue_open = false;
  play_focused_clip(ctx, after);
  PlayOptions msel = on_bus(orvex::audio::Bus::Sfx);
  msel.at = after;
  ctx.audio.play("msel", msel);
}

// The music is not touched here; update_leaving lowers it. 50 steps of 0.05 s take 2.5 s, 20 steps
// of 0.03 s take 0.6 s.
void MainMenuScreen::begin_leaving(std::uint32_t steps, float step_time, MenuAction action) {
  stop_voice();
  phase_ = MenuLeaving{steps, step_time, 0.0f, 0, action};
}

Transition MainMenuScreen::update(Context& ctx) {
  if (auto* intro = std::get_if<MenuIntro>(&phase_)) {
    if (ctx.input.any_key_pressed()) {
      // The key only ends the entrance; it must not also move or choose.
      ctx.input.consume_frame_input();
      // show_menu replaces phase_, so intro must not be used after this call.
      show_menu(ctx);
    } else if (ctx.audio.now() >= intro->until) {
      show_menu(ctx);
    }
    return orvex::screens::stay();
  }
  if (std::holds_alternative<MenuActive>(phase_)) return update_active(ctx);
  if (auto* leaving = std::get_if<MenuLeaving>(&phase_)) return update_leaving(ctx, *leaving);
  if (auto* exiting = std::get_if<MenuExiting>(&phase_)) {
    return exiting->sequence.update(ctx) ? orvex::screens::quit() : orvex::screens::stay();
  }
  return orvex::screens::stay();
}

Transition MainMenuScreen::update_active(Context& ctx) {
  // The position moves on with the expected key and stays where it is for other keys. It returns
  // to 0 after the fourth, which keeps the index inside SECRET_SEQUENCE. Until then the menu below
  // still sees the same key press.
  if (ctx.input.any_key_pressed() && ctx.input.key_pressed(SECRET_SEQUENCE[code_position_])) {
    ctx.audio.play("msel", on_bus(orvex::audio::Bus::Sfx));
    ++code_position_;
    if (code_position_ == SECRET_SEQUENCE.size()) {
      code_position_ = 0;
      stop_voice();
      stop_menu_music(ctx);
      save::session(ctx).score = 0;
      return orvex::screens::push(std::make_unique<RoundScreen>(true));
    }
  }

  const orvex::ui::MenuEvent event = menu_.update(ctx);
  switch (event.kind) {
    case MenuEventKind::Moved:
      play_focused_clip(ctx);
      return orvex::screens::stay();
    case MenuEventKind::Back:
      begin_leaving(50, 0.05f, MenuAction::Exit);
      return orvex::screens::stay();
    case MenuEventKind::Activated:
      break;
    default:
      return orvex::screens::stay();
  }

  const std::string& id = event.id;
  if (id == "start") {
    save::session(ctx).score = 0;
    begin_leaving(50, 0.05f, MenuAction::Start);
  } else if (id == "shop") {
    begin_leaving(20, 0.05f, MenuAction::Shop);
  } else if (id == "collection") {
    // An empty collection is only announced, and the music keeps its volume.
    if (save::session(ctx).saved.collection.empty()) {
      ctx.speech.speak(ctx.messages.tr("collection-empty"), true);
    } else {
      begin_leaving(20, 0.03f, MenuAction::Collection);
    }
  } else if (id == "items") {
    begin_leaving(20, 0.03f, MenuAction::Items);
  } else if (id == "scores") {
    begin_leaving(20, 0.03f, MenuAction::Scores);
  } else if (id == "exit") {
    begin_leaving(50, 0.05f, MenuAction::Exit);
  } else if (id == "learn") {
    return orvex::screens::push(make_learn_screen(ctx));
  } else if (id == "help") {
    return orvex::screens::push(orvex::ui::TextReader::from_messages(ctx, "help-title", "help"));
  } else if (id == "settings") {
    return orvex::screens::push(orvex::ui::make_settings_screen(ctx));
  }
  return orvex::screens::stay();
}

Transition MainMenuScreen::update_leaving(Context& ctx, MenuLeaving& leaving) {
  leaving.elapsed += ctx.dt;
  // A long frame takes several steps and keeps the rest: 0.12 s with steps of 0.05 s makes two
  // steps and carries 0.02 s over.
  while (leaving.elapsed >= leaving.step_time && leaving.steps_done < leaving.steps) {
    leaving.elapsed -= leaving.step_time;
    leaving.steps_done += 1;
    if (music_playing(ctx)) {
      // Decibels turned into an amplitude factor: step 20 gives 0.1, step 50 about 0.003.
      const float volume = std::pow(10.0f, -static_cast<float>(leaving.steps_done) / 20.0f);
      save::session(ctx).music->set_volume(volume, leaving.step_time);
    }
  }
  if (leaving.steps_done < leaving.steps) return orvex::screens::stay();
  // Copied out first, because assigning phase_ destroys the MenuLeaving that the parameter refers
  // to. The phase is set before the action runs, since Exit puts its own phase in place.
  const MenuAction action = leaving.action;
  phase_ = MenuActive{};
  return run_action(ctx, action);
}

Transition MainMenuScreen::run_action(Context& ctx, MenuAction action) {
  switch (action) {
    case MenuAction::Start:
      stop_menu_music(ctx);
      return orvex::screens::push(std::make_unique<RoundScreen>(false));
    case MenuAction::Shop:
      return orvex::screens::push(make_shop_screen(ctx));
    case MenuAction::Collection:
      return orvex::screens::push(std::make_unique<CollectionScreen>());
    case MenuAction::Items:
      return orvex::screens::push(make_items_screen(ctx));
    case MenuAction::Scores:
      return orvex::screens::push(open_scores(ctx));
    case MenuAction::Exit: {
      stop_menu_music(ctx);
      // Saved before the farewell begins, so the save does not depend on the last clip being heard
      // out. update quits once the sequence reports its end.
      save::store_save(ctx);
      ctx.speech.speak(ctx.messages.tr("goodbye"), true);
      MenuExiting exiting;
      exiting.sequence.play("exit");
      phase_ = std::move(exiting);
      return orvex::screens::stay();
    }
  }
  return orvex::screens::stay();
}

}  // namespace zumbel

namespace zumbel {

orvex::screens::ScreenPtr make_shop_screen(orvex::screens::Context&) {
  return std::make_unique<ShopScreen>();
}

orvex::screens::ScreenPtr make_items_screen(orvex::screens::Context&) {
  return std::make_unique<ItemsScreen>();
}

}  // namespace zumbel
