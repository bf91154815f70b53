/*
 * Tests the round of a janken game, from the small functions up to whole levels: the playback
 * rate, which hand beats which, the reading of key presses, then the judging, announcing, timing
 * and items of real throws. The key tests drive a bare input state with a hand-moved clock. The
 * later ones build a Game, run it frame by frame to an instant taken from the current throw, press
 * keys, and then look at the phase, the spoken messages, the score and the clips that were
 * started. A throw's times run from started_at through hand_at and guard_end to deadline, and
 * next_at is where the following throw begins.
 */
#include "game/screens/round.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game/round_fixture.h"

namespace {

using namespace round_test;
using zumbel::Presses;
using zumbel::rate;
using zumbel::read_presses;

// Two start frames that are each rounded on their own can differ by one frame more or less than
// the exact distance between them.
constexpr double kFrameTolerance = 1.0;  // frames, for rounding to the sample

// Nearest sample frame at 48000 per second, so 0.25 s gives 12000.
std::int64_t frames(double seconds) { return std::llround(seconds * 48000.0); }

// The speed is held to 100..200000 and then divided by 44100. The cases sit on both limits and on
// either side of them: 101 passes unchanged while 50 counts as 100, and 199999 passes while 250000
// counts as 200000. Zero, negative and extreme values must end at a limit too, so a rate is
// neither zero nor negative.
TEST(Rate, ClampsSpeedAndScalesByNormal) {
  struct Case {
    std::int32_t speed;
    double expected;
  };
  const std::vector<Case> cases = {
      {44100, 1.0},
      {22050, 0.5},
      {88200, 2.0},
      {101, 101.0 / 44100.0},
      {100, 100.0 / 44100.0},
      {50, 100.0 / 44100.0},
      {0, 100.0 / 44100.0},
      {-3000, 100.0 / 44100.0},
      {std::numeric_limits<std::int32_t>::min(), 100.0 / 44100.0},
      {199999, 199999.0 / 44100.0},
      {200000, 200000.0 / 44100.0},
      {250000, 200000.0 / 44100.0},
      {std::numeric_limits<std::int32_t>::max(), 200000.0 / 44100.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(rate(c.speed), c.expected) << "speed " << c.speed;
}

// Covers all nine pairs of hands: the three that win, the three equal ones and the three winning
// pairs turned round. A tie beats nothing, which is why judging can treat it like a wrong hand.
TEST(Hands, BeatsIsTheJankenCycle) {
  EXPECT_TRUE(zumbel::beats(Hand::Guu, Hand::Choki));
  EXPECT_TRUE(zumbel::beats(Hand::Choki, Hand::Paa));
  EXPECT_TRUE(zumbel::beats(Hand::Paa, Hand::Guu));
  for (auto h : {Hand::Guu, Hand::Choki, Hand::Paa}) EXPECT_FALSE(zumbel::beats(h, h));
  EXPECT_FALSE(zumbel::beats(Hand::Choki, Hand::Guu));
  EXPECT_FALSE(zumbel::beats(Hand::Paa, Hand::Choki));
  EXPECT_FALSE(zumbel::beats(Hand::Guu, Hand::Paa));
}

// read_presses against a bare input state with a controlled clock.
class ReadPressesTest : public ::testing::Test {
 protected:
  ReadPressesTest() {
    // The input state asks for the time through this function, so moving the clock member sets the
    // instant of each key event without any real waiting.
    input.set_clock([this] { return clock; });
  }
  void advance(double s) {
    // The cast drops fractions of a clock tick towards zero, the same for s and -s, so a step
    // forward and the same step back cancel exactly. The down method relies on that.
    clock += std::chrono::duration_cast<orvex::input::Clock::duration>(std::chrono::duration<double>(s));
  }
  // Key down `lead` seconds before the next frame start (frames are 10 ms).
  void down(Key k, double lead = 0.0) {
    // Time goes forward to the instant of the press and back again afterwards, so several keys can
    // be put down before one frame, each with its own lead. With a lead of 0.004 the key event
    // falls at +6 ms and the next frame starts at +10 ms, 4 ms later.
    advance(0.010 - lead);
    input.key_down(k, false);
    advance(lead - 0.010);
  }
  Presses frame(bool read = true) {
    advance(0.010);
    input.begin_frame();
    // Without a reading the input frame still begins and ends, but held stays as it was. This
    // stands for frames in which no one asks for presses.
    Presses p = read ? read_presses(held, input) : Presses{};
    input.end_frame();
    return p;
  }

  orvex::input::InputState input;
  orvex::input::Instant clock{};
  // Bits of the keys that were down at the last reading. read_presses compares against it and
  // updates it, so the same variable has to be carried from one frame to the next.
  std::uint32_t held = 0;
};

TEST_F(ReadPressesTest, EachKeyHasItsBit) {
  // The mask has one bit per key that counts as a press. Keys outside that set, such as KeyA and
  // Digit1, must add nothing to it.
  const std::vector<std::pair<Key, std::uint32_t>> keys = {
      {Key::ArrowLeft, 1}, {Key::ArrowUp, 2},  {Key::ArrowRight, 4}, {Key::ArrowDown, 8}, {Key::Space, 16},
      {Key::Enter, 32},    {Key::Escape, 128}, {Key::KeyA, 0},       {Key::Digit1, 0},
  };
  for (const auto& [key, bit] : keys) {
    down(key);
    EXPECT_EQ(frame().mask, bit) << orvex::input::key_name(key);
    // The release and the extra frame empty held again, so the next key is tested with no other
    // key down.
    input.key_up(key);
    frame();
  }
}

TEST_F(ReadPressesTest, HeldKeyIsReportedOnceAndAgainAfterRelease) {
  down(Key::ArrowLeft);
  EXPECT_EQ(frame().mask, 1u);
  EXPECT_EQ(held, 1u);
  // Still held in the next reading: not reported again.
  EXPECT_EQ(frame().mask, 0u);
  EXPECT_EQ(held, 1u);
  // The reading that follows the release clears the bit in held, and the next key down then counts
  // as a new press.
  input.key_up(Key::ArrowLeft);
  EXPECT_EQ(frame().mask, 0u);
  EXPECT_EQ(held, 0u);
  down(Key::ArrowLeft);
  EXPECT_EQ(frame().mask, 1u);
}

TEST_F(ReadPressesTest, KeyHeldWhileNobodyReadIsReportedAtTheFirstReadingWithoutLead) {
  // The key goes down 4 ms before the first of two unread frames. By the third frame that instant
  // lies in a frame long past, so the press is still reported but its lead is 0 and not 4 ms.
  down(Key::ArrowDown, 0.004);
  frame(/*read=*/false);
  frame(/*read=*/false);
  const Presses p = frame();
  EXPECT_EQ(p.mask, 8u);
  EXPECT_EQ(p.lead, 0.0);
  EXPECT_EQ(frame().mask, 0u);
}

TEST_F(ReadPressesTest, TapInsideOneFrameIsReportedButNotHeld) {
  down(Key::ArrowRight, 0.006);
  // Down and up both fall before the frame starts, so the key is already up when it is read. The
  // tap must come from the events of the frame, not from the state of the key, and leaves held at
  // 0.
  input.key_up(Key::ArrowRight);
  const Presses p = frame();
  EXPECT_EQ(p.mask, 4u);
  EXPECT_NEAR(p.lead, 0.006, 1e-6);
  EXPECT_EQ(held, 0u);
}

TEST_F(ReadPressesTest, SeveralKeysGiveTheLargestLead) {
  // The leads are 2, 7 and 1 ms. One reading gives one lead for all its keys, that of the earliest
  // press, here 7 ms.
  down(Key::ArrowLeft, 0.002);
  down(Key::Space, 0.007);
  down(Key::Escape, 0.001);
  const Presses p = frame();
  EXPECT_EQ(p.mask, 1u | 16u | 128u);
  EXPECT_NEAR(p.lead, 0.007, 1e-6);
  EXPECT_EQ(held, 1u | 16u | 128u);
}

// --- Whole throws in the harness -----------------------------------------

enum class Outcome { Won, Early, Late, Wrong };

// Text spoken for each kind of loss. A win has none, so judged finds it by the absence of the
// other three.
const char* message_of(Outcome o) {
  switch (o) {
    case Outcome::Won:
      return "";
    case Outcome::Early:
      return "lost-early";
    case Outcome::Late:
      return "lost-late";
    case Outcome::Wrong:
      return "lost-wrong";
  }
  return "";
}

// Plays the first throw until it is judged and tells how it went.
Outcome judged(Game& game) {
  // Stops when the throw is resolved or the round is lost, since the throw may be gone once the
  // phase has changed.
  game.until([&] {
    const auto* th = game.current_throw();
    return game.in_phase_lost() || (th && th->resolved);
  });
  const auto said = game.spoken();
  for (auto o : {Outcome::Early, Outcome::Late, Outcome::Wrong}) {
    if (contains(said, message_of(o))) return o;
  }
  // No loss message was found, so the round must not be in its lost phase either. A silent loss
  // fails here and is not taken for a win.
  EXPECT_FALSE(game.in_phase_lost());
  return Outcome::Won;
}

TEST(RoundJudging, AnswersAgainstTheWindow) {
  enum class Answer { Winning, Losing, Same, LeftAndRight, WinningAndSpace, Up, None };
  // The instants at which an answer changes its meaning: between hand_at and guard_end it is
  // early, from guard_end on it counts, and the deadline is the end of the wait.
  enum class When { HandAt, GuardEnd, Deadline };
  struct Case {
    const char* name;
    When when;
    double offset;  // seconds of press time relative to `when`; negative via the press lead
    Answer answer;
    Outcome expected;
  };
  // The timing is judged before the hand: a losing hand pressed with the opponent's hand is Early,
  // not Wrong. An answer is exactly one arrow out of left, right and down. Two arrows, an arrow
  // with Space, or ArrowUp leave the throw open, so it runs on and ends as Late.
  const std::vector<Case> cases = {
      {"win just after the guard", When::GuardEnd, 0.0, Answer::Winning, Outcome::Won},
      {"early with the hand", When::HandAt, 0.0, Answer::Winning, Outcome::Early},
      {"early by the press lead", When::GuardEnd, -0.001, Answer::Winning, Outcome::Early},
      {"wrong hand", When::GuardEnd, 0.0, Answer::Losing, Outcome::Wrong},
      {"tie", When::GuardEnd, 0.0, Answer::Same, Outcome::Wrong},
      {"wrong hand too early is early", When::HandAt, 0.0, Answer::Losing, Outcome::Early},
      {"answer in the frame that passes the deadline", When::Deadline, 0.0, Answer::Winning, Outcome::Won},
      {"two arrows are no answer", When::GuardEnd, 0.0, Answer::LeftAndRight, Outcome::Late},
      {"an arrow with Space is no answer", When::GuardEnd, 0.0, Answer::WinningAndSpace, Outcome::Late},
      {"ArrowUp is no answer", When::GuardEnd, 0.0, Answer::Up, Outcome::Late},
      {"no answer", When::GuardEnd, 0.0, Answer::None, Outcome::Late},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    auto target = [&](const RoundScreen::Throw& th) {
      switch (c.when) {
        case When::HandAt:
          return th.hand_at;
        case When::GuardEnd:
          return th.guard_end;
        case When::Deadline:
          return th.deadline;
      }
      return th.hand_at;
    };
    // A negative offset is not waited for but given as press lead. If the frame comes 4 ms after
    // guard_end and the offset is -0.001, the lead becomes 0.005, which puts the press 1 ms before
    // guard_end although it is read after it.
    const auto* th =
        game.wait_in_throw([&](const RoundScreen::Throw& t) { return target(t) + std::max(c.offset, 0.0); });
    ASSERT_NE(th, nullptr);
    // Shows that the frame really is at or past the deadline. Otherwise the win expected here
    // would be an ordinary answer in time.
    if (c.when == When::Deadline) {
      ASSERT_GE(game.now(), th->deadline);
    }
    // The frame that reaches the hand must still lie inside the guard, or a press in it would not
    // be early.
    if (c.when == When::HandAt) {
      ASSERT_LT(game.now(), th->guard_end);
    }
    // A negative offset puts the instant of the press before the target.
    const double lead = c.offset < 0.0 ? game.now() - (target(*th) + c.offset) : 0.0;
    const Hand hand = th->hand;
    switch (c.answer) {
      case Answer::Winning:
        game.press(winning_key(hand), lead);
        break;
      case Answer::Losing:
        game.press(losing_key(hand), lead);
        break;
      case Answer::Same:
        game.press(key_of(hand), lead);
        break;
      case Answer::LeftAndRight:
        // Both keys go down before a single tick, so they arrive in one reading. In two separate
        // frames the first arrow alone would already be an answer.
        game.key_down(Key::ArrowLeft);
        game.key_down(Key::ArrowRight);
        game.tick();
        game.key_up(Key::ArrowLeft);
        game.key_up(Key::ArrowRight);
        break;
      case Answer::WinningAndSpace:
        game.key_down(winning_key(hand));
        game.key_down(Key::Space);
        game.tick();
        game.key_up(winning_key(hand));
        game.key_up(Key::Space);
        break;
      case Answer::Up:
        game.press(Key::ArrowUp);
        break;
      case Answer::None:
        break;
    }
    EXPECT_EQ(judged(game), c.expected);
    // The score starts at 0 and a won throw adds 1, so a loss leaves it at 0.
    EXPECT_EQ(game.session().score, c.expected == Outcome::Won ? 1 : 0);
    if (c.expected == Outcome::Won) {
      // The player's hand is heard at the throw's rate.
      EXPECT_EQ(game.started_named(std::string(zumbel::hand_clip(hand))).size(), 1u);
    }
  }
}

TEST(RoundJudging, LateLossComesInTheFirstFramePastTheDeadline) {
  Game game;
  const auto* th = game.wait_in_throw([](const RoundScreen::Throw& t) { return t.hand_at; });
  ASSERT_NE(th, nullptr);
  const double deadline = th->deadline;
  // The loop ends with the time at or past the deadline and the round still running. That leaves
  // room for an answer in this frame, as in the deadline case above, and the very next tick must
  // bring the loss.
  while (game.now() < deadline) {
    game.tick();
    ASSERT_FALSE(game.in_phase_lost()) << "lost before the deadline at " << game.now();
  }
  game.tick();
  EXPECT_TRUE(game.in_phase_lost());
  EXPECT_TRUE(contains(game.spoken(), "lost-late"));
}

TEST(RoundJudging, ArrowHeldFromBeforeTheHandLosesAsEarly) {
  Game game;
  // 0.1 s after the start the call is still being spoken, which the check on hand_at confirms.
  const auto* th = game.wait_in_throw([](const RoundScreen::Throw& t) { return t.started_at + 0.1; });
  ASSERT_NE(th, nullptr);
  ASSERT_LT(game.now(), th->hand_at);
  // The winning key is used so that the hand itself cannot be the cause of the loss.
  const Key answer = winning_key(th->hand);
  game.key_down(answer);
  game.tick();
  // Not judged while the call is still going.
  EXPECT_FALSE(game.current_throw()->resolved);
  // The key is not released. Once the hand falls, the arrow that is still down counts as an answer
  // inside the guard.
  EXPECT_EQ(judged(game), Outcome::Early);
}

// An arrow pressed during the next throw's call and held is early whether
// or not it is the key that answered the throw before.
TEST(RoundJudging, ArrowHeldIntoTheNextHandIsEarlyWhicheverKeyAnsweredLast) {
  enum class Held { SameAsLastAnswer, AnotherArrow };
  for (const Held held : {Held::SameAsLastAnswer, Held::AnotherArrow}) {
    SCOPED_TRACE(held == Held::SameAsLastAnswer ? "same key" : "another key");
    Game game;
    const auto* first = game.wait_in_throw([](const RoundScreen::Throw& t) { return t.guard_end; });
    ASSERT_NE(first, nullptr);
    const Key last_answer = winning_key(first->hand);
    game.press(last_answer);
    // A press runs the frame that judges it, so the point is there at once.
    ASSERT_EQ(game.session().score, 1);
    // Into the second throw's call, before its hand.
    ASSERT_TRUE(game.until([&] { return game.round()->throws() == 2; }));
    const auto* second = game.wait_in_throw([](const RoundScreen::Throw& t) { return t.started_at + 0.1; });
    ASSERT_NE(second, nullptr);
    ASSERT_LT(game.now(), second->hand_at);
    // Picks an arrow that differs from the last answer: ArrowRight after ArrowLeft, and ArrowLeft
    // after either of the others.
    const Key key = held == Held::SameAsLastAnswer
                        ? last_answer
                        : (last_answer == Key::ArrowLeft ? Key::ArrowRight : Key::ArrowLeft);
    game.key_down(key);
    game.tick();
    EXPECT_FALSE(game.current_throw()->resolved);
    EXPECT_EQ(judged(game), Outcome::Early);
    EXPECT_EQ(game.session().score, 1);
  }
}

TEST(RoundJudging, LossStopsTheThrowsSounds) {
  Game game;
  const auto* th = game.wait_in_throw([](const RoundScreen::Throw& t) { return t.guard_end; });
  ASSERT_NE(th, nullptr);
  // The handles are taken while the throw is running, because the loss ends the throw phase they
  // are asked from.
  const auto voices = game.round()->throw_voices();
  ASSERT_EQ(voices.size(), 3u);  // music, call, hand
  game.press(losing_key(th->hand));
  EXPECT_TRUE(game.in_phase_lost());
  game.tick();
  for (const auto& v : voices) EXPECT_TRUE(v.finished()) << v.name();
}

TEST(RoundAnnouncement, FollowsTheSetting) {
  for (bool announce : {true, false}) {
    SCOPED_TRACE(announce ? "on" : "off");
    GameOptions options;
    options.announce = announce;
    Game game(options);
    // Starts 20 ms before the hand, so the wait below runs across hand_at and would show a message
    // spoken too soon.
    const auto* th = game.wait_in_throw([](const RoundScreen::Throw& t) { return t.hand_at - 0.02; });
    ASSERT_NE(th, nullptr);
    const std::string message(zumbel::hand_message(th->hand));
    // The wait is the same with the setting on or off. What the setting changes is the number of
    // times the message is spoken.
    game.until([&] { return game.current_throw() && game.current_throw()->announced; });
    EXPECT_GE(game.now(), th->hand_at);
    const auto said = game.spoken();
    EXPECT_EQ(std::count(said.begin(), said.end(), message), announce ? 1 : 0);
    game.win_throw();
    // Once per throw, however many frames pass.
    const auto later = game.spoken();
    EXPECT_EQ(std::count(later.begin(), later.end(), message), announce ? 1 : 0);
  }
}

TEST(RoundOpening, StartsTheLevelWhenTheOpeningEnds) {
  Game game;
  const auto said = game.spoken();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.front(), "game-start");
  // Runs through the opening and the items phase, if any, up to the first throw.
  game.until([&] { return game.current_throw() != nullptr; });
  const auto start2 = game.started_named("start2");
  ASSERT_EQ(start2.size(), 1u);
  const auto bgm1 = game.started_named("bgm1");
  ASSERT_EQ(bgm1.size(), 1u);
  // The first throw follows the end of "start2" on the exact frame.
  EXPECT_NEAR(static_cast<double>(bgm1[0].start_frame - start2[0].start_frame), frames(kStart2),
              kFrameTolerance);
  EXPECT_TRUE(contains(game.spoken(), "level-start 1 0"));
  EXPECT_EQ(game.current_throw()->started_at, std::get<RoundScreen::Throw>(game.round()->phase()).started_at);

  GameOptions random_options;
  random_options.random_mode = true;
  Game random_game(random_options);
  EXPECT_EQ(random_game.spoken().front(), "game-start-random");
}

// Consecutive throws start where the previous music ends, at any frame rate.
TEST(RoundTiming, ThrowsChainWithoutGapOrDrift) {
  struct Case {
    const char* name;
    std::vector<double> dts;  // repeated
  };
  const std::vector<Case> cases = {
      {"30 fps", {1.0 / 30.0}},
      {"60 fps", {1.0 / 60.0}},
      {"144 fps", {1.0 / 144.0}},
      {"uneven", {0.004, 0.051, 0.017, 0.033, 0.0005}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Game game;
    std::size_t step = 0;
    std::vector<RoundScreen::Throw> throws;
    // Plays all of level 1, one frame per turn. Both branches below move the game on, as a press
    // runs a frame itself.
    while (game.round() && game.round()->level() == 1) {
      // The step lengths are used in rotation. The uneven list mixes 0.5 ms with 51 ms, so throws
      // end at quite different places within a frame.
      game.set_dt(c.dts[step++ % c.dts.size()]);
      const auto* th = game.current_throw();
      // A throw is seen in many frames and is stored once, when its start time is new. It is
      // copied because the comparison below needs it after the game has moved on.
      if (th && (throws.empty() || throws.back().started_at != th->started_at)) throws.push_back(*th);
      if (th && !th->resolved && game.now() >= th->guard_end) {
        game.press(winning_key(th->hand));
      } else {
        game.tick();
      }
    }
    ASSERT_EQ(throws.size(), 5u);
    for (std::size_t i = 1; i < throws.size(); ++i) {
      // Exact equality is meant: each start is taken from the planned end of the throw before, not
      // from the frame that noticed it, so frame lengths cannot add up.
      EXPECT_EQ(throws[i].started_at, throws[i - 1].next_at) << "throw " << i + 1;
    }
    const auto bgm1 = game.started_named("bgm1");
    const auto bgm5 = game.started_named("bgm5");
    ASSERT_EQ(bgm1.size(), 1u);
    ASSERT_EQ(bgm5.size(), 1u);
    // The tolerance holds for four throws together. A slip of one frame per throw would add up to
    // 4 and fail.
    EXPECT_NEAR(static_cast<double>(bgm5[0].start_frame - bgm1[0].start_frame), 4.0 * frames(kBgm),
                kFrameTolerance);
    for (int n = 1; n <= 5; ++n) {
      const auto bgm = game.started_named("bgm" + std::to_string(n));
      ASSERT_EQ(bgm.size(), 1u);
      EXPECT_EQ(static_cast<double>(bgm[0].start_frame), std::round(throws[n - 1].started_at * 48000.0));
    }
    // The call starts with the music; the hand when the call ends.
    const auto calls = game.started_named("janken");
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].start_frame, bgm1[0].start_frame);
    EXPECT_EQ(game.session().score, 5);
  }
}

TEST(RoundRandomMode, ThrowSpeedsAreRandomButMarginsStayAtLevelSpeed) {
  // A fast throw has a hand clip shorter than the early guard: then the end
  // of the clip is the early limit, and an answer between the two wins.
  int answered_inside_guard = 0;
  for (std::uint64_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    GameOptions options;
    options.seed = seed;
    options.random_mode = true;
    Game game(options);
    std::vector<std::int32_t> speeds;
    double last_start = -1.0;
    // Each new throw has its times checked once, then it is answered as soon as an answer can win,
    // so that the level goes on.
    while (game.round() && game.round()->level() == 1) {
      const auto* th = game.current_throw();
      if (th && th->started_at != last_start) {
        last_start = th->started_at;
        const std::int32_t s = game.round()->throw_speed();
        speeds.push_back(s);
        EXPECT_GE(s, zumbel::RANDOM_MIN_SPEED);
        EXPECT_LE(s, 84099);
        // Clip lengths are divided by the throw's own rate, while the two 0.25 s margins stay the
        // same for every throw, because the level speed is still normal.
        const double e = rate(s);
        EXPECT_NEAR(th->hand_at - th->started_at, kJanken / e, 1e-4);
        EXPECT_NEAR(th->hand_end - th->hand_at, kHand / e, 1e-4);
        EXPECT_NEAR(th->next_at - th->started_at, kBgm / e, 1e-4);
        EXPECT_NEAR(th->guard_end - th->hand_at, 0.25, 1e-9);
        EXPECT_NEAR(th->deadline - th->hand_end, 0.25, 1e-9);
        EXPECT_EQ(game.round()->speed(), zumbel::NORMAL_SPEED);
      }
      // The early limit is whichever comes first. If a clip ended 0.20 s after the hand, an answer
      // at 0.22 s would win although guard_end is at 0.25 s.
      if (th && !th->resolved && game.now() > std::min(th->guard_end, th->hand_end)) {
        if (game.now() < th->guard_end) ++answered_inside_guard;
        game.press(winning_key(th->hand));
      } else {
        game.tick();
      }
    }
    ASSERT_EQ(speeds.size(), 5u);
    EXPECT_FALSE(contains(game.spoken(), "lost-early"));
    EXPECT_GT(std::set<std::int32_t>(speeds.begin(), speeds.end()).size(), 1u);
    // Every clip of a throw plays at the throw's rate.
    for (int n = 1; n <= 5; ++n) {
      const auto bgm = game.started_named("bgm" + std::to_string(n));
      ASSERT_EQ(bgm.size(), 1u);
      EXPECT_FLOAT_EQ(bgm[0].speed, static_cast<float>(rate(speeds[n - 1])));
    }
  }
  // Makes sure the seeds did give at least one throw so fast that its clip ended inside the guard.
  // Without one, that rule would go untested.
  EXPECT_GT(answered_inside_guard, 0);
}

// --- Items at the start of a level ------------------------------------------

TEST(RoundItems, DigitKeysUseItemsInTheItemsPhaseOnly) {
  GameOptions options;
  // There is no speed_down in the save, so its count is 0 and Digit1 finds nothing to use.
  options.save_file = R"({"save": {"gcp": 2, "pointer": 1, "mega_speed": 1}})";
  Game game(options);
  game.until(
      [&] { return game.round() && std::holds_alternative<RoundScreen::Items>(game.round()->phase()); });
  ASSERT_TRUE(game.round());
  const double end_before = std::get<RoundScreen::Items>(game.round()->phase()).end;
  game.clear_spoken();

  // None left: nothing happens and nothing is said.
  game.press(Key::Digit1);
  EXPECT_TRUE(game.spoken().empty());
  EXPECT_EQ(game.round()->speed(), zumbel::NORMAL_SPEED);

  // Mega-speed halves the speed and doubles what is left of the phase.
  const double read_at = game.now();
  game.press(Key::Digit5);
  EXPECT_EQ(game.round()->speed(), 22050);
  EXPECT_EQ(game.round()->throw_speed(), 22050);
  EXPECT_EQ(game.round()->level_speed(), zumbel::NORMAL_SPEED);
  EXPECT_EQ(game.session().saved.mega_speed, 0);
  const double stretched = std::get<RoundScreen::Items>(game.round()->phase()).end;
  EXPECT_NEAR(stretched, read_at + (end_before - read_at) * 2.0, 1e-9);
  EXPECT_TRUE(contains(game.spoken(), "item-used mega-speed 0"));

  // Two in one frame: both used, in key order.
  game.key_down(Key::Digit3);
  game.key_down(Key::Digit2);
  game.tick();
  game.key_up(Key::Digit3);
  game.key_up(Key::Digit2);
  EXPECT_TRUE(game.round()->pointer_on());
  EXPECT_TRUE(game.round()->gcp_on());
  EXPECT_EQ(game.session().saved.pointer, 0);
  EXPECT_EQ(game.session().saved.gcp, 1);
  const auto said = game.spoken();
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[said.size() - 2], "item-used gcp 1");
  EXPECT_EQ(said.back(), "item-used pointer 0");

