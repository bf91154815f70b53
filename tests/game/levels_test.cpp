/*
 * Checks the scoring functions directly, then plays whole games to see how wins, clears, bonuses,
 * losses and items change the score and the save. The game tests drive a Game, which answers
 * throws with the winning key, a losing key or no key at all. Results are read from four places:
 * the session, the stored save, the spoken messages and the start frames of the voices. Items have
 * to be used in the items phase, before the throws of a level. A clear stores the progress, and a
 * loss returns to what was last stored, so several tests win a level before they lose.
 */
#include "game/scoring.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/random.h"
#include "tests/game/round_fixture.h"

namespace {

using namespace round_test;
using zumbel::rate;
using zumbel::speed_of_level;

// The length of one game tick, equal to the default step of Game. A sequence can only move on at a
// tick, so a clip may start this much late.
constexpr double kOneFrame = 1.0 / 60.0;
// 256 samples at 48 kHz, about 5.3 ms, allowed on top of the tick in the timing checks.
constexpr double kBlock = 256.0 / 48000.0;

TEST(Scoring, GainOfAWonThrow) {
  struct Case {
    bool pointer;
    std::uint32_t mega_levels;
    std::int64_t gain;
  };
  // The pointer doubles the gain and a mega pointer triples it, and together they multiply: 2 * 3
  // = 6. The number of mega levels left makes no difference, so 1 and 3 both give 3.
  const std::vector<Case> cases = {{false, 0, 1}, {true, 0, 2}, {false, 1, 3}, {false, 3, 3}, {true, 2, 6}};
  for (const auto& c : cases) {
    EXPECT_EQ(zumbel::throw_gain(c.pointer, c.mega_levels), c.gain) << c.pointer << " " << c.mega_levels;
  }
}

TEST(Scoring, SpeedOfLevel) {
  // Level 1 is the base of 44100 and each further level adds 1000. The rate is the speed divided
  // by that base, so level 5 gives 48100 / 44100, about 1.09.
  EXPECT_EQ(speed_of_level(1), 44100);
  EXPECT_EQ(speed_of_level(2), 45100);
  EXPECT_EQ(speed_of_level(10), 53100);
  EXPECT_DOUBLE_EQ(rate(speed_of_level(5)), 1.0 + 4.0 * 1000.0 / 44100.0);
}

TEST(Scoring, BonusIdsReplaceZeroBy75) {
  EXPECT_EQ(zumbel::bonus_id_from_draw(0), 75u);
  EXPECT_EQ(zumbel::bonus_id_from_draw(1), 1u);
  EXPECT_EQ(zumbel::bonus_id_from_draw(75), 75u);
  EXPECT_EQ(zumbel::bonus_id_from_draw(700), 700u);
  EXPECT_EQ(zumbel::bonus_sound(75), "b75");
  // A fixed seed makes the counts below the same on every run.
  orvex::random::seed(5);
  // One slot more than the highest id, so an id can be used as the index directly; slot 0 stays at
  // zero.
  std::vector<int> seen(701, 0);
  // The draws 0 to 700 are 701 values, so 70100 draws give about 100 for each value.
  for (int i = 0; i < 70100; ++i) {
    const auto id = zumbel::draw_bonus_id();
    // These asserts also protect the index into seen.
    ASSERT_GE(id, 1u);
    ASSERT_LE(id, 700u);
    seen[id] += 1;
  }
  // 75 collects the draws of 0 as well: about twice any other id (100 expected each).
  EXPECT_GT(seen[75], 150);
  EXPECT_LT(seen[75], 260);
}

TEST(Scoring, CollectBonusKeepsOrderAndRefusesKnownIds) {
  std::vector<std::uint32_t> collection{12};
  // A new id is appended, not sorted in, and returns true. A known id returns false and leaves the
  // list as it was.
  EXPECT_TRUE(zumbel::collect_bonus(collection, 75));
  EXPECT_FALSE(zumbel::collect_bonus(collection, 12));
  EXPECT_EQ(collection, (std::vector<std::uint32_t>{12, 75}));
}

TEST(Levels, FifthWinClearsTheLevel) {
  Game game;
  game.play_to_level(2);
  ASSERT_TRUE(game.round());
  // Five wins at 1 each. The points go from the 5 of a fresh save to 6, as a clear adds one.
  EXPECT_EQ(game.session().score, 5);
  EXPECT_EQ(game.session().saved.points, 6);
  EXPECT_TRUE(contains(game.spoken(), "level-clear 1 5 6"));
  EXPECT_TRUE(contains(game.spoken(), "level-start 2 5"));
  // The clear was saved.
  EXPECT_EQ(game.stored_save()["points"], 6);
  // Five throws were played; the sixth start played none and started level 2
  // at the time it would have started.
  EXPECT_EQ(game.started_named("janken").size(), 5u);
  const auto bgm5 = game.started_named("bgm5");
  const auto start2 = game.started_named("start2");
  ASSERT_EQ(bgm5.size(), 1u);
  // This clip opens each level, so the second one marks the start of level 2.
  ASSERT_EQ(start2.size(), 2u);
  // Level 1 runs at rate 1, so bgm5 lasts its full 1.5 s, which is 72000 frames.
  EXPECT_NEAR(static_cast<double>(start2[1].start_frame - bgm5[0].start_frame), kBgm * 48000.0, 1.0);
  // The throw count begins again with the level, while the count of clears goes on towards the
  // bonus at the third one.
  EXPECT_EQ(game.round()->throws(), 0u);
  EXPECT_EQ(game.round()->clears_since_bonus(), 1u);
}

TEST(Levels, EveryLevelPlaysFaster) {
  Game game;
  game.play_to_level(4);
  ASSERT_TRUE(game.round());
  EXPECT_EQ(game.round()->speed(), speed_of_level(4));
  EXPECT_EQ(game.round()->level_speed(), speed_of_level(4));
  // Every throw of level n plays its clips at the rate of that level.
  const auto bgm1 = game.started_named("bgm1");
  const auto start2 = game.started_named("start2");
  // Levels 1 to 3 were played in full but level 4 has only begun, hence three of bgm1 and four of
  // start2.
  ASSERT_EQ(bgm1.size(), 3u);
  ASSERT_EQ(start2.size(), 4u);
  for (std::uint32_t level = 1; level <= 3; ++level) {
    const float expected = static_cast<float>(rate(speed_of_level(level)));
    EXPECT_FLOAT_EQ(bgm1[level - 1].speed, expected) << "level " << level;
    EXPECT_FLOAT_EQ(start2[level - 1].speed, expected) << "level " << level;
  }
  EXPECT_FLOAT_EQ(start2[3].speed, static_cast<float>(rate(speed_of_level(4))));
}

// Plays to the bonus after the third clear; returns the bonus id.
std::uint32_t play_to_bonus(Game& game) {
  // Stops in the bonus phase itself, which play_to_level(4) would run straight through. The key is
  // pressed inside the predicate, and press() also ticks, so the phase may have changed by then;
  // returning false makes the next call look at it afresh.
  game.until([&] {
    auto* r = game.round();
    if (!r) return true;
    if (std::holds_alternative<RoundScreen::Bonus>(r->phase())) return true;
    const auto* th = game.current_throw();
    if (th && !th->resolved && game.now() >= th->guard_end) game.press(winning_key(th->hand));
    return false;
  });
  // An ASSERT cannot be used in a function that returns a value, so the search goes on after a
  // failure here.
  EXPECT_TRUE(game.round() && std::holds_alternative<RoundScreen::Bonus>(game.round()->phase()));
  for (const auto& v : game.started()) {
    // Accepts names such as "b75", which gives 75, and skips the "bgm" clips that share the first
    // letter.
    if (v.name.size() > 1 && v.name[0] == 'b' && v.name.rfind("bgm", 0) != 0)
      return std::stoul(v.name.substr(1));
  }
  game.tick();  // the bonus voice reaches the mixer in this frame
  for (const auto& v : game.started()) {
    if (v.name.size() > 1 && v.name[0] == 'b' && v.name.rfind("bgm", 0) != 0)
      return std::stoul(v.name.substr(1));
  }
  ADD_FAILURE() << "no bonus sound started";
  // Zero is not a bonus id, so callers can test for it.
  return 0;
}

TEST(Levels, BonusOnTheThirdClearNewThenKnown) {
  // Carried from the first game to the second. Both use the default seed, so the second game draws
  // the same id and already owns it.
  std::uint32_t id = 0;
  {
    SCOPED_TRACE("new");
    Game game;
    id = play_to_bonus(game);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(game.session().saved.collection, std::vector<std::uint32_t>{id});
    // The number is the size of the collection after adding the bonus.
    EXPECT_TRUE(contains(game.spoken(), "bonus-new 1"));
    EXPECT_FALSE(contains(game.spoken(), "bonus-known"));
    // The bonus resets the count of clears, but the level stays at 3 until the bonus has ended.
    EXPECT_EQ(game.round()->clears_since_bonus(), 0u);
    EXPECT_EQ(game.round()->level(), 3u);
    // Saved at once, with the third clear's point.
    const auto stored = game.stored_save();
    EXPECT_EQ(stored["collection"], nlohmann::json::array({id}));
    EXPECT_EQ(stored["points"], 8);
    // The bonus plays at rate 1 where the next throw would have started, and
    // the next level starts when it ends.
    const auto bgm5 = game.started_named("bgm5");
    const auto bonus = game.started_named("b" + std::to_string(id));
    ASSERT_EQ(bgm5.size(), 3u);
    ASSERT_EQ(bonus.size(), 1u);
    EXPECT_FLOAT_EQ(bonus[0].speed, 1.0f);
    // At level 3 the rate is 46100 / 44100, so bgm5 takes about 68876 frames instead of 72000.
    EXPECT_NEAR(static_cast<double>(bonus[0].start_frame - bgm5[2].start_frame),
                kBgm / rate(speed_of_level(3)) * 48000.0, 1.0);
    game.play_to_level(4);
    ASSERT_TRUE(game.round());
    EXPECT_EQ(game.round()->speed(), speed_of_level(4));
    const auto start2 = game.started_named("start2");
    ASSERT_EQ(start2.size(), 4u);
    // The bonus clip lasts 0.1 s, so level 4 begins 4800 frames after it.
    EXPECT_NEAR(static_cast<double>(start2[3].start_frame - bonus[0].start_frame), kBonus * 48000.0, 1.0);
  }
  {
    SCOPED_TRACE("known");
    GameOptions options;
    options.save_file = "{\"save\": {\"points\": 5, \"collection\": [" + std::to_string(id) + "]}}";
    Game game(options);
    EXPECT_EQ(play_to_bonus(game), id);
    // Still a single entry: a known id is not added twice.
    EXPECT_EQ(game.session().saved.collection, std::vector<std::uint32_t>{id});
    EXPECT_TRUE(contains(game.spoken(), "bonus-known"));
    EXPECT_FALSE(contains(game.spoken(), "bonus-new 1"));
    // A known bonus is saved too, with the third clear's point.
    EXPECT_EQ(game.session().saved.points, 8);
    EXPECT_EQ(game.stored_save()["points"], 8);
  }
}

// A level clear whose bonus is already known keeps its point and the items
// spent before it when the next level is lost.
TEST(Levels, AClearWithAKnownBonusSurvivesTheNextLoss) {
  std::uint32_t id = 0;
  {
    // Played only to learn which id the default seed draws, so that the real game can start with
    // it in the collection.
    Game probe;
    id = play_to_bonus(probe);
    ASSERT_NE(id, 0u);
  }
  GameOptions options;
  options.save_file =
      "{\"save\": {\"points\": 5, \"pointer\": 1, \"collection\": [" + std::to_string(id) + "]}}";
  Game game(options);
  game.until([&] { return std::holds_alternative<RoundScreen::Items>(game.round()->phase()); });
  // The pointer changes the gain but not the id drawn, which is checked again below.
  game.press(Key::Digit3);  // a pointer spent in level 1
  ASSERT_EQ(game.session().saved.pointer, 0);
  EXPECT_EQ(play_to_bonus(game), id);
  ASSERT_TRUE(contains(game.spoken(), "bonus-known"));
  game.play_to_level(4);
  ASSERT_TRUE(game.round());
  // No key is pressed from here on, so a throw runs out and the game is lost.
  game.until([&] { return !game.round(); });  // level 4 lost late
  // 5 points plus three clears. Had the third clear not been stored, the loss would fall back to
  // the 7 points of the second.
  EXPECT_EQ(game.session().saved.points, 8);
  EXPECT_EQ(game.session().saved.pointer, 0);
  EXPECT_EQ(game.stored_save()["points"], 8);
}

TEST(GameOver, FirstThrowLostSpeaksZeroAndPops) {
  Game game;
  // No key is pressed, so the very first throw is lost for being late.
  game.until([&] { return game.in_phase_lost(); });
  ASSERT_TRUE(game.in_phase_lost());
  const auto said = game.spoken();
  // Needed before the line second from the end is read.
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[said.size() - 2], "lost-late");
  EXPECT_EQ(said.back(), "game-over 1 0");
  game.until([&] { return !game.round(); });
  EXPECT_EQ(game.harness().top_name(), "holder");
  EXPECT_TRUE(game.session().returning);
  EXPECT_EQ(game.session().score, 0);

