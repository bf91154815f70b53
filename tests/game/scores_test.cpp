// The game-over form and the high-score list, driven through the headless
// harness from a holder screen that opens the scores once, as the main
// menu's scores entry does.

#include <ostream>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/audio/commands.h"
#include "game/screens/scores.h"
#include "tests/game/screen_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace screen_test;
using orvex::audio::BUS_VOICE;
using orvex::testkit::Holder;
using zumbel::GameOverScreen;

// A table of `count` entries, all with the same score, as stored.
nlohmann::json table_of(std::size_t count, std::int64_t score) {
  // Starting from json::array() keeps "entries" an array when count is 0; a default json value
  // would be stored as null. The result also serves as the table expected after a save, so its
  // fields must match what the game writes back.
  nlohmann::json entries = nlohmann::json::array();
  for (std::size_t i = 0; i < count; ++i) {
    entries.push_back({{"name", "p" + std::to_string(i)}, {"score", score}, {"extra", nullptr}});
  }
  return {{"capacity", 10}, {"entries", entries}};
}

struct ScoresSetup {
  std::int64_t score = 42;
  nlohmann::json save = nlohmann::json::object();
};

// The first-screen function is kept in the options past this call, so it holds a copy of the score
// and no reference to setup, which is a temporary in scores_rig({}). Rig creates the session
// before calling it, so there is one to put the score in.
RigOptions scores_rig(const ScoresSetup& setup) {
  RigOptions options;
  options.save_file = setup.save.dump();
  const std::int64_t score = setup.score;
  options.first = [score](orvex::screens::Context& ctx) -> orvex::screens::ScreenPtr {
    zumbel::save::session(ctx).score = score;
    return std::make_unique<Holder>([](orvex::screens::Context& c) { return zumbel::open_scores(c); });
  };
  return options;
}

// Parsing without exceptions turns a missing or malformed file into a discarded value, on which
// contains() answers false.
nlohmann::json stored(Rig& rig) {
  std::ifstream in(rig.data_dir() / "save.json");
  return nlohmann::json::parse(in, nullptr, false);
}

// Opens the form and lets its navigation suppression run out.
void open_form(Rig& rig) {
  // A failed ASSERT returns from this helper alone, and the calling test runs on. Keys pressed
  // before the 0.15 s have passed can be ignored by the form.
  rig.tick();
  ASSERT_EQ(rig.top_name(), "gameover");
  rig.run_for(0.15);
}

// The form must be on top, since top() gives null for another screen, and the reference is valid
// no longer than the form itself.
const std::string& name_field(Rig& rig) {
  return rig.top<GameOverScreen>()->menu().find("name")->text->content;
}

// With a score of 0 the holder gets the list and not the form. The entries are stored lowest
// first, Ana 30 before Bo 50, but read highest first, so the ranks follow the scores and not the
// stored order.
TEST(Scores, NoScoreReadsTheWholeList) {
  ScoresSetup setup;
  setup.score = 0;
  setup.save["highscores"] = {{"capacity", 10},
                              {"entries",
                               {{{"name", "Ana"}, {"score", 30}, {"extra", nullptr}},
                                {{"name", "Bo"}, {"score", 50}, {"extra", nullptr}}}}};
  Rig rig(scores_rig(setup));
  rig.tick();
  EXPECT_EQ(rig.top_name(), "highscores");
  EXPECT_EQ(rig.spoken(), (std::vector<std::string>{"highscores-title", "highscores-entry 1 Bo 50",
                                                    "highscores-entry 2 Ana 30"}));
}

TEST(Scores, AnEmptyTableReadsItsEmptyLine) {
  ScoresSetup setup;
  setup.score = 0;
  Rig rig(scores_rig(setup));
  rig.tick();
  EXPECT_EQ(rig.spoken(), (std::vector<std::string>{"highscores-title", "highscores-empty"}));
}

