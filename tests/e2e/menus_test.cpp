// The main menu's other entries played through from boot: the collection,
// learn mode, help, settings, the scores, the hidden random-speed sequence
// and the exit.

#include <ostream>

#include "engine/audio/commands.h"
#include "engine/ui/settings_screen.h"
#include "tests/e2e/play_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace e2e;
using orvex::audio::BUS_SFX;
using orvex::audio::BUS_VOICE;

TEST(Menus, CollectionLearnAndHelp) {
  Player p(StartOptions().with_save(save_with({{"collection", {5, 45, 7}}})));
  ASSERT_NO_FATAL_FAILURE(p.boot_to_menu());
  const Heard music = p.heard("menu").back();

  // The collection, in the order collected; the secret's entry says how to
  // use it.
  ASSERT_NO_FATAL_FAILURE(p.open("collection", "collection"));
  EXPECT_LT(p.volume_target(music).value_or(1.0f), 0.2f);
  EXPECT_TRUE(p.said(p.tr("collection-title")));
  EXPECT_TRUE(p.said(p.tr("collection-hint")));
  EXPECT_EQ(p.spoken().back(), p.tr("collection-item", {{"index", 1}, {"total", 3}}));
  ASSERT_EQ(p.heard_count("b5"), 1u);
  EXPECT_EQ(p.heard("b5")[0].bus, BUS_SFX);
  p.press(Key::ArrowDown);
  EXPECT_EQ(p.heard_count("b45"), 1u);
  EXPECT_FALSE(p.playing(p.heard("b5")[0]));
  const auto lines = p.spoken();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], p.tr("collection-item", {{"index", 2}, {"total", 3}}));
  EXPECT_EQ(lines.back(), p.tr("shop-secret-how"));
  // Twenty on goes no further than the last one.
  p.press(Key::ArrowRight);
  EXPECT_EQ(p.spoken().back(), p.tr("collection-item", {{"index", 3}, {"total", 3}}));
  EXPECT_EQ(p.heard_count("b7"), 1u);
  p.press(Key::Escape);
  EXPECT_EQ(p.top_name(), "menu");
  EXPECT_EQ(p.heard_count("out"), 1u);
  // The music comes back to full volume.
  p.tick();
  EXPECT_FLOAT_EQ(p.volume_target(music).value_or(-1.0f), 1.0f);

  // Learn mode plays the call and the hands at normal speed.
  ASSERT_NO_FATAL_FAILURE(p.open("learn", "learn"));
  EXPECT_TRUE(p.said(p.tr("learn-title")));
  p.press(Key::Enter);
  ASSERT_EQ(p.heard_count("janken"), 1u);
  EXPECT_FLOAT_EQ(p.heard("janken")[0].speed, 1.0f);
  EXPECT_TRUE(p.said(p.tr("learn-janken-how")));
  p.press(Key::ArrowDown);
  p.press(Key::ArrowDown);
  p.press(Key::Enter);
  ASSERT_EQ(p.heard_count("choki"), 1u);
  EXPECT_FLOAT_EQ(p.heard("choki")[0].speed, 1.0f);
  EXPECT_EQ(p.heard("choki")[0].bus, BUS_SFX);
  EXPECT_TRUE(p.said(p.tr("learn-choki-how")));
  // The hands are named as a throw announces them.
  const auto learn_lines = p.spoken();
  EXPECT_TRUE(std::any_of(learn_lines.begin(), learn_lines.end(), [&](const std::string& line) {
    return line.starts_with(p.tr("throw-choki") + ",");
  }));
  p.press(Key::Escape);
  ASSERT_EQ(p.top_name(), "menu");
  EXPECT_FALSE(p.playing(p.heard("choki")[0]));

  // Help reads the title and its numbered lines one by one.
  ASSERT_NO_FATAL_FAILURE(p.open("help", "text"));
  EXPECT_TRUE(p.said(p.tr("help-title")));
  EXPECT_TRUE(p.said(p.tr("help-1")));
  p.press(Key::ArrowDown);
  EXPECT_EQ(p.spoken().back(), p.tr("help-2"));
  p.press(Key::Escape);
  EXPECT_EQ(p.top_name(), "menu");
}