  const auto looz = game.started_named("looz");
  const auto final_clip = game.started_named("final");
  const auto zero = game.started_named("0");
  ASSERT_EQ(looz.size(), 1u);
  ASSERT_EQ(final_clip.size(), 1u);
  ASSERT_EQ(zero.size(), 1u);
  // Start frames count samples at 48 kHz; dividing turns them into seconds.
  const double looz_at = static_cast<double>(looz[0].start_frame) / 48000.0;
  const double final_at = static_cast<double>(final_clip[0].start_frame) / 48000.0;
  const double zero_at = static_cast<double>(zero[0].start_frame) / 48000.0;
  // "final" three seconds after "looz" (at the first frame past the pause),
  // the score when "final" has ended.
  EXPECT_GE(final_at, looz_at + 3.0 - 1e-6);
  // The upper limit is 3 s plus one tick and one block, 3.022 s in all. The lower limit only
  // allows for rounding.
  EXPECT_LE(final_at, looz_at + 3.0 + kOneFrame + kBlock);
  EXPECT_GE(zero_at, final_at + kFinal - 1e-6);
  EXPECT_LE(zero_at, final_at + kFinal + kOneFrame + kBlock);
}

TEST(GameOver, ScoreIsSpokenInClips) {
  Game game;
  for (int i = 0; i < 3; ++i) game.win_throw();
  // Waits until the early guard is over, so that the key counts as a wrong answer.
  const auto* th = game.wait_in_throw([](const RoundScreen::Throw& t) { return t.guard_end; });
  ASSERT_NE(th, nullptr);
  game.press(losing_key(th->hand));
  ASSERT_TRUE(game.in_phase_lost());
  EXPECT_TRUE(contains(game.spoken(), "lost-wrong"));
  EXPECT_EQ(game.spoken().back(), "game-over 1 3");
  // The score clip plays while the game is being lost, so it can be checked only after the round
  // has gone.
  game.until([&] { return !game.round(); });
  EXPECT_EQ(game.started_named("3").size(), 1u);
  EXPECT_EQ(game.started_named("0").size(), 0u);
  EXPECT_EQ(game.session().score, 3);
}