  // During a throw a digit does nothing.
  game.until([&] { return game.current_throw() != nullptr; });
  game.press(Key::Digit2);
  EXPECT_EQ(game.session().saved.gcp, 1);
  // The throw plays at the lowered speed, its margins at the level's.
  const auto* th = game.current_throw();
  // At 22050 the rate is 0.5, so the call takes twice its length. The guard stays at 0.25 s
  // because level_speed did not change.
  EXPECT_NEAR(th->hand_at - th->started_at, kJanken * 2.0, 1e-4);
  EXPECT_NEAR(th->guard_end - th->hand_at, 0.25, 1e-9);
}

TEST(RoundItems, SpeedDownFloorsAtOneHundred) {
  // speed 44100 - 3000 per item, until the floor.
  GameOptions options;
  // Twenty items are more than the fifteen presses below can use, so the count does not run out
  // first.
  options.save_file = R"({"save": {"speed_down": 20}})";
  Game game(options);
  game.until(
      [&] { return game.round() && std::holds_alternative<RoundScreen::Items>(game.round()->phase()); });
  std::vector<std::int32_t> seen;
  // The phase has an end of its own, so the loop also stops when it is over. Fourteen presses must
  // fit in; the last is checked if it was reached.
  for (int i = 0; i < 15 && std::holds_alternative<RoundScreen::Items>(game.round()->phase()); ++i) {
    game.press(Key::Digit1);
    seen.push_back(game.round()->speed());
  }
  ASSERT_GE(seen.size(), 14u);
  // The fourteenth item brings the speed to 44100 - 42000 = 2100, the last value above the floor.
  for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(seen[i], 44100 - 3000 * static_cast<int>(i + 1));
  if (seen.size() == 15) {
    EXPECT_EQ(seen[14], 100);  // 2100 - 3000
  }
}

}  // namespace