TEST(Scores, TheFormAnnouncesItselfWithTheStoredName) {
  ScoresSetup setup;
  setup.save["player-name"] = "Ana";
  Rig rig(scores_rig(setup));
  open_form(rig);
  const auto lines = rig.spoken();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "scores-title");
  EXPECT_EQ(lines[1], "scores-line 42");
  EXPECT_TRUE(lines[2].starts_with("gameover-name")) << lines[2];
  EXPECT_NE(lines[2].find("Ana"), std::string::npos);
  ASSERT_EQ(rig.heard("score1").size(), 1u);
  EXPECT_EQ(rig.heard("score1")[0].bus, BUS_VOICE);
  EXPECT_EQ(name_field(rig), "Ana");
}

// A stored number is dropped, not turned into the text "17", and the form still opens.
TEST(Scores, AStoredNameThatIsNotTextLeavesTheFieldEmpty) {
  ScoresSetup setup;
  setup.save["player-name"] = 17;
  Rig rig(scores_rig(setup));
  open_form(rig);
  EXPECT_EQ(name_field(rig), "");
}

struct PlaceCase {
  const char* label;
  std::vector<std::int64_t> table;  // stored scores
  std::size_t rank;
  std::vector<std::string> clips;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.label; }

class Places : public ::testing::TestWithParam<PlaceCase> {};

// In the case Third, the new 42 meets the stored 100, 42 and 7, goes behind the equal 42 and takes
// rank 3, giving 100, 42, Kim's 42, 7. A tie ranks below the entry that was there first. The
// blanks typed around the name are gone in the saved one.
TEST_P(Places, EnterInTheNameFieldSavesAndTheRankIsHeard) {
  ScoresSetup setup;
  nlohmann::json entries = nlohmann::json::array();
  for (auto s : GetParam().table) entries.push_back({{"name", "x"}, {"score", s}, {"extra", nullptr}});
  setup.save["highscores"] = {{"capacity", 10}, {"entries", entries}};
  Rig rig(scores_rig(setup));
  open_form(rig);
  rig.type("  Kim ");
  // Drops the clips the form played on opening; "score1" is on the voice bus too and would
  // otherwise lead the list compared below.
  rig.forget_heard();
  rig.press(Key::Enter);
  rig.tick();

  EXPECT_EQ(rig.top_name(), "holder");
  const std::string rank = std::to_string(GetParam().rank);
  EXPECT_EQ(rig.spoken().back(), "gameover-saved " + rank + " " + rank + " 42");
  // Saving clears the score from the session; a score left there would bring the form back at the
  // next opening.
  EXPECT_EQ(rig.session().score, 0);
  const auto doc = stored(rig);
  EXPECT_EQ(doc["player-name"], "Kim");
  const auto& saved_entries = doc["highscores"]["entries"];
  // This has to stop the test on failure, because [] on a const json array with an index past the
  // end is undefined.
  ASSERT_EQ(saved_entries.size(), GetParam().table.size() + 1);
  EXPECT_EQ(saved_entries[GetParam().rank - 1]["name"], "Kim");
  EXPECT_EQ(saved_entries[GetParam().rank - 1]["score"], 42);

  // The clips follow each other without gaps on the voice bus.
  std::vector<std::string> voice;
  std::vector<std::uint64_t> starts;
  for (const auto& h : rig.heard()) {
    if (h.bus != BUS_VOICE) continue;
    voice.push_back(h.name);
    starts.push_back(h.start_frame);
  }
  EXPECT_EQ(voice, GetParam().clips);
  // kClip is 0.1 s and start frames count 48000 to the second, so neighbours start 4800 frames
  // apart, give or take 2. If a later clip started earlier, the unsigned difference would wrap to
  // a huge number and fail too.
  const auto clip_frames = static_cast<std::uint64_t>(kClip * 48000.0);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(starts[i] - starts[i - 1]), static_cast<double>(clip_frames), 2.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Ranks, Places,
                         ::testing::Values(PlaceCase{"First", {}, 1, {"score_hi", "1", "fanfa"}},
                                           PlaceCase{
                                               "FirstAboveOthers", {41, 10}, 1, {"score_hi", "1", "fanfa"}},
                                           PlaceCase{"Third", {100, 42, 7}, 3, {"score_hi", "3"}}),
                         orvex::testkit::CaseName{});