TEST(GameOver, UnsavedItemsAndPointsComeBack) {
  GameOptions options;
  options.save_file = R"({"save": {"pointer": 2, "points": 5}})";
  Game game(options);
  // Returns to the items phase of the current level and spends one pointer there. The ASSERT
  // leaves only the lambda, not the test.
  auto use_pointer = [&] {
    game.until([&] { return std::holds_alternative<RoundScreen::Items>(game.round()->phase()); });
    game.press(Key::Digit3);
    ASSERT_TRUE(game.round()->pointer_on());
  };
  use_pointer();
  game.play_to_level(2);
  EXPECT_EQ(game.session().score, 10);       // five wins at 2
  EXPECT_FALSE(game.round()->pointer_on());  // ends at the level start
  // The pointer spent in level 1 is stored by the clear: 2 - 1 = 1.
  EXPECT_EQ(game.stored_save()["pointer"], 1);
  use_pointer();
  EXPECT_EQ(game.session().saved.pointer, 0);
  game.until([&] { return !game.round(); });  // lost late
  // The second pointer was spent after the last clear, so the loss gives it back. The point from
  // the clear stays, and so does the score of 10.
  EXPECT_EQ(game.session().saved.pointer, 1);
  EXPECT_EQ(game.session().saved.points, 6);
  EXPECT_EQ(game.session().score, 10);
  EXPECT_TRUE(game.session().returning);
}

