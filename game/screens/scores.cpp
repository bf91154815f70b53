/*
 * The code turns a finished game's score into a high-score entry. open_scores picks the form or
 * the list by the session's score, and make_gameover_screen copies that score into the form's
 * config. An accepted name goes from GameOverScreen::update through save into the stored table,
 * then to saved_score_action, which zeroes the session's score, so the next open_scores shows the
 * list. The session also carries the time until which the result is heard.
 */
#include "game/screens/scores.h"

#include <unicode/uchar.h>

#include "engine/core/utf8.h"
#include "engine/highscores/highscores.h"
#include "engine/ui/text_entry.h"
#include "game/numbers.h"
#include "game/save/save.h"

namespace zumbel {
namespace {

using orvex::screens::Context;

// The text without Unicode white space at either end.
std::string trim(std::string_view text) {
  // Cutting by code points rather than bytes recognises white space outside ASCII, such as U+3000,
  // and cannot split a multi-byte character.
  std::u32string chars = orvex::utf8::to_code_points(text);
  auto is_space = [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; };
  std::size_t first = 0;
  while (first < chars.size() && is_space(chars[first])) ++first;
  // The backward scan stops at first, so an all-blank text gives last == first and an empty
  // result. For " Al " first is 1 and last is 3, which keeps two characters.
  std::size_t last = chars.size();
  while (last > first && is_space(chars[last - 1])) --last;
  return orvex::utf8::from_code_points(std::u32string_view(chars).substr(first, last - first));
}

// The ids "name" and "save" given here are the ones update() and save() look for; change them
// together.
std::vector<orvex::ui::MenuItem> form_items(const GameOverConfig& config) {
  orvex::ui::TextEntry entry;
  entry.max_chars = config.max_chars;
  entry.set_content(config.prefill);
  std::vector<orvex::ui::MenuItem> items;
  items.push_back(orvex::ui::MenuItem::text_field("name", config.name_label, std::move(entry)));
  items.push_back(orvex::ui::MenuItem::button("save", config.save_label));
  return items;
}

}  // namespace

// config_ is declared before menu_ and so is initialised first. The menu must read config_,
// because the parameter has been moved from by then.
GameOverScreen::GameOverScreen(GameOverConfig config)
    : config_(std::move(config)), menu_(config_.title, form_items(config_)) {
  // Saving plays the confirm sound itself, and only once a score has really
  // been entered; a refused empty name must not sound like success.
  menu_.confirm_sound.clear();
}

void GameOverScreen::on_enter(Context& ctx) {
  // The key that opened the form must not act on it.
  ctx.input.suppress_navigation(6);
  if (!config_.enter_sound.empty()) {
    orvex::audio::PlayOptions options;
    options.bus = orvex::audio::Bus::Voice;
    ctx.audio.play(config_.enter_sound, options);
  }
  ctx.speech.speak(config_.title, true);
  for (const std::string& line : config_.lines) ctx.speech.speak(line, false);
  menu_.speak_focused(ctx, false);
}

void GameOverScreen::on_resume(Context& ctx) {
  ctx.input.suppress_navigation(1);
  menu_.speak_focused(ctx, true);
}

orvex::screens::Transition GameOverScreen::update(Context& ctx) {
  const orvex::ui::MenuEvent event = menu_.update(ctx);
  if (event.is(orvex::ui::MenuEventKind::Back)) return orvex::screens::pop();
  if (event.is(orvex::ui::MenuEventKind::Activated) && (event.id == "name" || event.id == "save")) {
    if (save(ctx)) return orvex::screens::pop();
  }
  return orvex::screens::stay();
}

bool GameOverScreen::save(Context& ctx) {
  // A result means the score has already been entered, so the message is only repeated and no
  // second entry is inserted.
  if (result_) {
    ctx.speech.speak(*result_, true);
    return false;
  }
  const orvex::ui::MenuItem* field = menu_.find("name");
  // A missing field or one without text counts as an empty name and takes the refusal path below.
  const std::string name = field && field->text ? trim(field->text->content) : std::string();
  if (name.empty()) {
    // The save button may have the focus, so it is moved to the field that needs filling.
    if (auto position = menu_.index_of("name")) menu_.index = *position;
    ctx.speech.speak(ctx.messages.tr(config_.name_required_message), true);
    menu_.speak_focused(ctx, false);
    return false;
  }

  auto table = orvex::highscores::Highscores::load(ctx.storage, config_.table_key, config_.capacity);
  // Without a rank the score did not enter the table, and the stored table is left as it was.
  const std::optional<std::size_t> rank = table.insert({name, config_.score, config_.extra});
  if (rank) table.save(ctx.storage);

  orvex::ui::play_ui_sound(ctx, "ui/confirm");

  if (rank) {
    result_ = ctx.messages.tr("gameover-saved", {{"rank", *rank}, {"pos", *rank}, {"score", config_.score}});
  } else {
    result_ = ctx.messages.tr("gameover-not-ranked");
  }
  // The message is already built from config_.score, so it keeps its number although
  // saved_score_action zeroes the session's score.
  if (config_.on_saved) config_.on_saved(ctx, name, rank);
  ctx.speech.speak(*result_, true);
  // The form closes for an unranked score too; only a refused name or a repeated save keeps it
  // open.
  return true;
}

void saved_score_action(Context& ctx, const std::string& name, std::optional<std::size_t> rank) {
  ctx.storage.set(PLAYER_NAME_KEY, nlohmann::json(name));
  ctx.storage.save();
  // With the score at 0 the same game cannot be entered a second time through open_scores.
  save::session(ctx).score = 0;

  orvex::audio::PlayOptions voice;
  voice.bus = VOICE_BUS;
  // The end time starts at now and grows only by clips that really started. At 100.0 a two-second
  // "score_lo" gives 102.0; if it does not play, there is nothing to wait for.
  double until = ctx.audio.now();
  if (!rank) {
    if (ctx.audio.play("score_lo", voice)) until += clip_length(ctx.audio, "score_lo");
  } else {
    std::vector<std::string> clips{"score_hi"};
    for (std::string& clip : number_clips(static_cast<std::int64_t>(*rank))) clips.push_back(std::move(clip));
    const ClipListResult heard = play_clip_list(ctx, clips, ctx.audio.now());
    until = heard.end;
    if (*rank == 1) {
      // The fanfare is scheduled for the moment the spoken rank ends. If the list ends at 12.0 and
      // the fanfare lasts 3 seconds, until becomes 15.0.
      voice.at = heard.end;
      if (ctx.audio.play("fanfa", voice)) until += clip_length(ctx.audio, "fanfa");
    }
  }
  // The menu that comes back next lets the result be heard to its end.
  save::session(ctx).result_until = until;
}

// The table key and capacity keep their GameOverConfig defaults, the same constants
// make_highscore_list loads with, so form and list share one table.
std::unique_ptr<GameOverScreen> make_gameover_screen(Context& ctx) {
  const std::int64_t score = save::session(ctx).score;
  GameOverConfig config;
  config.title = ctx.messages.tr("scores-title");
  config.lines = {ctx.messages.tr("scores-line", {{"score", score}})};
  config.name_label = ctx.messages.tr("gameover-name");
  config.save_label = ctx.messages.tr("gameover-save");
  const nlohmann::json* stored = ctx.storage.get(PLAYER_NAME_KEY);
  // The type is checked first because get<std::string>() throws on a JSON value that is not a
  // string.
  if (stored && stored->is_string()) config.prefill = stored->get<std::string>();
  config.name_required_message = "gameover-name-required";
  config.score = score;
  config.extra = nullptr;
  config.enter_sound = "score1";
  config.on_saved = saved_score_action;
  return std::make_unique<GameOverScreen>(std::move(config));
}

// The table is loaded anew on each call, so an entry just saved by the form is included.
std::unique_ptr<orvex::ui::TextReader> make_highscore_list(Context& ctx) {
  const auto table = orvex::highscores::Highscores::load(ctx.storage, HIGHSCORES_KEY, HIGHSCORES_CAPACITY);
  const auto read_out = table.lines(ctx.messages);
  auto reader = std::make_unique<orvex::ui::TextReader>(read_out.title, read_out.lines);
  reader->set_name("highscores");
  reader->read_all_on_enter = true;
  return reader;
}

orvex::screens::ScreenPtr open_scores(Context& ctx) {
  if (save::session(ctx).score < 1) return make_highscore_list(ctx);
  return make_gameover_screen(ctx);
}

}  // namespace zumbel