TEST(Scores, TheSaveButtonSavesToo) {
  ScoresSetup setup;
  setup.save["player-name"] = "Ana";
  Rig rig(scores_rig(setup));
  open_form(rig);
  rig.press(Key::ArrowDown);
  rig.press(Key::Enter);
  EXPECT_EQ(rig.top_name(), "holder");
  EXPECT_EQ(stored(rig)["highscores"]["entries"][0]["name"], "Ana");
}

TEST(Scores, AScoreThatDoesNotRankIsStillSaved) {
  ScoresSetup setup;
  // Ten entries of 42 fill the capacity of 10. The new 42 would go behind them as the eleventh, so
  // it does not rank although it equals them.
  setup.save["highscores"] = table_of(10, 42);
  setup.save["player-name"] = "Ana";
  Rig rig(scores_rig(setup));
  open_form(rig);
  rig.forget_heard();
  rig.press(Key::Enter);
  rig.tick();
  EXPECT_EQ(rig.spoken().back(), "gameover-not-ranked");
  EXPECT_EQ(rig.session().score, 0);
  const auto doc = stored(rig);
  EXPECT_EQ(doc["player-name"], "Ana");
  EXPECT_EQ(doc["highscores"], table_of(10, 42));
  EXPECT_EQ(rig.heard("score_lo").size(), 1u);
  EXPECT_TRUE(rig.heard("score_hi").empty());
}

struct EmptyCase {
  const char* label;
  std::string typed;
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.label; }

class EmptyNames : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyNames, AreRefused) {
  Rig rig(scores_rig({}));
  open_form(rig);
  if (!GetParam().typed.empty()) rig.type(GetParam().typed);
  rig.press(Key::ArrowDown);  // to the save button
  rig.clear_spoken();
  rig.press(Key::Enter);
  EXPECT_EQ(rig.top_name(), "gameover");
  const auto lines = rig.spoken();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "gameover-name-required");
  EXPECT_TRUE(lines[1].starts_with("gameover-name")) << lines[1];
  // Index 0 is the name field: the focus went back from the button to where the name is missing.
  // The score stays in the session, so the player can still save it.
  EXPECT_EQ(rig.top<GameOverScreen>()->menu().index, 0u);
  EXPECT_EQ(rig.session().score, 42);
  EXPECT_FALSE(stored(rig).contains("highscores"));
  EXPECT_FALSE(stored(rig).contains("player-name"));
}

INSTANTIATE_TEST_SUITE_P(Names, EmptyNames,
                         ::testing::Values(EmptyCase{"Nothing", ""}, EmptyCase{"Spaces", "   "},
                                           EmptyCase{"Tab", "\t"}),
                         orvex::testkit::CaseName{});

TEST(Scores, TheNameHoldsAtMostTwentyCharacters) {
  Rig rig(scores_rig({}));
  open_form(rig);
  // Types a to u one at a time, 21 characters. The first 20 are taken and "u" is dropped, so
  // reaching the limit leaves the earlier text alone.
  for (char c : std::string("abcdefghijklmnopqrstu")) rig.type(std::string(1, c));
  EXPECT_EQ(name_field(rig), "abcdefghijklmnopqrst");
  rig.press(Key::Enter);
  EXPECT_EQ(stored(rig)["highscores"]["entries"][0]["name"], "abcdefghijklmnopqrst");
}

TEST(Scores, BackKeepsTheScoreSoTheFormComesAgain) {
  Rig rig(scores_rig({}));
  open_form(rig);
  rig.press(Key::Escape);
  EXPECT_EQ(rig.top_name(), "holder");
  EXPECT_EQ(rig.session().score, 42);
  rig.top<Holder>()->reopen();
  rig.tick();
  EXPECT_EQ(rig.top_name(), "gameover");
}

