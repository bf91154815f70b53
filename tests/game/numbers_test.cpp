#include "game/numbers.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/audio/sound_library.h"

namespace {

using Clips = std::vector<std::string>;
using zumbel::ClipSequence;
using zumbel::number_clips;

TEST(NumberClips, Table) {
  struct Case {
    std::int64_t n;
    Clips clips;
  };
  const std::vector<Case> cases = {
      // Below 1.
      {0, {"0"}},
      {-1, {"0"}},
      {-250, {"0"}},
      {std::numeric_limits<std::int64_t>::min(), {"0"}},
      // Units and tens: tens are one clip, 1 is spoken as a unit.
      {1, {"1"}},
      {7, {"7"}},
      {10, {"10"}},
      {11, {"10", "1"}},
      {35, {"30", "5"}},
      {90, {"90"}},
      // Hundreds and thousands: 1 is left out before the unit clip.
      {100, {"100"}},
      {111, {"100", "10", "1"}},
      {305, {"3", "100", "5"}},
      {1000, {"1000"}},
      {1001, {"1000", "1"}},
      {2024, {"2", "1000", "20", "4"}},
      {9999, {"9", "1000", "9", "100", "90", "9"}},
      // Ten thousands: the group's tens are a digit and "10", its unit 1 is spoken.
      {10000, {"1", "10000"}},
      {12345, {"1", "10000", "2", "1000", "3", "100", "40", "5"}},
      {110000, {"10", "1", "10000"}},
      {350000, {"3", "10", "5", "10000"}},
      {1000000, {"100", "10000"}},
      {11110000, {"1000", "100", "10", "1", "10000"}},
      {23450007, {"2", "1000", "3", "100", "4", "10", "5", "10000", "7"}},
      {99990000, {"9", "1000", "9", "100", "9", "10", "9", "10000"}},
      // Hundred millions.
      {100000000, {"1", "100000000"}},
      {100000001, {"1", "100000000", "1"}},
      {900010000, {"9", "100000000", "1", "10000"}},
      {1000000000, {"10", "100000000"}},
      {1234567890,
       {"10", "2", "100000000", "3", "1000", "4", "100", "5", "10", "6", "10000", "7", "1000", "8", "100",
        "90"}},
      {1999999999,
       {"10", "9", "100000000", "9", "1000", "9", "100", "9", "10", "9", "10000", "9", "1000", "9", "100",
        "90", "9"}},
      // Beyond the game's range: counts of hundred millions read like any group.
      {2000000000, {"2", "10", "100000000"}},
      {12300000000, {"100", "2", "10", "3", "100000000"}},
      {1000000000000, {"1", "10000", "100000000"}},
  };
  for (const auto& c : cases) EXPECT_EQ(number_clips(c.n), c.clips) << c.n;
}

TEST(NumberClips, LargestNumberIsSpokenWithoutGaps) {
  const Clips clips = number_clips(std::numeric_limits<std::int64_t>::max());
  ASSERT_FALSE(clips.empty());
  EXPECT_EQ(clips.back(), "7");  // ...5807
  EXPECT_EQ(std::count(clips.begin(), clips.end(), "100000000"), 1);
}

// A stepped mixer at 48 kHz with clips of exact lengths.
class ClipSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    add("a", 0.25);
    add("b", 0.5);
    add("10", 0.25);
    add("2", 0.125);
  }
  void add(const std::string& name, double seconds) {
    auto sound = std::make_shared<orvex::audio::Sound>();
    sound->channels = 1;
    sound->sample_rate = audio_.sample_rate();
    sound->samples.assign(static_cast<std::size_t>(seconds * sound->sample_rate), 0.1f);
    audio_.library().insert(name, sound);
  }
  // Advances the clock to at least an absolute time (the mixer renders
  // whole blocks, so it may go a little further).
  void advance_to(double t) {
    while (audio_.now() < t) audio_.advance(std::max(t - audio_.now(), 1.0 / audio_.sample_rate()));
  }

  orvex::audio::Audio audio_;
};

TEST_F(ClipSequenceTest, EmptySequenceFinishesAtOnce) {
  ClipSequence seq;
  EXPECT_TRUE(seq.update(audio_));
  EXPECT_TRUE(seq.voices().empty());
}

