/*
 * Plays the UFO game frame by frame on a headless rig and checks its phases, sounds, spoken
 * messages, steering, prizes and price. Stage puts the screen on the rig, and its helpers step
 * time until a wanted phase: Welcome, Choose, Explain if asked for, Begin, Flying, Dropped,
 * Result. The tests press keys and then read the rig's records of voices and speech, which clear()
 * empties so that a check covers only what follows. The random generator is reached through free
 * functions, so a test that wants a given result seeds it after the drop and before the result is
 * drawn.
 */
#include "game/screens/ufo.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/random.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/mixer/voice.h"
#include "game/items.h"
#include "game/save/save.h"
#include "tests/game/screen_fixture.h"
#include "tests/support/harness.h"
#include "tests/support/heard_voices.h"

namespace {

using orvex::input::Key;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using zumbel::UfoScreen;
using Phase = zumbel::UfoScreen::Phase;
using screen_test::ClipRigOptions;

constexpr double kDt = 1.0 / 60.0;
// Named because the drop test measures the wait for the result against this same length.
constexpr double kUfo2 = 0.3;

// Clip names with their lengths in seconds. The lengths matter: ug8 lasts 2 s, so it is still
// sounding when a test presses a key just after Choose begins.
const std::map<std::string, double>& clips() {
  static const std::map<std::string, double> table = {
      {"ufobgm", 2.0}, {"ug1", 0.2},    {"ug2", 0.3},   {"ug3", 0.2},    {"ug4", 0.2},
      {"ug5", 0.2},    {"ug6", 0.2},    {"ug7", 0.2},   {"ug8", 2.0},    {"coin", 0.1},
      {"ufo1", 0.4},   {"ufo2", kUfo2}, {"ufook", 0.2}, {"ufook2", 0.2}, {"ufobad", 0.2},
  };
  return table;
}

const screen_test::ClipFolder& assets() {
  static const screen_test::ClipFolder folder(clips(), "ufo-title = ufo\n");
  return folder;
}

ClipRigOptions stage_options() {
  ClipRigOptions options;
  // 1200 frames of 1/60 s let until() wait up to 20 seconds of game time.
  options.until_frames = 1200;
  return options;
}

class Stage : public screen_test::ClipRig {
 public:
  explicit Stage(zumbel::save::Save save = {}, std::int32_t price = 7)
      : ClipRig(
            assets(), [price] { return std::make_unique<UfoScreen>(price); }, std::move(save),
            stage_options()),
        ufo_(dynamic_cast<UfoScreen*>(top_screen())) {}

  // The pointer was taken once, in the constructor, and Stage does not own it. It is null if the
  // top screen was not a UfoScreen.
  UfoScreen& ufo() { return *ufo_; }

  bool until_phase(Phase phase) {
    // The name is tested first, so the screen is not asked for its phase while another one is on
    // top.
    return until([&] { return top_name() == "ufo" && ufo().phase() == phase; });
  }
  // Straight to flying: the explanation skipped with Enter.
  void to_flying() {
    ASSERT_TRUE(until_phase(Phase::Choose));
    press(Key::Enter);
    ASSERT_TRUE(until_phase(Phase::Flying));
  }

  // The pan the mixer is gliding the voice to; nothing when it has gone.
  std::optional<float> pan_target(const orvex::audio::SoundHandle& handle) {
    // Reads the target and not the current pan, so a check need not wait for the glide to end.
    return orvex::testkit::read_voice(ctx().audio, handle.id(),
                                      [](const orvex::audio::Voice& v) { return v.pan.target; });
  }