TEST(Scores, KeysOfTheOpeningFrameDoNotActOnTheForm) {
  Rig rig(scores_rig({}));
  // One tick opens the form and no more time passes, unlike in open_form, so Escape comes while
  // the form still ignores navigation keys.
  rig.tick();
  ASSERT_EQ(rig.top_name(), "gameover");
  rig.press(Key::Escape);
  EXPECT_EQ(rig.top_name(), "gameover");
}

}  // namespace

namespace {

// From the main menu's scores entry, the saved result is heard to its end:
// the menu's speech is queued behind the result message and its "scoremenu"
// clip (and "msel") start only when the result's clips have ended.
TEST(Scores, TheMenuWaitsForTheResultOfASavedScore) {
  struct Case {
    const char* name;
    nlohmann::json table;
    std::string result;
    std::vector<std::string> clips;
  };
  // 42 comes first in an empty table and falls short of ten entries of 50 in a full one. The
  // results have three clips and one, so the menu has to wait for different lengths.
  const std::vector<Case> cases = {
      {"first place", table_of(0, 0), "gameover-saved 1 1 42", {"score_hi", "1", "fanfa"}},
      {"not ranked", table_of(10, 50), "gameover-not-ranked", {"score_lo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RigOptions options;
    options.sounds["score_lo"] = kClip;
    options.save_file = nlohmann::json({{"highscores", c.table}, {"player-name", "Kim"}}).dump();
    Rig rig(options);
    rig.boot_to_menu();
    rig.session().score = 42;
    rig.press(Key::Digit5);  // the scores entry
    rig.press(Key::Enter);
    ASSERT_TRUE(rig.until([&] { return rig.top_name() == "gameover"; }, 200));
    rig.run_for(0.15);
    rig.forget_heard();
    rig.forget_speech_calls();
    rig.press(Key::Enter);
    ASSERT_EQ(rig.top_name(), "menu");
    // One second covers the longest result, three clips of 0.1 s, and the menu's clip after it.
    rig.run_for(1.0);

    // What the speech backend was told: the result cuts off the form, then
    // nothing cuts the result off.
    const auto calls = rig.speech_calls();
    const auto result = std::find(calls.begin(), calls.end(), "speak! fake: " + c.result);
    ASSERT_NE(result, calls.end());
    // Something must follow the result; without this check the loop below would pass on an empty
    // range.
    ASSERT_NE(result + 1, calls.end());
    for (auto it = result + 1; it != calls.end(); ++it) EXPECT_TRUE(it->starts_with("speak fake: ")) << *it;

    // What is heard on the voice bus: the result's clips back to back, then
    // the menu's clip once they have ended.
    std::vector<std::string> voice;
    std::uint64_t result_end = 0;
    std::optional<std::uint64_t> scoremenu_at;
    std::optional<std::uint64_t> msel_at;
    for (const auto& h : rig.heard()) {
      // Looked at before the bus filter, so "msel" is found on whichever bus it plays.
      if (h.name == "msel") msel_at = h.start_frame;
      if (h.bus != BUS_VOICE) continue;
      voice.push_back(h.name);
      if (h.name == "scoremenu") {
        scoremenu_at = h.start_frame;
      } else {
        // A clip ends 4800 frames after its start, and the maximum keeps the latest end. For first
        // place that is 14400 frames after the first clip starts.
        result_end = std::max(result_end, h.start_frame + static_cast<std::uint64_t>(kClip * 48000.0));
      }
    }
    std::vector<std::string> expected = c.clips;
    expected.push_back("scoremenu");
    EXPECT_EQ(voice, expected);
    ASSERT_TRUE(scoremenu_at.has_value());
    // The 2 frames of slack are added on the left, since subtracting from an unsigned frame number
    // could wrap.
    EXPECT_GE(*scoremenu_at + 2, result_end);
    ASSERT_TRUE(msel_at.has_value());
    EXPECT_GE(*msel_at + 2, result_end);
  }
}

}  // namespace