// Focuses a setting by key and changes it with an arrow.
void change_setting(Player& p, std::string_view key, Key arrow) {
  auto* settings = p.top<orvex::ui::SettingsScreen>();
  ASSERT_NE(settings, nullptr) << p.top_name();
  const auto index = settings->menu().index_of(key);
  ASSERT_TRUE(index.has_value()) << key;
  ASSERT_NO_FATAL_FAILURE(p.focus([&] { return settings->menu().index; }, *index));
  p.press(arrow);
}

TEST(Menus, SettingsChangeAVolumeAndTheLanguageToSpanishAndBack) {
  // The language comes from the stored setting, not from the machine.
  Player p(StartOptions().with_save({{"settings", {{"language", "en"}}}}).language_from_save());
  ASSERT_NO_FATAL_FAILURE(p.boot_to_menu());
  const std::string english_label = p.tr("menu-settings");

  ASSERT_NO_FATAL_FAILURE(p.open("settings", "settings"));
  ASSERT_NO_FATAL_FAILURE(change_setting(p, "volume-music", Key::ArrowLeft));
  EXPECT_EQ(p.spoken().back(), "90%");
  EXPECT_DOUBLE_EQ(p.save_document()["settings"]["volume-music"].get<double>(), 0.9);

  ASSERT_NO_FATAL_FAILURE(change_setting(p, "language", Key::ArrowRight));
  EXPECT_EQ(p.ctx().messages.current(), "es");
  EXPECT_EQ(p.save_document()["settings"]["language"], "es");
  const std::string spanish_label = p.tr("menu-settings");
  EXPECT_NE(spanish_label, english_label);
  EXPECT_EQ(p.spoken().back(), p.tr("locale-name"));
  // Back in the menu the entries speak the new language.
  p.press(Key::Escape);
  ASSERT_EQ(p.top_name(), "menu");
  EXPECT_TRUE(p.spoken().back().starts_with(spanish_label)) << p.spoken().back();

  ASSERT_NO_FATAL_FAILURE(p.open("settings", "settings"));
  ASSERT_NO_FATAL_FAILURE(change_setting(p, "language", Key::ArrowLeft));
  EXPECT_EQ(p.ctx().messages.current(), "en");
  EXPECT_EQ(p.save_document()["settings"]["language"], "en");
  p.press(Key::Escape);
  EXPECT_TRUE(p.spoken().back().starts_with(english_label)) << p.spoken().back();
  // The volume stayed as set.
  EXPECT_DOUBLE_EQ(p.save_document()["settings"]["volume-music"].get<double>(), 0.9);
}

TEST(Menus, ScoresTakeTheNameAfterAGameThenReadTheList) {
  Player p;
  ASSERT_NO_FATAL_FAILURE(p.boot_to_menu());
  ASSERT_NO_FATAL_FAILURE(p.open("start", "game"));
  ASSERT_NO_FATAL_FAILURE(p.win_throws(2));
  ASSERT_NO_FATAL_FAILURE(p.answer(false));
  ASSERT_NO_FATAL_FAILURE(p.await_menu());
  ASSERT_NO_FATAL_FAILURE(p.skip_entrance());
  EXPECT_EQ(p.session().score, 2);

  ASSERT_NO_FATAL_FAILURE(p.open("scores", "gameover"));
  EXPECT_TRUE(p.said(p.tr("scores-title")));
  EXPECT_TRUE(p.said(p.tr("scores-line", {{"score", 2}})));
  ASSERT_EQ(p.heard_count("score1"), 1u);
  EXPECT_EQ(p.heard("score1")[0].bus, BUS_VOICE);
  p.run_for(0.2);
  p.type(" Ana ");
  p.press(Key::Enter);
  EXPECT_EQ(p.top_name(), "menu");
  EXPECT_TRUE(p.said(p.tr("gameover-saved", {{"rank", 1}, {"pos", 1}, {"score", 2}})));
  p.run_for(0.5);
  EXPECT_EQ(p.heard_count("score_hi"), 1u);
  EXPECT_EQ(p.heard_count("fanfa"), 1u);
  EXPECT_EQ(p.session().score, 0);
  const auto doc = p.save_document();
  EXPECT_EQ(doc["player-name"], "Ana");
  ASSERT_EQ(doc["highscores"]["entries"].size(), 1u);
  EXPECT_EQ(doc["highscores"]["entries"][0]["name"], "Ana");
  EXPECT_EQ(doc["highscores"]["entries"][0]["score"], 2);

  // With the score entered, the same entry reads the table.
  p.clear_spoken();
  ASSERT_NO_FATAL_FAILURE(p.open("scores", "highscores"));
  const auto lines = p.spoken();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Ana") != std::string::npos && line.find('2') != std::string::npos;
  })) << testing::PrintToString(lines);
  p.press(Key::Escape);
  EXPECT_EQ(p.top_name(), "menu");
}