 private:
  UfoScreen* ufo_;
};

// A seed whose first draw from 0 to 99 falls in [low, high].
std::uint64_t seed_drawing(std::int64_t low, std::int64_t high) {
  // Every try reseeds the shared generator and uses up its first number, so the caller has to pass
  // the returned seed to seed() again before the draw it wants to steer. Both ends of the range
  // count.
  for (std::uint64_t seed = 1; seed < 10000; ++seed) {
    orvex::random::seed(seed);
    const auto n = orvex::random::uniform_int(0, 99);
    if (n >= low && n <= high) return seed;
  }
  ADD_FAILURE() << "no seed draws from " << low << " to " << high;
  return 0;
}

// The expected values fit 1 - 10^(-|x| / 2000) with the sign of x. For 1000 that is 1 - 0.316228 =
// 0.683772, and for 3000 it is 1 - 0.031623 = 0.968377.
TEST(UfoPan, FollowsTheLawAndIsSymmetric) {
  struct Case {
    float position, pan;
  };
  for (const Case& c : std::vector<Case>{{0.0f, 0.0f},
                                         {2000.0f, 0.9f},
                                         {-2000.0f, -0.9f},
                                         {1000.0f, 0.683772f},
                                         {3000.0f, 0.968377f},
                                         {-3000.0f, -0.968377f},
                                         {1.0f, 0.0011507f}}) {
    EXPECT_NEAR(zumbel::ufo_pan(c.position), c.pan, 1e-5f) << c.position;
  }
}

// Tests both edges of each row: of the hundred draws, 0 to 4 give two, 5 to 69 give one and 70 to
// 99 give none.
TEST(UfoResultTable, RowsCoverEveryDraw) {
  struct Case {
    std::int64_t n;
    std::uint32_t added;
    std::string_view message;
  };
  for (const Case& c : std::vector<Case>{{0, 2, "ufo-two"},
                                         {4, 2, "ufo-two"},
                                         {5, 1, "ufo-one"},
                                         {69, 1, "ufo-one"},
                                         {70, 0, "ufo-none"},
                                         {99, 0, "ufo-none"}}) {
    EXPECT_EQ(zumbel::ufo_result(c.n).added, c.added) << c.n;
    EXPECT_EQ(zumbel::ufo_result(c.n).message, c.message) << c.n;
  }
}

TEST(UfoStage, WelcomesExplainsAndBegins) {
  Stage s;
  ASSERT_EQ(s.top_name(), "ufo");
  EXPECT_EQ(s.ufo().phase(), Phase::Welcome);
  EXPECT_THAT(s.spoken(), ElementsAre("ufo-welcome"));
  const auto music = s.heard("ufobgm");
  ASSERT_EQ(music.size(), 1u);
  EXPECT_EQ(music[0].bus, orvex::audio::BUS_MUSIC);
  // About -10 dB. The tolerance is tight enough to ask for the rounded 0.3162 and to refuse
  // 0.316228.
  EXPECT_NEAR(music[0].volume, 0.3162f, 1e-6f);
  EXPECT_TRUE(music[0].looping);

  ASSERT_TRUE(s.until_phase(Phase::Choose));
  EXPECT_THAT(s.heard_names(), ElementsAre("ufobgm", "ug1", "ug8"));
  EXPECT_THAT(s.spoken(), ElementsAre("ufo-welcome", "ufo-choose"));

  // Keys other than Space or Enter alone do nothing.
  for (Key key : {Key::ArrowLeft, Key::ArrowDown, Key::Escape, Key::KeyA}) s.press(key);
  // Both keys go down before the tick, so the screen meets them in one frame. With a tick between
  // them, the first would count as pressed alone and leave Choose.
  s.down(Key::Space);
  s.down(Key::Enter);
  s.tick();
  s.up(Key::Space);
  s.up(Key::Enter);
  s.tick();
  EXPECT_EQ(s.ufo().phase(), Phase::Choose);

  s.clear();
  s.press(Key::Space);
  EXPECT_EQ(s.ufo().phase(), Phase::Explain);
  EXPECT_THAT(s.spoken(), ElementsAre("ufo-explain"));
  ASSERT_TRUE(s.until_phase(Phase::Begin));
  EXPECT_THAT(s.spoken(), ElementsAre("ufo-explain", "ufo-begin"));
  ASSERT_TRUE(s.until_phase(Phase::Flying));
  EXPECT_THAT(s.spoken(), ElementsAre("ufo-explain", "ufo-begin", "ufo-go"));
  EXPECT_THAT(s.heard_names(), ElementsAre("ug2", "coin", "ug6", "ug7"));
  // The coin starts the pause; the voice follows half a second later (in the
  // first frame after it).
  const auto coin = s.heard("coin")[0];
  const auto ug6 = s.heard("ug6")[0];
  // Start frames are counted in samples, so dividing by the output rate gives seconds. The
  // accepted gap runs from 0.5 to just under 0.517, one video frame of lateness.
  const double gap = static_cast<double>(ug6.start_frame - coin.start_frame) / orvex::audio::HEADLESS_RATE;
  EXPECT_GE(gap, 0.5 - 1e-6);
  EXPECT_LT(gap, 0.5 + kDt);
  EXPECT_EQ(s.ufo().position(), 0.0f);
}

TEST(UfoStage, EnterSkipsTheExplanationAndStopsThePrompt) {
  Stage s;
  ASSERT_TRUE(s.until_phase(Phase::Choose));
  // Taken before clear(), which would drop the record; its id is needed below to find the voice in
  // the engine.
  const auto prompt = s.heard("ug8");
  ASSERT_EQ(prompt.size(), 1u);
  s.clear();
  s.press(Key::Enter);
  EXPECT_EQ(s.ufo().phase(), Phase::Begin);
  EXPECT_THAT(s.spoken(), ElementsAre("ufo-begin"));
  bool prompt_playing = false;
  s.ctx().audio.inspect_engine([&](const orvex::audio::AudioEngine& engine) {
    const auto* v = engine.find_voice(prompt[0].id);
    // A voice that is fading out may still be in the engine, so one marked as stopping counts as
    // stopped, just like one that is gone.
    prompt_playing = v && !v->stopping;
  });
  EXPECT_FALSE(prompt_playing);
}

TEST(UfoStage, SteeringMovesThePanWithinTheLimits) {
  Stage s;
  s.to_flying();
  s.clear();

  s.down(Key::ArrowRight);
  s.run_for(1.0);
  // The UFO moves 2000 units a second, so a second of holding the key gives 2000, with room for
  // rounding.
  EXPECT_NEAR(s.ufo().position(), 2000.0f, 1.0f);
  ASSERT_TRUE(s.ufo().ufo_voice().has_value());
  const auto voice = *s.ufo().ufo_voice();
  // The fallback -9 lies outside the pan range, so a voice that has gone fails the check instead
  // of passing by chance.
  EXPECT_NEAR(s.pan_target(voice).value_or(-9.0f), zumbel::ufo_pan(s.ufo().position()), 1e-5f);
  // Holding on reaches the right limit and stays there.
  s.run_for(0.5 + 2 * kDt);
  // Another half second from 2000 covers the 1000 units left, and the two spare frames push past
  // the limit. Exact equality shows that the position is clamped there.
  EXPECT_EQ(s.ufo().position(), zumbel::UFO_LIMIT);
  s.run_for(0.5);
  EXPECT_EQ(s.ufo().position(), zumbel::UFO_LIMIT);
  EXPECT_NEAR(s.pan_target(voice).value_or(-9.0f), 0.968377f, 1e-5f);
  const auto ufo1 = s.heard("ufo1");
  // A single start shows that steering moves the pan of one looping voice and does not restart it.
  ASSERT_EQ(ufo1.size(), 1u);
  EXPECT_TRUE(ufo1[0].looping);
  EXPECT_EQ(ufo1[0].bus, orvex::audio::BUS_SFX);

  // Both arrows move left.
  s.down(Key::ArrowLeft);
  s.run_for(0.5);
  // Half a second left from 3000 ends near 2000. The tolerance of 40 leaves room for one frame's
  // step, about 33 units.
  EXPECT_NEAR(s.ufo().position(), 2000.0f, 40.0f);
  EXPECT_LT(s.ufo().position(), zumbel::UFO_LIMIT);

  // Releasing both silences the UFO; a key restarts it where it was.
  s.up(Key::ArrowLeft);
  s.up(Key::ArrowRight);
  s.tick();
  s.tick();
  EXPECT_FALSE(s.ufo().ufo_voice().has_value());
  EXPECT_TRUE(voice.finished());
  const float resting = s.ufo().position();
  s.run_for(0.5);
  EXPECT_EQ(s.ufo().position(), resting);
  s.down(Key::ArrowLeft);
  s.tick();
  s.tick();
  const auto again = s.heard("ufo1");
  ASSERT_EQ(again.size(), 2u);
  ASSERT_TRUE(again[1].pan.has_value());
  // The restarted voice begins with its pan already one step to the left of the resting place.
  // Near 2000 that step changes the pan by about 0.004, far more than the tolerance, so a start
  // from the old position would fail.
  EXPECT_NEAR(*again[1].pan, zumbel::ufo_pan(resting - 2000.0f * static_cast<float>(kDt)), 1e-4f);

  // The left limit too.
  s.run_for(4.0);
  // From about 2000 to -3000 takes 2.5 seconds, so four seconds are ample.
  EXPECT_EQ(s.ufo().position(), -zumbel::UFO_LIMIT);
  EXPECT_NEAR(s.pan_target(*s.ufo().ufo_voice()).value_or(9.0f), -0.968377f, 1e-5f);
}

TEST(UfoStage, DroppingAtOncePlaysTheDropInTheCentre) {
  Stage s;
  s.to_flying();
  s.clear();
  s.press(Key::Space);
  ASSERT_EQ(s.ufo().phase(), Phase::Dropped);
  const auto drop = s.heard("ufo2");
  ASSERT_EQ(drop.size(), 1u);
  EXPECT_EQ(drop[0].bus, orvex::audio::BUS_SFX);
  EXPECT_EQ(drop[0].pan.value_or(9.0f), 0.0f);
  EXPECT_THAT(s.heard_names(), Not(Contains("ufo1")));
  // The result waits for the drop sound to end.
  const double dropped_at = s.ctx().audio.now();
  ASSERT_TRUE(s.until_phase(Phase::Result));
  // The clock is read after press() has run its frames, and the result is noticed only on a frame
  // edge. Three frames, 0.05 s, cover both.
  EXPECT_NEAR(s.ctx().audio.now() - dropped_at, kUfo2, 3 * kDt);
}

TEST(UfoStage, ADropWhileSteeringStopsTheUfoAndPansTheDrop) {
  Stage s;
  s.to_flying();
  s.down(Key::ArrowLeft);
  s.run_for(0.5);
  // The handle is copied before the drop so that it can still be asked about the voice afterwards.
  const auto voice = *s.ufo().ufo_voice();
  const float position = s.ufo().position();
  s.press(Key::Space);
  ASSERT_EQ(s.ufo().phase(), Phase::Dropped);
  EXPECT_TRUE(voice.finished());
  const auto drop = s.heard("ufo2");
  ASSERT_EQ(drop.size(), 1u);
  // The position was read before the drop, with the arrow still held. Near -1000 one more step
  // would shift the pan by about 0.012, so this also shows that the UFO does not move on before it
  // drops.
  EXPECT_NEAR(drop[0].pan.value_or(9.0f), zumbel::ufo_pan(position), 1e-5f);
}

// Each case gets a fresh Stage with 12 points and a price of 7. The points must still be 12 after
// the drop and 5 once the result is out.
TEST(UfoStage, EveryResultRowAndThePriceTakenAtTheEnd) {
  struct Case {
    std::int64_t low, high;
    std::size_t added;
    const char* message;
    std::vector<std::string> clips;
  };
  const std::vector<Case> cases = {
      {0, 4, 2, "ufo-two", {"ufook2", "ug5"}},
      {5, 69, 1, "ufo-one", {"ufook", "ug3"}},
      {70, 99, 0, "ufo-none", {"ufobad", "ug4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    zumbel::save::Save save;
    save.points = 12;
    save.collection = {3, 500};
    Stage s(save, 7);
    s.to_flying();
    s.press(Key::Space);
    ASSERT_EQ(s.ufo().phase(), Phase::Dropped);
    EXPECT_EQ(s.session().saved.points, 12);
    // The draw is the first number taken after the drop.
    orvex::random::seed(seed_drawing(c.low, c.high));
    s.clear();
    ASSERT_TRUE(s.until_phase(Phase::Result));
    ASSERT_NE(s.ufo().result(), nullptr);
    EXPECT_EQ(s.ufo().result()->message, c.message);
    EXPECT_EQ(s.session().saved.points, 5);
    ASSERT_EQ(s.session().saved.collection.size(), 2 + c.added);
    std::set<std::uint32_t> ids(s.session().saved.collection.begin(), s.session().saved.collection.end());
    // A set drops repeats, so its size falls short if a prize matches another prize or one of the
    // ids 3 and 500 owned from the start.
    EXPECT_EQ(ids.size(), 2 + c.added) << "an id was given twice";
    for (auto id : s.session().saved.collection) {
      EXPECT_GE(id, 1u);
      EXPECT_LE(id, zumbel::MAX_COLLECTION_ID);
    }
    EXPECT_THAT(s.spoken(), ElementsAre(c.message));
    ASSERT_TRUE(s.until([&] { return s.top_name() == "holder"; }));
    EXPECT_EQ(s.heard_names(), c.clips);
    // The stage does not save; the shop does when the player leaves it.
    EXPECT_EQ(s.ctx().storage.get("save"), nullptr);
  }
}

TEST(UfoStage, AFullCollectionStillCostsThePrice) {
  zumbel::save::Save save;
  save.points = 7;
  // Owning every id from 1 to the maximum leaves nothing new to give. The draw still announces two
  // prizes, the collection keeps its size and the 7 points are spent.
  for (std::uint32_t id = 1; id <= zumbel::MAX_COLLECTION_ID; ++id) save.collection.push_back(id);
  Stage s(save, 7);
  s.to_flying();
  s.press(Key::Space);
  orvex::random::seed(seed_drawing(0, 4));
  ASSERT_TRUE(s.until_phase(Phase::Result));
  EXPECT_EQ(s.ufo().result()->message, "ufo-two");
  EXPECT_EQ(s.session().saved.collection.size(), zumbel::MAX_COLLECTION_ID);
  EXPECT_EQ(s.session().saved.points, 0);
}

TEST(UfoStage, LeavingStopsTheMusicAndTheUfo) {
  Stage s;
  const auto music = s.heard("ufobgm");
  ASSERT_EQ(music.size(), 1u);
  s.to_flying();
  s.down(Key::ArrowRight);
  s.run_for(0.2);
  ASSERT_TRUE(s.ufo().ufo_voice().has_value());
  const auto ufo = *s.ufo().ufo_voice();
  const auto music_voice = *s.ufo().music_voice();
  // Ties the screen's handle to the music heard at the start, so the last check is about that
  // voice.
  EXPECT_EQ(music_voice.id(), music[0].id);
  // Called directly, so the screen stays on the rig and the test sees what on_exit() itself stops.
  // The tick after it lets the mixer act on the stops.
  s.ufo().on_exit(s.ctx());
  s.tick();
  EXPECT_TRUE(ufo.finished());
  EXPECT_TRUE(music_voice.finished());
}

}  // namespace