TEST_F(ClipSequenceTest, StartThenPauseRunsTheNextStepOnlyAfterThePause) {
  ClipSequence seq;
  seq.start("a").pause(0.5f).play("b");

  EXPECT_FALSE(seq.update(audio_));
  EXPECT_EQ(seq.voices().size(), 1u);  // "a" started at once
  EXPECT_EQ(seq.voices()[0].name(), "a");
  EXPECT_DOUBLE_EQ(seq.cursor(), 0.5);
  EXPECT_EQ(seq.pending(), 1u);

  advance_to(0.4);
  EXPECT_FALSE(seq.update(audio_));
  EXPECT_EQ(seq.pending(), 1u);

  advance_to(0.5);
  EXPECT_FALSE(seq.update(audio_));  // "b" now runs for its 0.5 s
  EXPECT_EQ(seq.pending(), 0u);
  EXPECT_DOUBLE_EQ(seq.cursor(), audio_.now() + 0.5);
  ASSERT_FALSE(seq.voices().empty());
  EXPECT_EQ(seq.voices().back().name(), "b");

  const double end = seq.cursor();
  advance_to(end - 0.1);
  EXPECT_FALSE(seq.update(audio_));
  advance_to(end);
  EXPECT_TRUE(seq.update(audio_));
}

TEST_F(ClipSequenceTest, MissingClipTakesNoTime) {
  ClipSequence seq;
  seq.play("missing").play("a");
  EXPECT_FALSE(seq.update(audio_));
  EXPECT_EQ(seq.pending(), 0u);  // both steps ran in the first frame
  ASSERT_EQ(seq.voices().size(), 1u);
  EXPECT_EQ(seq.voices()[0].name(), "a");
  EXPECT_DOUBLE_EQ(seq.cursor(), 0.25);
}

TEST_F(ClipSequenceTest, NumberPlaysItsClipsBackToBack) {
  ClipSequence seq;
  seq.number(12).play("a");
  EXPECT_FALSE(seq.update(audio_));
  // "10" then "2": the cursor waits at their combined end before "a".
  EXPECT_DOUBLE_EQ(seq.cursor(), 0.375);
  EXPECT_EQ(seq.pending(), 1u);
  ASSERT_EQ(seq.voices().size(), 2u);
  EXPECT_EQ(seq.voices()[0].name(), "10");
  EXPECT_EQ(seq.voices()[1].name(), "2");
}

TEST_F(ClipSequenceTest, LateFramesStartTheNextStepFromTheClock) {
  ClipSequence seq;
  seq.play("a").play("b");
  EXPECT_FALSE(seq.update(audio_));
  EXPECT_DOUBLE_EQ(seq.cursor(), 0.25);
  advance_to(0.3);  // the frame came after "a" had ended
  EXPECT_FALSE(seq.update(audio_));
  EXPECT_DOUBLE_EQ(seq.cursor(), audio_.now() + 0.5);
}

TEST_F(ClipSequenceTest, PlayClipListSchedulesEachAtTheEndOfThePrevious) {
  const auto result = zumbel::play_clip_list(audio_, {"a", "missing", "b"}, 1.0);
  EXPECT_DOUBLE_EQ(result.end, 1.75);
  ASSERT_EQ(result.handles.size(), 2u);
  advance_to(1.2);
  EXPECT_FALSE(result.handles[0].finished());  // scheduled, playing from 1.0
  advance_to(1.3);
  EXPECT_TRUE(result.handles[0].finished());
  EXPECT_FALSE(result.handles[1].finished());
  advance_to(1.8);
  EXPECT_TRUE(result.handles[1].finished());
}

TEST_F(ClipSequenceTest, CancelStopsVoicesAndForgetsSteps) {
  ClipSequence seq;
  seq.play("b").play("a");
  EXPECT_FALSE(seq.update(audio_));
  ASSERT_EQ(seq.voices().size(), 1u);
  const auto voice = seq.voices()[0];

  seq.cancel();
  EXPECT_TRUE(seq.voices().empty());
  EXPECT_EQ(seq.pending(), 0u);
  EXPECT_EQ(seq.cursor(), 0.0);
  advance_to(0.1);
  EXPECT_TRUE(voice.finished());  // stopped well before its 0.5 s end
  EXPECT_TRUE(seq.update(audio_));
}

}  // namespace