TEST(Menus, TheHiddenSequenceStartsTheRandomSpeedGame) {
  Player p(StartOptions().with_seed(5));
  ASSERT_NO_FATAL_FAILURE(p.boot_to_menu());
  // Other keys between the letters neither advance nor reset the sequence,
  // and letters out of order are passed over.
  const std::size_t msel_before = p.heard_count("msel");
  for (Key key : {Key::KeyK, Key::KeyZ, Key::KeyW, Key::KeyJ, Key::KeyA, Key::ArrowDown}) p.press(key);
  EXPECT_EQ(p.top_name(), "menu");
  EXPECT_EQ(p.heard_count("msel") - msel_before, 2u);
  for (Key key : {Key::KeyZ, Key::KeyJ}) p.press(key);
  ASSERT_EQ(p.top_name(), "game");
  EXPECT_TRUE(p.said(p.tr("game-start-random")));
  EXPECT_TRUE(p.top<zumbel::RoundScreen>()->random_mode());

  // Every throw has its own speed within the random range.
  std::set<float> speeds;
  for (int i = 0; i < 6; ++i) {
    const auto th = p.await_throw();
    ASSERT_TRUE(th.has_value());
    EXPECT_GE(th->speed, 20000.0f / 44100.0f - 1e-4f);
    EXPECT_LE(th->speed, 84099.0f / 44100.0f + 1e-4f);
    speeds.insert(th->speed);
    ASSERT_TRUE(p.until([&] { return p.now() >= th->hand_at + kAnswerDelay; }));
    p.press(winning_key(th->hand));
  }
  EXPECT_GE(speeds.size(), 5u);
  EXPECT_TRUE(p.said(p.tr("level-clear", {{"level", 1}, {"score", 5}, {"points", 6}})));
}

struct ExitCase {
  const char* label;
  bool by_escape;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.label; }

class MenusExit : public testing::TestWithParam<ExitCase> {};

TEST_P(MenusExit, SavesSaysGoodbyeAndQuitsAfterTheLastClip) {
  Player p;
  ASSERT_FALSE(std::filesystem::exists(p.data_dir() / "save.json"));
  ASSERT_NO_FATAL_FAILURE(p.boot_to_menu());
  if (GetParam().by_escape) {
    p.press(Key::Escape);
  } else {
    ASSERT_NO_FATAL_FAILURE(p.choose("exit"));
  }
  // The music fades for 2.5 s before the goodbye.
  p.run_for(2.3);
  EXPECT_FALSE(p.said(p.tr("goodbye")));
  ASSERT_TRUE(p.until([&] { return p.heard_count("exit") > 0; }, 1.0));
  EXPECT_EQ(p.spoken().back(), p.tr("goodbye"));
  EXPECT_FALSE(p.quit());
  const double exit_start = p.heard("exit")[0].start;
  ASSERT_TRUE(p.until([&] { return p.quit(); }, 2.0));
  EXPECT_GE(p.now(), exit_start + clip_length("exit") - 1e-6);
  EXPECT_EQ(p.depth(), 1u);
  const auto saved = p.stored_save();
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, zumbel::save::Save{});
}

INSTANTIATE_TEST_SUITE_P(Ways, MenusExit,
                         testing::Values(ExitCase{"ExitEntry", false}, ExitCase{"Escape", true}),
                         orvex::testkit::CaseName{});

}  // namespace
