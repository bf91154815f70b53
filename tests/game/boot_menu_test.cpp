// The boot screen and the main menu, driven through the headless harness.

#include <ostream>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/audio/commands.h"
#include "game/screens/boot.h"
#include "game/screens/learn.h"
#include "game/screens/main_menu.h"
#include "game/screens/round.h"
#include "tests/game/screen_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace screen_test;
using orvex::audio::BUS_MUSIC;
using orvex::audio::BUS_SFX;
using orvex::audio::BUS_VOICE;
using zumbel::BootScreen;
using zumbel::MainMenuScreen;
using zumbel::MenuActive;
using zumbel::MenuIntro;
using zumbel::MenuLeaving;

constexpr double kRate = 48000.0;

// --- Boot ------------------------------------------------------------------

// Saved volumes hold from the very first sound: a muted game (or muted
// music) makes no sound at launch, not even while a fade would run.
TEST(Boot, SavedVolumesHoldFromTheFirstSound) {
  // The settings value is written under the "settings" key of the save file. The last case writes
  // an empty object, so it covers the volumes in force when none is saved, and it is the control
  // for the two silent ones.
  struct Case {
    const char* name;
    nlohmann::json settings;
    bool audible;
  };
  const std::vector<Case> cases = {
      {"master at 0", {{"volume-master", 0.0}}, false},
      {"music at 0", {{"volume-music", 0.0}}, false},
      {"saved at full", nlohmann::json::object(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RigOptions options;
    options.save_file = nlohmann::json({{"settings", c.settings}}).dump();
    // The first screen starts the loading music as the boot screen does
    // (without its preloading worker, which would race the lazy load).
    options.first = [](orvex::screens::Context& ctx) -> orvex::screens::ScreenPtr {
      orvex::audio::PlayOptions music;
      music.bus = orvex::audio::Bus::Music;
      music.looping = true;
      ctx.audio.play("loadbgm", music);
      return nullptr;
    };
    Rig rig(options);
    // The loading music was asked for at start-up; render its first 0.1 s.
    std::vector<float> out(static_cast<std::size_t>(0.1 * kRate) * 2);
    // The buffer holds 4800 frames of two samples each, 9600 floats. It is filled before any tick,
    // so the check sees the very start of playback.
    rig.ctx().audio.advance_into(out);
    rig.tick();
    // The play request has to be there in the muted cases too; otherwise silence could just mean
    // that nothing was started.
    ASSERT_EQ(rig.heard("loadbgm").size(), 1u);
    float peak = 0.0f;
    for (float x : out) peak = std::max(peak, std::fabs(x));
    if (c.audible) {
      EXPECT_GT(peak, 1e-4f);
    } else {
      // Silence is compared exactly, so even a brief ramp down from an audible level would fail.
      // The audible case only has to rise above a tiny threshold.
      EXPECT_EQ(peak, 0.0f);
    }
  }
}

TEST(Boot, LoadingMusicThenIntroductionThenMenu) {
  // A pipe keeps the loading stage going until the test lets it end.
  RigOptions options;
  // The name leaves the ordinary sounds so that bgm2.wav exists only as the pipe. Reading a pipe
  // blocks until its writer is done, which holds the decode, and with it the loading stage, for as
  // long as the test wants.
  options.sounds.erase("bgm2");
  options.pipes.push_back("bgm2.wav");
  Rig rig(options);
  if (!rig.pipes_ok()) GTEST_SKIP() << "mkfifo is not available";
  rig.run_for(0.5);
  ASSERT_EQ(rig.top_name(), "boot");
  EXPECT_FALSE(rig.top<BootScreen>()->intro_started());
  auto loading = rig.heard("loadbgm");
  ASSERT_EQ(loading.size(), 1u);
  EXPECT_EQ(loading[0].bus, BUS_MUSIC);
  EXPECT_EQ(rig.spoken(), (std::vector<std::string>{"boot-title"}));
  EXPECT_TRUE(rig.heard("intoro").empty());

  rig.release_pipe("bgm2.wav");
  ASSERT_TRUE(rig.wait_for_preload());
  ASSERT_TRUE(rig.until([&] { return rig.top<BootScreen>()->intro_started(); }, 5));
  // This pointer is good only while the boot screen is on top; its last use comes before the run
  // that lets the menu take over.
  auto* boot = rig.top<BootScreen>();
  rig.tick();
  ASSERT_EQ(rig.heard("in").size(), 1u);
  EXPECT_EQ(rig.heard("in")[0].bus, BUS_SFX);
  ASSERT_EQ(rig.heard("intoro").size(), 1u);
  EXPECT_EQ(rig.heard("intoro")[0].bus, BUS_VOICE);
  EXPECT_TRUE(boot->loading_music()->finished());
  // The skip hint is queued behind the title.
  const auto lines = rig.spoken();
  // Stops the test here on a short list, because size() - 2 is unsigned and would wrap round to a
  // huge index.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "boot-title");
  EXPECT_EQ(lines.back(), "boot-skip");
  // The tolerance leaves room for the frames that have already passed since the introduction
  // began.
  EXPECT_NEAR(boot->intro_end() - rig.ctx().audio.now(), 2.0, 0.05);

  // The introduction runs to its end, then the menu replaces the boot screen.
  rig.run_for(1.9);
  // Together the two runs bracket the end: 1.9 s falls short of the 2.0 s introduction, and 0.2 s
  // more makes 2.1 s, just past it.
  EXPECT_EQ(rig.top_name(), "boot");
  rig.run_for(0.2);
  EXPECT_EQ(rig.top_name(), "menu");
  // A depth of one shows that the menu took the boot screen's place rather than being pushed on
  // top of it.
  EXPECT_EQ(rig.depth(), 1u);
}

TEST(Boot, EnterDuringLoadingDoesNotSkipTheIntroduction) {
  // A pipe keeps the loading stage going until the test lets it end.
  RigOptions options;
  options.sounds.erase("bgm2");
  options.pipes.push_back("bgm2.wav");
  Rig rig(options);
  if (!rig.pipes_ok()) GTEST_SKIP() << "mkfifo is not available";
  // Pressed and released while loading, then held from loading into the
  // introduction: neither counts as a skip.
  rig.press(Key::Enter);
  // No key_up follows until the introduction is running, so Enter stays down across the change of
  // stage. A skip that looked at whether the key is held, rather than at a new press, would fire
  // here.
  rig.harness().app().key_down(Key::Enter, false);
  rig.run_for(0.5);
  ASSERT_FALSE(rig.top<BootScreen>()->intro_started());
  rig.release_pipe("bgm2.wav");
  ASSERT_TRUE(rig.wait_for_preload());
  ASSERT_TRUE(rig.until([&] { return rig.top<BootScreen>()->intro_started(); }, 5));
  rig.run_for(0.2);
  // The release is tried as well, with another 0.2 s to react. The introduction has then run for
  // about 0.4 s of its 2 s, so it can't have ended by itself and confused the result.
  rig.harness().app().key_up(Key::Enter);
  rig.run_for(0.2);
  ASSERT_EQ(rig.top_name(), "boot");
  EXPECT_FALSE(rig.top<BootScreen>()->intro_voice()->finished());
}

// One chord and its expected outcome: the keys all go down before the same frame, and skips tells
// whether that ends the introduction.
struct SkipCase {
  const char* label;
  std::vector<Key> keys;
  bool skips;
};

// GoogleTest finds this overload through the namespace of the parameter's type and prints the
// label instead of the raw bytes, so it has to stay in the same namespace as SkipCase.
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.label; }

class BootSkip : public ::testing::TestWithParam<SkipCase> {};

TEST_P(BootSkip, OnlyEnterAloneSkips) {
  Rig rig;
  ASSERT_TRUE(rig.wait_for_preload());
  ASSERT_TRUE(rig.until([&] { return rig.top<BootScreen>()->intro_started(); }, 5));
  rig.run_for(0.1);
  // Copied out of the screen, because in the skipping case the menu has replaced the boot screen
  // by the time finished() is asked.
  const auto intro = *rig.top<BootScreen>()->intro_voice();
  // All keys go down before the tick, so that the frame sees them together. With a tick after each
  // key, EnterLeft would first look like Enter alone and skip.
  for (Key k : GetParam().keys) rig.harness().app().key_down(k, false);
  rig.tick();
  for (Key k : GetParam().keys) rig.harness().app().key_up(k);
  rig.tick();
  if (GetParam().skips) {
    EXPECT_EQ(rig.top_name(), "menu");
    EXPECT_TRUE(intro.finished());
  } else {
    // About 0.1 s and two frames have passed, far less than the introduction lasts, so a change of
    // screen here could only come from the keys.
    EXPECT_EQ(rig.top_name(), "boot");
    EXPECT_FALSE(intro.finished());
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, BootSkip,
                         ::testing::Values(SkipCase{"Enter", {Key::Enter}, true},
                                           SkipCase{"EnterLeft", {Key::Enter, Key::ArrowLeft}, false},
                                           SkipCase{"EnterSpace", {Key::Enter, Key::Space}, false},
                                           SkipCase{"Space", {Key::Space}, false},
                                           SkipCase{"Escape", {Key::Escape}, false},
                                           SkipCase{"LetterA", {Key::KeyA}, false}),
                         orvex::testkit::CaseName{});

TEST(Boot, BrokenAndMissingSoundsDoNotHoldTheLoadingStage) {
  RigOptions options;
  // Two different failures: bgm4 has no file at all, while bgm3 has one that can't be decoded. The
  // loading stage has to count both as dealt with.
  options.sounds.erase("bgm4");
  options.sounds.erase("bgm3");
  options.raw_files["bgm3.wav"] = "this is not a sound file";
  Rig rig(options);
  ASSERT_TRUE(rig.wait_for_preload());
  // Far sooner than the time-out: the failed and the missing name count as done.
  EXPECT_TRUE(rig.until([&] { return rig.top<BootScreen>()->intro_started(); }, 3));
  // The broken name is in the library but was never loaded, which shows that the stage went on
  // after a failed decode and not after a successful one.
  EXPECT_TRUE(rig.ctx().audio.library().contains("bgm3"));
  EXPECT_FALSE(rig.ctx().audio.library().is_loaded("bgm3"));
}

TEST(Boot, ADecodeThatNeverReturnsEndsAtTheTimeOut) {
  RigOptions options;
  options.sounds.erase("bgm2");
  options.pipes.push_back("bgm2.wav");
  Rig rig(options);
  if (!rig.pipes_ok()) GTEST_SKIP() << "mkfifo is not available";
  // Stops one second short of the time-out, then runs 1.5 s more, ending half a second past it.
  // That is less than the introduction's length, so boot is still on top when it is checked.
  rig.run_for(zumbel::PRELOAD_TIMEOUT - 1.0);
  EXPECT_FALSE(rig.top<BootScreen>()->intro_started());
  rig.run_for(1.5);
  ASSERT_EQ(rig.top_name(), "boot");
  EXPECT_TRUE(rig.top<BootScreen>()->intro_started());
  // The screen has moved on, but the worker is still blocked on the pipe. Ending the pipe lets it
  // count the last name, so processed can catch up with the number of names.
  rig.release_pipe("bgm2.wav");
  auto progress = rig.top<BootScreen>()->preload();
  EXPECT_TRUE(rig.wait_for_preload());
  EXPECT_EQ(progress->processed.load(), progress->names.size());
}

TEST(Boot, WithoutAnIntroductionGoesStraightToTheMenu) {
  RigOptions options;
  options.sounds.erase("intoro");
  Rig rig(options);
  ASSERT_TRUE(rig.wait_for_preload());
  // With no clip to play there is no introduction to wait for, so the menu has to appear almost as
  // soon as preloading is done.
  EXPECT_TRUE(rig.until([&] { return rig.top_name() == "menu"; }, 3));
}

// --- Main menu -----------------------------------------------------------

RigOptions menu_first() {
  RigOptions options;
  // Makes the main menu the first screen, so these tests need neither the boot screen nor its
  // preloading.
  options.first = [](orvex::screens::Context&) { return std::make_unique<MainMenuScreen>(); };
  return options;
}

// Looks the screen up afresh on every call, so use it only while the main menu is on top.
MainMenuScreen* menu_of(Rig& rig) { return rig.top<MainMenuScreen>(); }

// Ends the entrance with a key that does nothing else in the menu.
void activate_menu(Rig& rig) {
  rig.tick();
  rig.press(Key::KeyA);
  // A failed ASSERT returns from this helper only; the calling test carries on. The macro also
  // requires the helper to return void.
  ASSERT_TRUE(std::holds_alternative<MenuActive>(menu_of(rig)->phase()));
}

// Moves down one entry per press, and each press makes the menu speak and play as usual. The index
// has to be an entry that ArrowDown can reach, since the loop has no other end.
void focus(Rig& rig, std::size_t index) {
  while (menu_of(rig)->menu().index != index) rig.press(Key::ArrowDown);
}

TEST(MainMenu, EntranceStartsMusicAndTitleAfterTheDelay) {
  Rig rig(menu_first());
  rig.tick();
  const auto music = rig.heard("menu");
  const auto title = rig.heard("topm");
  ASSERT_EQ(music.size(), 1u);
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(music[0].bus, BUS_MUSIC);
  EXPECT_EQ(title[0].bus, BUS_VOICE);
  // Both sounds are already listed after one tick although they begin later: they are scheduled
  // ahead on the audio clock, near frame 14400, and not started by a later frame.
  EXPECT_NEAR(static_cast<double>(music[0].start_frame) / kRate, 0.3, 0.01);
  EXPECT_NEAR(static_cast<double>(title[0].start_frame) / kRate, 0.3, 0.01);
  EXPECT_EQ(rig.spoken(), (std::vector<std::string>{"menu-title", "menu-hint"}));
  ASSERT_TRUE(std::holds_alternative<MenuIntro>(menu_of(rig)->phase()));

  // The menu shows itself 3.3 s after the entrance began.
  rig.run_for(3.2);
  // 3.2 s is still inside the 3.3 s entrance, and the next 0.15 s brings the total to 3.35 s, just
  // beyond it.
  EXPECT_TRUE(std::holds_alternative<MenuIntro>(menu_of(rig)->phase()));
  rig.run_for(0.15);
  ASSERT_TRUE(std::holds_alternative<MenuActive>(menu_of(rig)->phase()));
  EXPECT_TRUE(rig.spoken().back().starts_with("menu-start"));
  EXPECT_EQ(rig.heard("m1").size(), 1u);
  EXPECT_EQ(rig.heard("msel").size(), 1u);
}

TEST(MainMenu, AKeyDuringTheEntranceOnlyShowsTheMenu) {
  Rig rig(menu_first());
  rig.tick();
  rig.press(Key::ArrowDown);
  ASSERT_TRUE(std::holds_alternative<MenuActive>(menu_of(rig)->phase()));
  // The key that ends the entrance is used up by doing so: ArrowDown would otherwise have moved
  // the focus to entry 1.
  EXPECT_EQ(menu_of(rig)->menu().index, 0u);
  EXPECT_TRUE(rig.spoken().back().starts_with("menu-start"));
  EXPECT_EQ(rig.heard("m1").size(), 1u);
}

TEST(MainMenu, EachEntryPlaysItsClipWhenFocused) {
  Rig rig(menu_first());
  activate_menu(rig);
  // Starts at 1 because entry 0 was focused, and its clip played, when the menu became active.
  for (std::size_t i = 1; i < zumbel::MAIN_MENU_ENTRIES.size(); ++i) {
    // Drops what was heard before the press, so the count of one below belongs to this entry
    // alone.
    rig.forget_heard();
    rig.press(Key::ArrowDown);
    const auto& entry = zumbel::MAIN_MENU_ENTRIES[i];
    SCOPED_TRACE(std::string(entry.id));
    ASSERT_EQ(menu_of(rig)->menu().index, i);
    EXPECT_TRUE(rig.spoken().back().starts_with(rig.ctx().messages.tr(entry.label)));
    if (entry.clip.empty()) {
      // An entry without a clip must also let go of the voice of the entry before it, or that clip
      // would seem to belong here.
      EXPECT_FALSE(menu_of(rig)->voice().has_value());
    } else {
      const auto clip = rig.heard(std::string(entry.clip));
      ASSERT_EQ(clip.size(), 1u);
      EXPECT_EQ(clip[0].bus, BUS_VOICE);
    }
  }
}

TEST(MainMenu, EmptyCollectionOnlySpeaks) {
  Rig rig(menu_first());
  activate_menu(rig);
  focus(rig, 2);
  rig.press(Key::Enter);
  EXPECT_EQ(rig.spoken().back(), "collection-empty");
  EXPECT_TRUE(std::holds_alternative<MenuActive>(menu_of(rig)->phase()));
  // Long enough to expose a late change of screen: the scores entry, for comparison, fades for 20
  // steps of 0.03 s, which is 0.6 s.
  rig.run_for(1.0);
  EXPECT_EQ(rig.top_name(), "menu");
}

struct ExitCase {
  const char* label;
  bool use_back;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.label; }

class MainMenuExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(MainMenuExit, FadesSavesSaysGoodbyeAndQuits) {
  Rig rig(menu_first());
  activate_menu(rig);
  // Changed in memory only, so finding 9 in the file afterwards proves that leaving the menu wrote
  // the save.
  rig.session().saved.points = 9;
  if (GetParam().use_back) {
    rig.press(Key::Escape);
  } else {
    focus(rig, 8);
    rig.press(Key::Enter);
  }
  ASSERT_TRUE(std::holds_alternative<MenuLeaving>(menu_of(rig)->phase()));
  // A copy of the handle, so the voice can still be asked about after the menu has stopped it.
  const auto music = *rig.session().music;
  rig.run_for(2.3);
  EXPECT_FALSE(rig.said("goodbye"));
  // Fifty one-decibel steps: the music is about 46 dB down here.
  EXPECT_LT(*rig.volume_target(music), 0.01f);
  rig.run_for(0.3);
  EXPECT_TRUE(rig.said("goodbye"));
  EXPECT_TRUE(music.finished());
  std::ifstream in(rig.data_dir() / "save.json");
  const auto doc = nlohmann::json::parse(in);
  EXPECT_EQ(doc["save"]["points"], 9);
  ASSERT_EQ(rig.heard("exit").size(), 1u);
  // Saying goodbye and quitting are separate steps: the quit is not yet requested about 2.6 s
  // after leaving began, but it is by 3.2 s.
  EXPECT_FALSE(rig.harness().app().quit_requested());
  rig.run_for(0.6);
  EXPECT_TRUE(rig.harness().app().quit_requested());
}

INSTANTIATE_TEST_SUITE_P(Ways, MainMenuExit,
                         ::testing::Values(ExitCase{"ExitEntry", false}, ExitCase{"Back", true}),
                         orvex::testkit::CaseName{});

TEST(MainMenu, MusicFadesOneDecibelPerStepAndReturnsOnResume) {
  Rig rig(menu_first());
  activate_menu(rig);
  const auto music = *rig.session().music;
  focus(rig, 4);  // scores; with no score it opens the list
  rig.press(Key::Enter);
  // 20 steps of 0.03 s; two frames have passed with the press.
  rig.run_for(0.2);
  // This points into the screen's own phase, so it is read at once and not used after further
  // frames have run.
  const auto* leaving = std::get_if<MenuLeaving>(&menu_of(rig)->phase());
  ASSERT_NE(leaving, nullptr);
  // The expected gain comes from steps_done, so the check doesn't depend on how many frames 0.2 s
  // contains. Six steps, for instance, give 10^(-6/20), about 0.501.
  EXPECT_NEAR(*rig.volume_target(music), std::pow(10.0f, -static_cast<float>(leaving->steps_done) / 20.0f),
              1e-5);
  ASSERT_TRUE(rig.until([&] { return rig.top_name() == "highscores"; }, 40));
  // All 20 steps are done, 20 dB down, which is a gain of 0.1. The music isn't stopped but plays
  // on quietly under the list.
  EXPECT_NEAR(*rig.volume_target(music), 0.1f, 1e-5);
  EXPECT_FALSE(music.finished());
  rig.tick();  // the list ignores keys in its first frame

  // Forgets the first visit, so that the line and the single clips below can only come from the
  // menu resuming on the scores entry.
  rig.clear_spoken();
  rig.forget_heard();
  rig.press(Key::Escape);
  ASSERT_EQ(rig.top_name(), "menu");
  EXPECT_NEAR(*rig.volume_target(music), 1.0f, 1e-6);
  ASSERT_TRUE(std::holds_alternative<MenuActive>(menu_of(rig)->phase()));
  EXPECT_TRUE(rig.spoken().back().starts_with("menu-scores"));
  EXPECT_EQ(rig.heard("scoremenu").size(), 1u);
  EXPECT_EQ(rig.heard("msel").size(), 1u);
}

TEST(MainMenu, StartFadesThenPlaysANormalGameWithScoreReset) {
  Rig rig(menu_first());
  activate_menu(rig);
  rig.session().score = 77;
  rig.press(Key::Enter);
  // The score is reset at the key press, before the fade has run and before the game screen
  // exists.
  EXPECT_EQ(rig.session().score, 0);
  const auto music = *rig.session().music;
  // Starting a game takes a longer fade than opening the scores: the menu is still on top after
  // 2.4 s, where the other fade is over in 0.6 s.
  rig.run_for(2.4);
  EXPECT_EQ(rig.top_name(), "menu");
  ASSERT_TRUE(rig.until([&] { return rig.top_name() == "game"; }, 10));
  EXPECT_FALSE(rig.top<zumbel::RoundScreen>()->random_mode());
  rig.tick();
  // The copied handle is needed here, because the session's own one is empty once the game has
  // begun.
  EXPECT_TRUE(music.finished());
  EXPECT_FALSE(rig.session().music.has_value());
}

struct SecretCase {
  const char* label;
  std::vector<Key> keys;
  bool starts;
};

void PrintTo(const SecretCase& c, std::ostream* os) { *os << c.label; }

class HiddenSequence : public ::testing::TestWithParam<SecretCase> {};

TEST_P(HiddenSequence, StartsTheRandomSpeedGame) {
  Rig rig(menu_first());
  activate_menu(rig);
  rig.session().score = 12;
  // One press after another, so the menu sees the letters as a sequence and not as a chord.
  for (Key k : GetParam().keys) rig.press(k);
  if (GetParam().starts) {
    // There is no waiting: the game is on top right after the last letter, without the fade that
    // the start entry goes through.
    ASSERT_EQ(rig.top_name(), "game");
    EXPECT_TRUE(rig.top<zumbel::RoundScreen>()->random_mode());
    EXPECT_EQ(rig.session().score, 0);
    EXPECT_FALSE(rig.session().music.has_value());
  } else {
    EXPECT_EQ(rig.top_name(), "menu");
    // An untouched score shows that a failed sequence didn't even begin to set up a game.
    EXPECT_EQ(rig.session().score, 12);
  }
}

// The letters must come in order but needn't be adjacent, and moving the focus between them does
// no harm. In WrongOrder no Z follows the W, so the sequence is never completed.
INSTANTIATE_TEST_SUITE_P(
    Keys, HiddenSequence,
    ::testing::Values(
        SecretCase{"Plain", {Key::KeyK, Key::KeyW, Key::KeyZ, Key::KeyJ}, true},
        SecretCase{"OtherKeysBetween",
                   {Key::KeyK, Key::KeyA, Key::KeyW, Key::ArrowDown, Key::ArrowDown, Key::KeyZ, Key::KeyQ,
                    Key::KeyJ},
                   true},
        SecretCase{"FromAnotherEntry", {Key::ArrowUp, Key::KeyK, Key::KeyW, Key::KeyZ, Key::KeyJ}, true},
        SecretCase{"WrongOrder", {Key::KeyK, Key::KeyZ, Key::KeyW, Key::KeyJ}, false},
        SecretCase{"Incomplete", {Key::KeyK, Key::KeyW, Key::KeyZ}, false}),
    orvex::testkit::CaseName{});

TEST(MainMenu, AfterAGameTheWholeEntranceIsHeardAgain) {
  Rig rig(menu_first());
  activate_menu(rig);
  const auto first_music = *rig.session().music;
  focus(rig, 5);  // learn
  rig.press(Key::Enter);
  ASSERT_EQ(rig.top_name(), "learn");
  // What the end of a game leaves behind.
  rig.session().returning = true;
  zumbel::stop_menu_music(rig.ctx());
  rig.clear_spoken();
  rig.forget_heard();
  rig.press(Key::Escape);
  ASSERT_EQ(rig.top_name(), "menu");
  EXPECT_FALSE(rig.session().returning);
  EXPECT_TRUE(std::holds_alternative<MenuIntro>(menu_of(rig)->phase()));
  EXPECT_EQ(rig.spoken(), (std::vector<std::string>{"menu-title", "menu-hint"}));
  ASSERT_EQ(rig.heard("topm").size(), 1u);
  ASSERT_TRUE(rig.session().music.has_value());
  // A different id proves that the music was started anew and that the old voice wasn't simply
  // turned up again.
  EXPECT_NE(rig.session().music->id(), first_music.id());
  EXPECT_EQ(rig.heard("menu").size(), 1u);
  // The entrance is repeated in full, yet the focus stays on the entry the player left from.
  EXPECT_EQ(menu_of(rig)->menu().index, 5u);
}

struct EntryCase {
  const char* label;
  std::size_t index;
  const char* screen;
  bool needs_collection;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.label; }

class MenuEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(MenuEntries, LeadToTheirScreenAndBack) {
  Rig rig(menu_first());
  activate_menu(rig);
  // Any two ids will do; with an empty collection the entry would only speak and never open its
  // screen.
  if (GetParam().needs_collection) rig.session().saved.collection = {3, 7};
  focus(rig, GetParam().index);
  rig.press(Key::Enter);
  ASSERT_TRUE(rig.until([&] { return rig.top_name() == GetParam().screen; }, 120));
  // A depth of two means the menu stays underneath, ready to be resumed when the opened screen
  // closes.
  EXPECT_EQ(rig.depth(), 2u);
}

// Entries 0 and 8 are left out because they don't open a screen above the menu in this way: one
// starts a game and the other quits.
INSTANTIATE_TEST_SUITE_P(
    Entries, MenuEntries,
    ::testing::Values(EntryCase{"Shop", 1, "shop", false}, EntryCase{"Collection", 2, "collection", true},
                      EntryCase{"Items", 3, "items", false}, EntryCase{"Scores", 4, "highscores", false},
                      EntryCase{"Learn", 5, "learn", false}, EntryCase{"Help", 6, "text", false},
                      EntryCase{"Settings", 7, "settings", false}),
    orvex::testkit::CaseName{});

}  // namespace