TEST(ItemScoring, GcpSavesEveryLossOfItsLevelAndScoresLikeAWin) {
  GameOptions options;
  options.save_file = R"({"save": {"gcp": 1, "pointer": 1}})";
  Game game(options);
  game.until([&] { return std::holds_alternative<RoundScreen::Items>(game.round()->phase()); });
  // Both keys go down before a single tick, so both items are used in the same items phase.
  game.key_down(Key::Digit2);
  game.key_down(Key::Digit3);
  game.tick();
  game.key_up(Key::Digit2);
  game.key_up(Key::Digit3);
  game.clear_spoken();
  // Wrong, then late: both saved, each scores 2 with the pointer.
  const auto* th = game.wait_in_throw([](const RoundScreen::Throw& t) { return t.guard_end; });
  ASSERT_NE(th, nullptr);
  game.press(losing_key(th->hand));
  EXPECT_FALSE(game.in_phase_lost());
  EXPECT_EQ(game.session().score, 2);
  // Nothing is pressed for the second throw, so it runs out and is saved as a late one.
  game.until([&] { return game.round()->throws() == 2 && game.current_throw()->resolved; });
  EXPECT_FALSE(game.in_phase_lost());
  EXPECT_EQ(game.session().score, 4);
  const auto said = game.spoken();
  EXPECT_EQ(std::count(said.begin(), said.end(), "item-saved"), 2);
  EXPECT_FALSE(contains(said, "lost-wrong"));
  EXPECT_FALSE(contains(said, "lost-late"));
  // Not in the next level.
  game.play_to_level(2);
  EXPECT_FALSE(game.round()->gcp_on());
  // Without the item an unanswered throw in level 2 ends the game as usual.
  game.until([&] { return !game.round(); });
  EXPECT_TRUE(contains(game.spoken(), "lost-late"));
}

TEST(ItemScoring, MegaPointerLastsThreeClears) {
  GameOptions options;
  options.save_file = R"({"save": {"mega_pointer": 1}})";
  Game game(options);
  game.until([&] { return std::holds_alternative<RoundScreen::Items>(game.round()->phase()); });
  game.press(Key::Digit4);
  EXPECT_EQ(game.round()->mega_pointer_levels(), 3u);
  std::vector<std::int64_t> level_scores;
  // Each pass plays one level and records only what that level added. Five wins at 3 give 15 for
  // levels 1 to 3, then five at 1 give 5 for level 4. The third clear also leads through a bonus,
  // which adds nothing to the score.
  for (std::uint32_t level = 2; level <= 5; ++level) {
    const auto before = game.session().score;
    game.play_to_level(level);
    level_scores.push_back(game.session().score - before);
  }
  EXPECT_EQ(level_scores, (std::vector<std::int64_t>{15, 15, 15, 5}));
  EXPECT_EQ(game.round()->mega_pointer_levels(), 0u);
}

}  // namespace
