// The front end and the render block together, in the stepped mode: what a
// play request and each command do to the rendered output. The master
// compressor is made transparent (no reduction, makeup 1) so that levels can
// be checked directly.

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/audio/audio.h"
#include "engine/audio/mixer/engine.h"
#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"

namespace orvex::audio {
namespace {

// The mixer and most test sounds share this rate, so at normal speed one source frame gives one
// output frame and frame numbers can be compared directly.
constexpr std::uint32_t kRate = 48000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The equal-power gain of a centred pan, cos(pi/4), which is about 3 dB below full level.
constexpr float kHalfSqrt2 = 0.70710677f;
// Equal-power gains of a pan of +0.5.
const float kC = std::cos(3.0f * std::numbers::pi_v<float> / 8.0f);
// A pan p maps to the angle (p + 1) * pi / 4, so +0.5 gives 3 * pi / 8: about 0.383 for the left
// and 0.924 for the right.
const float kS = std::sin(3.0f * std::numbers::pi_v<float> / 8.0f);

// Samples are interleaved: with three channels, each run of three values is one frame.
SoundPtr make_sound(std::vector<float> samples, std::uint64_t channels = 1, std::uint32_t rate = kRate) {
  auto s = std::make_shared<Sound>();
  s->samples = std::move(samples);
  s->channels = channels;
  s->sample_rate = rate;
  return s;
}

// A level sound: the value read from the output is the value given here times the gains applied to
// it.
SoundPtr constant(float value, std::size_t frames, std::uint32_t rate = kRate) {
  return make_sound(std::vector<float>(frames, value), 1, rate);
}

// Sample i has the value i * step, so an output level tells which source frame is playing. Frame 0
// is exactly zero and therefore counts as silent in first_sound().
SoundPtr ramp(std::size_t frames, float step, std::uint32_t rate = kRate) {
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i) v[i] = static_cast<float>(i) * step;
  return make_sound(std::move(v), 1, rate);
}

// Frames of interleaved stereo output.
struct Frames {
  std::vector<float> data;
  float left(std::size_t k) const { return data[2 * k]; }
  float right(std::size_t k) const { return data[2 * k + 1]; }
  std::size_t size() const { return data.size() / 2; }
  // Index of the first frame with any sound, or size() when silent.
  std::size_t first_sound() const {
    // Compares with exact zero, so even the faintest remainder of a fade counts as sound.
    for (std::size_t k = 0; k < size(); ++k)
      if (left(k) != 0.0f || right(k) != 0.0f) return k;
    return size();
  }
  std::size_t last_sound() const {
    // Tests k before lowering it, so the unsigned index ends at 0 instead of wrapping round. A
    // silent buffer gives size(), as in first_sound().
    for (std::size_t k = size(); k-- > 0;)
      if (left(k) != 0.0f || right(k) != 0.0f) return k;
    return size();
  }
};

// The clock moves only when a test pulls frames, so each result is tied to an exact frame.
// Commands wait until the next block of 256 frames is rendered, which is why many tests render
// once before they check.
class AudioTest : public ::testing::Test {
 protected:
  AudioTest() : audio(Audio::stepped(library, kRate)) {
    audio.set_compressor({1.0f, 0.0f, 0.003f, 0.125f, 0.0f, 1.0f});
    // Four seconds long, so it outlasts the renders of the tests that need a sounding voice. The
    // sounds are inserted after Audio was built on the library, and play still finds them.
    library.insert("tone", constant(0.5f, 4 * kRate));
    // Shorter than one block, so a single render brings it to its end.
    library.insert("short", constant(0.5f, 100));
    library.insert("ui/move", constant(0.5f, 1000));
  }

  // Continues where the last pull stopped. The mixer renders whole blocks, so after a pull of 1000
  // frames it has already rendered 1024.
  Frames render(std::size_t frames) {
    Frames f{std::vector<float>(2 * frames)};
    audio.advance_into(f.data);
    return f;
  }

  // The pointer leads into the mixer's own voices, so it is fetched again after each render
  // instead of being kept.
  const Voice* voice(std::uint64_t id) {
    const Voice* found = nullptr;
    audio.inspect_engine([&](const AudioEngine& e) { found = e.find_voice(id); });
    return found;
  }

  // Must stay above audio: members are built in the order of their declaration, and audio is built
  // from the library.
  SoundLibrary library;
  Audio audio;
};

// ----------------------------------------------------------- scheduling

struct StartCase {
  // Start time in seconds on the audio clock; without a value the sound starts now.
  std::optional<double> at;
  float delay;
  std::size_t pulled_before;  // frames pulled before the play request
  std::size_t first_frame;    // expected first frame with sound, from 0
};

// GoogleTest finds this by its name and argument type and uses it to describe a failing case in
// words.
void PrintTo(const StartCase& c, std::ostream* os) {
  if (c.at) {
    *os << "at " << *c.at;
  } else {
    *os << "now";
  }
  *os << " delay " << c.delay << " after " << c.pulled_before << " frames";
}

class StartTime : public AudioTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTime, BeginsOnTheExactFrame) {
  const auto& c = GetParam();
  if (c.pulled_before > 0) render(c.pulled_before);
  PlayOptions o;
  o.at = c.at;
  o.delay = c.delay;
  ASSERT_TRUE(audio.play("tone", o));
  // Pulls up to 1.5 seconds in total, which lies past the latest expected start at frame 48000.
  const Frames f = render(kRate + kRate / 2 - c.pulled_before);
  // first_sound() counts from this render, so the frames pulled earlier are added. After 1000
  // frames a late request is first heard at 24, which makes 1024, the start of the fifth block.
  EXPECT_EQ(c.pulled_before + f.first_sound(), c.first_frame);
  EXPECT_FLOAT_EQ(f.left(f.first_sound()), 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Scheduling, StartTime,
                         ::testing::Values(StartCase{1.0, 0.0f, 0, 48000},          // exactly one second
                                           StartCase{100.0 / kRate, 0.0f, 0, 100},  // inside the first block
                                           StartCase{0.5 + 7.0 / kRate, 0.0f, 0,
                                                     24007},                          // inside a later block
                                           StartCase{std::nullopt, 0.25f, 0, 12000},  // a delay from now
                                           StartCase{std::nullopt, 0.0f, 0, 0},       // now
                                           // Requested in the past: starts at the next block.
                                           StartCase{0.001, 0.0f, 1000, 1024},
                                           // A delay counts from the clock when the mixer takes the
                                           // command (the start of the next block).
                                           StartCase{std::nullopt, 100.0f / kRate, 1000, 1124}),
                         testkit::CaseName{});

TEST_F(AudioTest, FadeInRisesLinearlyFromTheStartFrame) {
  PlayOptions o;
  o.at = 100.0 / kRate;
  // The fade is four blocks long and gains a quarter in each, even in the first block, where the
  // voice starts only at frame 100. It therefore ends at frame 1024, not 1124.
  o.fade_in = 1024.0f / kRate;
  ASSERT_TRUE(audio.play("tone", o));
  const Frames f = render(2048);
  // The first block renders 156 frames, from 0 to a quarter of the fade.
  for (std::size_t j = 0; j < 156; ++j) EXPECT_NEAR(f.left(100 + j), 0.5f * 0.25f * j / 156.0f, 1e-5f) << j;
  // The other three quarters rise in a straight line. Halfway, at frame 640, the gain is 0.25 +
  // 0.375, so the level is 0.3125.
  for (std::size_t k = 256; k < 1024; ++k)
    EXPECT_NEAR(f.left(k), 0.5f * (0.25f + 0.75f * (k - 256) / 768.0f), 1e-5f) << k;
  EXPECT_NEAR(f.left(1500), 0.5f, 1e-6f);
}

// ----------------------------------------------------------- stop

TEST_F(AudioTest, StopWithoutFadeSilencesTheNextBlockAndFinishes) {
  auto h = audio.play("tone", {});
  ASSERT_TRUE(h);
  EXPECT_EQ(render(512).left(300), 0.5f);
  EXPECT_FALSE(h->finished());
  ASSERT_TRUE(h->stop());
  // Two whole blocks were pulled before, so the stop takes effect from frame 0 of this render.
  const Frames f = render(512);
  EXPECT_EQ(f.first_sound(), f.size());
  EXPECT_TRUE(h->finished());
}

TEST_F(AudioTest, StopBeforeTheStartRemovesTheVoiceAtOnceEvenWithAFade) {
  PlayOptions o;
  o.at = 1.0;
  auto h = audio.play("tone", o);
  ASSERT_TRUE(h);
  render(256);
  EXPECT_FALSE(h->finished());
  // The fade has nothing to act on, since the voice has not sounded yet; one block later it is
  // gone.
  h->stop(0.5f);
  render(256);
  EXPECT_TRUE(h->finished());
  // Runs to frame 48512, past the planned start at 48000, so a voice that had survived the stop
  // would be heard.
  const Frames f = render(kRate);
  EXPECT_EQ(f.first_sound(), f.size());
}

TEST_F(AudioTest, StopWithFadeGlidesToSilenceThenFinishes) {
  auto h = audio.play("tone", {});
  render(256);
  // A fade of two blocks: from 0.5 at frame 0 to 0.25 at frame 256, 0.125 at frame 384 and silence
  // by 512.
  h->stop(512.0f / kRate);
  const Frames f = render(1024);
  EXPECT_NEAR(f.left(0), 0.5f, 1e-6f);
  EXPECT_NEAR(f.left(256), 0.25f, 1e-5f);
  EXPECT_NEAR(f.left(384), 0.125f, 1e-5f);
  // Strictly falling from frame to frame, so a step at the border between the two blocks would
  // fail here.
  for (std::size_t k = 1; k < 512; ++k) EXPECT_LT(f.left(k), f.left(k - 1));
  EXPECT_EQ(f.first_sound(), 0u);
  EXPECT_LT(f.last_sound(), 512u);
  EXPECT_TRUE(h->finished());
}

TEST_F(AudioTest, StopAllOfABusLeavesOtherBuses) {
  PlayOptions music;
  music.bus = Bus::Music;
  auto a = audio.play("tone", {});
  auto b = audio.play("tone", music);
  render(256);
  // The first tone was played with default options, which put it on the Sfx bus.
  audio.stop_all(Bus::Sfx);
  const Frames f = render(512);
  EXPECT_TRUE(a->finished());
  EXPECT_FALSE(b->finished());
  // Both tones together would give 1.0; 0.5 means that one of them is left.
  EXPECT_FLOAT_EQ(f.left(300), 0.5f);
  // No bus given means every bus.
  audio.stop_all(std::nullopt);
  render(256);
  EXPECT_TRUE(b->finished());
}

TEST_F(AudioTest, PausedVoiceIsSilentAndDoesNotAdvance) {
  library.insert("ramp", ramp(4000, 0.0001f));
  auto h = audio.play("ramp", {});
  render(256);
  h->set_paused(true);
  EXPECT_EQ(render(1024).first_sound(), 1024u);
  h->set_paused(false);
  const Frames f = render(256);
  // The ramp goes on at source frame 256, with level 0.0256. Had it run during the pause, it would
  // be at frame 1280.
  EXPECT_NEAR(f.left(0), 256 * 0.0001f, 1e-6f);
}

// ----------------------------------------------------------- sources

TEST_F(AudioTest, ShortSoundEndsAndItsHandleReadsFinished) {
  auto h = audio.play("short", {});
  ASSERT_TRUE(h);
  // Nothing has been rendered yet: a voice that is still waiting in the queue counts as
  // unfinished.
  EXPECT_FALSE(h->finished());
  const Frames f = render(512);
  EXPECT_EQ(f.last_sound(), 99u);
  EXPECT_TRUE(h->finished());
  EXPECT_EQ(h->name(), "short");
}

TEST_F(AudioTest, LoopingRepeatsTheLoopRegion) {
  library.insert("ramp", ramp(300, 0.001f));
  PlayOptions o;
  o.looping = true;
  // The loop runs from frame 100 to the end at 300, so it is 200 frames long.
  o.loop_start = 100.0f / kRate;
  auto h = audio.play("ramp", o);
  const Frames f = render(1200);
  // Loop points are seconds in f32, so the loop start lands within a few
  // millionths of a frame of frame 100.
  for (std::size_t k = 0; k < 300; ++k) EXPECT_NEAR(f.left(k), 0.001f * k, 1e-6f) << k;
  // After the first pass the source frame is 100 + (k - 300) % 200: output frames 300 and 500 both
  // play source frame 100.
  for (std::size_t k = 300; k < 1200; ++k)
    EXPECT_NEAR(f.left(k), 0.001f * (100 + (k - 300) % 200), 1e-5f) << k;
  EXPECT_FALSE(h->finished());
  // Turning the loop off lets the sound run to its end.
  h->set_looping(false);
  // At most 200 source frames are left before the end, so two blocks are enough.
  render(512);
  EXPECT_TRUE(h->finished());
}

TEST_F(AudioTest, OffsetAndDurationSelectPartOfTheSound) {
  library.insert("ramp", ramp(1000, 0.001f));
  PlayOptions o;
  o.offset = 200.0f / kRate;
  // The extra half frame puts the end between frames 300 and 301, so rounding of the seconds
  // cannot move it across a frame.
  o.duration = 300.5f / kRate;
  auto h = audio.play("ramp", o);
  const Frames g = render(1024);
  EXPECT_NEAR(g.left(1), 0.201f, 1e-6f);
  // Output frame 300 still sounds and 301 does not, so 301 frames are played, from source frame
  // 200 to 500.
  EXPECT_EQ(g.last_sound(), 300u);
  EXPECT_TRUE(h->finished());
}

TEST_F(AudioTest, HalfRatePlaysEachSourceFrameOverTwoOutputFrames) {
  // A 24 kHz ramp at a 48 kHz mixer: the cubic reproduces a straight line.
  library.insert("ramp", ramp(2000, 0.0004f, 24000));
  audio.play("ramp", {});
  const Frames f = render(3000);
  // At half rate the slope halves from 0.0004 to 0.0002 per output frame. The first frames are
  // left out, because the cubic has no earlier points of the line to work with there.
  for (std::size_t k = 4; k < 3000; ++k) EXPECT_NEAR(f.left(k), 0.0002f * k, 2e-5f) << k;
}

TEST_F(AudioTest, DoubleSpeedEndsAfterHalfTheFrames) {
  library.insert("second", constant(0.5f, kRate));
  PlayOptions o;
  o.speed = 2.0f;
  auto h = audio.play("second", o);
  const Frames f = render(kRate);
  EXPECT_EQ(f.first_sound(), 0u);
  // 48000 source frames at two per output frame end after 24000 frames.
  EXPECT_EQ(f.last_sound(), 23999u);
  EXPECT_TRUE(h->finished());
}

TEST_F(AudioTest, PitchAndDetuneGlideTheRate) {
  library.insert("long", constant(0.5f, 10 * kRate));
  auto h = audio.play("long", {});
  render(256);
  // Twelve semitones up doubles the rate and 1200 cents down halves it, so together they leave it
  // at 1.
  h->set_pitch(12.0f, 0.0f);
  h->set_detune(-1200.0f, 0.0f);
  render(256);
  EXPECT_NEAR(voice(h->id())->rate.current, 1.0f, 1e-6f);
  h->set_speed(0.001f, 0.0f);
  render(256);
  // The rate has a floor of 0.01, so a speed of 0.001 is raised to it.
  EXPECT_NEAR(voice(h->id())->rate.current, 0.01f, 1e-6f);
}

// ----------------------------------------------------------- levels

struct PanCase {
  // Names the case in the test report through testkit::CaseName.
  const char* label;
  std::vector<float> samples;
  std::uint64_t channels;
  // No value means that no pan law is applied at all, which is not the same as a pan of 0: the
  // mono case then keeps 0.5 on both sides instead of about 0.354.
  std::optional<float> pan;
  bool linear;
  float left, right;
};

class Panning : public AudioTest, public ::testing::WithParamInterface<PanCase> {};

TEST_P(Panning, FollowsThePanLaw) {
  const auto& c = GetParam();
  std::vector<float> data;
  // The samples of a case are one frame; repeating it makes a steady sound of 1000 frames with the
  // right channel order.
  for (int i = 0; i < 1000; ++i) data.insert(data.end(), c.samples.begin(), c.samples.end());
  library.insert("p", make_sound(data, c.channels));
  PlayOptions o;
  o.pan = c.pan;
  o.linear_pan = c.linear;
  audio.play("p", o);
  const Frames f = render(512);
  EXPECT_NEAR(f.left(300), c.left, 1e-6f);
  EXPECT_NEAR(f.right(300), c.right, 1e-6f);
}

// A mono sound is spread by the pan law, while a stereo sound is balanced: at +0.5 its left side
// drops from 0.4 to 0.2 and its right side keeps 0.2. The linear law also leaves the nearer side
// at full level. A pan of 3 is held to 1.
INSTANTIATE_TEST_SUITE_P(
    Laws, Panning,
    ::testing::Values(PanCase{"mono_unpanned", {0.5f}, 1, std::nullopt, false, 0.5f, 0.5f},
                      PanCase{"mono_centre", {0.5f}, 1, 0.0f, false, 0.5f * kHalfSqrt2, 0.5f * kHalfSqrt2},
                      PanCase{"mono_left", {0.5f}, 1, -1.0f, false, 0.5f, 0.0f},
                      PanCase{"mono_half_right", {0.5f}, 1, 0.5f, false, 0.5f * kC, 0.5f * kS},
                      PanCase{"mono_clamped", {0.5f}, 1, 3.0f, false, 0.0f, 0.5f},
                      PanCase{"mono_linear", {0.5f}, 1, 0.5f, true, 0.25f, 0.5f},
                      PanCase{"stereo_unpanned", {0.4f, 0.2f}, 2, std::nullopt, false, 0.4f, 0.2f},
                      PanCase{"stereo_left", {0.4f, 0.2f}, 2, -1.0f, false, 0.4f, 0.0f},
                      PanCase{"stereo_half_right", {0.4f, 0.2f}, 2, 0.5f, false, 0.2f, 0.2f},
                      PanCase{
                          "three_channels_take_two", {0.4f, 0.2f, 0.9f}, 3, std::nullopt, false, 0.4f, 0.2f}),
    testkit::CaseName{});

TEST_F(AudioTest, SetPanJumpsFirstThenGlides) {
  auto h = audio.play("tone", {});
  render(256);
  // The voice had no pan to glide from, so the value holds at once in spite of the two seconds
  // asked for.
  h->set_pan(1.0f, 2.0f);
  render(256);
  EXPECT_EQ(voice(h->id())->pan.current, 1.0f);
  h->set_pan(-1.0f, 2.0f);
  render(256);
  const float p = voice(h->id())->pan.current;
  // One block is about 5 ms of the two seconds, so the pan has left 1 but is still close to it.
  EXPECT_GT(p, 0.9f);
  EXPECT_LT(p, 1.0f);
}

TEST_F(AudioTest, VolumeAndBusAndMasterMultiply) {
  PlayOptions o;
  o.volume = 0.5f;
  o.bus = Bus::Music;
  audio.set_bus_volume(Bus::Music, 0.5f, 0.0f);
  audio.set_master_volume(0.5f, 0.0f);
  audio.play("tone", o);
  const Frames f = render(512);
  // Bus and master reach their targets within the first block (a fade of 0
  // glides over 1 ms, shorter than a block), each interpolated across it.
  EXPECT_NEAR(f.left(0), 0.25f, 1e-6f);
  // Halfway through the block both gains stand at 0.75, on top of the voice's own 0.5 * 0.5. Once
  // both have reached 0.5, the level is 0.0625.
  EXPECT_NEAR(f.left(128), 0.25f * 0.75f * 0.75f, 1e-6f);
  EXPECT_NEAR(f.left(300), 0.0625f, 1e-6f);
}

TEST_F(AudioTest, BusVolumeIsClampedAndMutingRemembersIt) {
  audio.set_bus_volume(Bus::Music, 7.0f, 0.0f);
  render(256);
  // 7 is held to the upper limit of 4.
  audio.inspect_engine([](const AudioEngine& e) { EXPECT_EQ(e.bus(BUS_MUSIC).volume, 4.0f); });
  audio.set_bus_volume(Bus::Music, 0.5f, 0.0f);
  render(256);
  audio.inspect_engine([](const AudioEngine& e) {
    // A fade of 0 becomes a glide of 1 ms rather than a jump.
    EXPECT_FLOAT_EQ(e.bus(BUS_MUSIC).gain.target, 0.5f);
  });

  PlayOptions o;
  o.bus = Bus::Music;
  audio.play("tone", o);
  audio.set_bus_muted(Bus::Music, true);
  // Muting glides as well, so this block may still sound; the next one must be silent.
  render(256);
  EXPECT_EQ(render(256).first_sound(), 256u);
  audio.set_bus_muted(Bus::Music, false);
  render(256);
  // The volume of 0.5 set before the mute is back: 0.5 * 0.5 gives 0.25.
  EXPECT_NEAR(render(256).left(0), 0.25f, 1e-6f);
}

TEST_F(AudioTest, DucksTakeTheSmallestFactorAndUnduckRemovesEveryEntryOfAKey) {
  // The same key is added twice on purpose: both entries are kept until unduck removes them
  // together.
  audio.duck(Bus::Voice, 5, 0.3f);
  audio.duck(Bus::Voice, 5, 0.3f);
  audio.duck(Bus::Voice, 9, 0.5f);
  audio.set_bus_volume(Bus::Voice, 0.8f);
  render(256);
  // The factors are not multiplied with each other: the target is 0.8 * 0.3 = 0.24, taken from the
  // strongest duck alone.
  audio.inspect_engine(
      [](const AudioEngine& e) { EXPECT_FLOAT_EQ(e.bus(BUS_VOICE).gain.target, 0.8f * 0.3f); });
  audio.unduck(Bus::Voice, 5);
  render(256);
  audio.inspect_engine([](const AudioEngine& e) {
    // Both entries of key 5 are gone and key 9 remains, so the target rises to 0.8 * 0.5 = 0.4.
    EXPECT_EQ(e.bus(BUS_VOICE).duck_count, 1u);
    EXPECT_FLOAT_EQ(e.bus(BUS_VOICE).gain.target, 0.8f * 0.5f);
  });
}

// A bus keeps at most 32 ducks; one more is dropped, and the first drop on
// each bus is told once.
TEST_F(AudioTest, ADuckBeyondTheLimitIsDroppedAndToldOncePerBus) {
  testkit::LogCapture w;
  // Fills the bus exactly to its limit, which must not give a warning yet.
  for (std::uint64_t key = 1; key <= BusState::MAX_DUCKS; ++key) audio.duck(Bus::Music, key, 0.9f);
  render(256);
  EXPECT_TRUE(w.texts(spdlog::level::warn, log::kAudio).empty());
  // The extra ducks are much stronger than the stored ones, so a target that stays at 0.9 proves
  // they were not taken.
  audio.duck(Bus::Music, 100, 0.2f);
  audio.duck(Bus::Music, 101, 0.2f);
  render(256);
  audio.inspect_engine([](const AudioEngine& e) {
    EXPECT_EQ(e.bus(BUS_MUSIC).duck_count, BusState::MAX_DUCKS);
    EXPECT_FLOAT_EQ(e.bus(BUS_MUSIC).gain.target, 0.9f);
  });
  // Another drop on the same bus in a later block adds no second warning, and a first duck on
  // another bus is accepted as usual.
  audio.duck(Bus::Music, 102, 0.2f);
  audio.duck(Bus::Voice, 1, 0.5f);
  render(256);
  const std::vector<std::string> once{"audio: bus music already has 32 ducks; further ducks are dropped"};
  EXPECT_EQ(w.texts(spdlog::level::warn, log::kAudio), once);
  // One more than fits, on a bus that has not warned before, so that bus gets a warning of its
  // own.
  for (std::uint64_t key = 1; key <= BusState::MAX_DUCKS + 1; ++key) audio.duck(Bus::Ui, key, 0.5f);
  render(256);
  render(256);
  EXPECT_EQ(
      w.texts(spdlog::level::warn, log::kAudio),
      (std::vector<std::string>{once[0], "audio: bus ui already has 32 ducks; further ducks are dropped"}));
}

// Every bus has one name, and a name no bus has is refused and told rather
// than made into a new bus; a bus from a bad number reaches no mixer.
TEST_F(AudioTest, BusNamesMapOneToOneAndUnknownBusesAreRefused) {
  testkit::LogCapture w;
  // There and back through the name gives the same bus, which would fail if two buses shared a
  // name.
  for (Bus bus : {Bus::Sfx, Bus::Music, Bus::Ui, Bus::Voice, Bus::Speech})
    EXPECT_EQ(bus_from_name(bus_name(bus)), bus) << bus_name(bus);
  EXPECT_TRUE(w.texts(spdlog::level::warn, log::kAudio).empty());
  // Names are compared with their case, so "Music" is refused although "music" exists.
  for (std::string_view name : {"ambience", "Music", ""})
    EXPECT_EQ(bus_from_name(name), std::nullopt) << name;
  EXPECT_EQ(w.texts(spdlog::level::warn, log::kAudio),
            (std::vector<std::string>{"audio: no bus named ambience", "audio: no bus named Music",
                                      "audio: no bus named "}));

  // Valid bus indices run from 0 to MAX_BUSES - 1, so this is the first one outside.
  const Bus bad = static_cast<Bus>(MAX_BUSES);
  EXPECT_FALSE(audio.set_bus_volume(bad, 0.5f));
  EXPECT_FALSE(audio.duck(bad, 1, 0.5f));
  EXPECT_FALSE(audio.stop_all(bad));
  render(256);
  audio.inspect_engine([](const AudioEngine& e) {
    ASSERT_EQ(e.bus_count(), MAX_BUSES);
    for (std::size_t i = 0; i < MAX_BUSES; ++i) {
      // Full volume and no ducks is the starting state, so the refused commands changed no bus,
      // not even a neighbour.
      EXPECT_EQ(e.bus(i).volume, 1.0f) << i;
      EXPECT_EQ(e.bus(i).duck_count, 0u) << i;
    }
  });
}

// Volumes glide over their fade, or with `at_once` hold from the next block.
TEST_F(AudioTest, BusAndMasterVolumesGlideOrHoldAtOnce) {
  EXPECT_TRUE(audio.set_bus_volume(Bus::Music, 0.3f, 0.05f));
  EXPECT_TRUE(audio.set_master_volume(0.6f, 0.05f));
  // A refused volume leaves the bus at 1, as checked below.
  EXPECT_FALSE(audio.set_bus_volume(Bus::Ui, kNaN, 0.05f));
  render(256);
  audio.inspect_engine([](const AudioEngine& e) {
    // The stored volume takes the new value at once, while the gain that shapes the sound is still
    // on its way: one block is about 5 ms of the 50 ms fade.
    EXPECT_EQ(e.bus(BUS_MUSIC).volume, 0.3f);
    EXPECT_EQ(e.bus(BUS_UI).volume, 1.0f);
    EXPECT_EQ(e.master_volume().target, 0.6f);
    EXPECT_GT(e.bus(BUS_MUSIC).gain.remaining, 0.0f);
    EXPECT_GT(e.master_volume().remaining, 0.0f);
  });
  // The last argument wins over the fade: current is at the target after one block and no glide
  // remains.
  EXPECT_TRUE(audio.set_bus_volume(Bus::Sfx, 0.2f, 0.05f, true));
  EXPECT_TRUE(audio.set_master_volume(0.4f, 0.05f, true));
  render(256);
  audio.inspect_engine([](const AudioEngine& e) {
    EXPECT_EQ(e.bus(BUS_SFX).gain.current, 0.2f);
    EXPECT_EQ(e.bus(BUS_SFX).gain.remaining, 0.0f);
    EXPECT_EQ(e.master_volume().current, 0.4f);
    EXPECT_EQ(e.master_volume().remaining, 0.0f);
  });
}

TEST_F(AudioTest, BusFilterShapesTheBus) {
  std::vector<float> sine(kRate);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 8000.0f * i / kRate);
  library.insert("sine", make_sound(sine));
  audio.set_bus_filter(Bus::Sfx, FilterSpec{FilterType::LowPass, 500.0f, 0.707f, 0.0f});
  audio.play("sine", {});
  const Frames f = render(kRate / 2);
  float peak = 0.0f;
  // Measured only after a quarter of a second, once the filter has settled after the start. The
  // tone lies four octaves above the cutoff and must fall below one hundredth of its level.
  for (std::size_t k = kRate / 4; k < f.size(); ++k) peak = std::max(peak, std::fabs(f.left(k)));
  EXPECT_LT(peak, 0.5f * 0.01f);
}

TEST_F(AudioTest, VoiceFilterGlidesItsCutoff) {
  auto h = audio.play("tone", {});
  // A glide time of 0 puts the cutoff in place within the next block, which gives the second glide
  // a known start.
  h->glide_filter(FilterSpec{FilterType::LowPass, 1000.0f, 0.707f, 0.0f}, 0.0f);
  render(256);
  EXPECT_EQ(voice(h->id())->filters[0].freq, 1000.0f);
  h->glide_filter(FilterSpec{FilterType::LowPass, 3000.0f, 0.707f, 0.0f}, 0.1f);
  // 512 of the 4800 frames of the glide, so the cutoff must lie strictly between the two ends.
  render(512);
  const float mid = voice(h->id())->filters[0].freq;
  EXPECT_GT(mid, 1000.0f);
  EXPECT_LT(mid, 3000.0f);
  render(kRate / 5);
  // Compared exactly: a finished glide lands on its target and not merely near it.
  EXPECT_EQ(voice(h->id())->filters[0].freq, 3000.0f);
  h->set_filter(std::nullopt);
  render(256);
  EXPECT_FALSE(voice(h->id())->filter_type);
}

TEST_F(AudioTest, OcclusionMufflesAndLowersTheLevel) {
  struct Case {
    float amount, level;
  };
  // The level is 1 - 0.8 * amount: full occlusion leaves 0.2 and an amount of 0.2 leaves 0.84.
  for (const Case c : {Case{1.0f, 0.2f}, Case{0.2f, 0.84f}}) {
    PlayOptions o;
    o.occlusion = c.amount;
    auto h = audio.play("tone", o);
    // A constant passes the low-pass unchanged, so only the level remains.
    const Frames f = render(19 * BLOCK_FRAMES);
    EXPECT_NEAR(f.left(f.size() - 1), 0.5f * c.level, 1e-3f) << c.amount;
    // The first frame already has the final level, so a voice that starts occluded does not fade
    // into it.
    EXPECT_NEAR(f.left(0), 0.5f * c.level, 1e-3f) << c.amount;
    // The cutoff falls by a power of the amount: 20000 Hz at 0 and 20000 * 0.0225 = 450 Hz at 1.
    const float expected_cutoff = 20000.0f * std::pow(0.0225f, c.amount);
    EXPECT_NEAR(voice(h->id())->occlusion_filters[0].freq, expected_cutoff, 0.1f);
    // The tone lasts four seconds; without this stop it would add to the level measured in the
    // next case.
    h->stop();
    render(256);
  }
}

TEST_F(AudioTest, TremoloModulatesTheLevel) {
  PlayOptions o;
  o.tremolo = Tremolo{10.0f, 1.0f};
  audio.play("tone", o);
  const Frames f = render(kRate / 10);
  // One full cycle of 10 Hz: from full level down to silence and back.
  EXPECT_NEAR(f.left(0), 0.5f, 1e-6f);
  // At 10 Hz a cycle takes 4800 frames, so the lowest point is at 2400. With depth 1 it reaches
  // silence, and a quarter of the way, at 1200, half the level is left.
  EXPECT_NEAR(f.left(kRate / 20), 0.0f, 1e-4f);
  EXPECT_NEAR(f.left(kRate / 40), 0.25f, 1e-3f);
}

TEST_F(AudioTest, RoutingLeftOnlyMovesAHardRightSoundToTheLeftAtMinusThreeDecibels) {
  PlayOptions o;
  o.pan = 1.0f;
  // Linear panning keeps the right side at the full 0.5 and the left at 0, which makes the effect
  // of the routing easy to read.
  o.linear_pan = true;
  audio.play("tone", o);
  audio.set_routing(OutputRouting::LeftOnly);
  const Frames f = render(512);
  // Across the first block the right channel fades out and the mix fades in.
  EXPECT_NEAR(f.right(0), 0.5f * 255.0f / 256.0f, 1e-5f);
  EXPECT_NEAR(f.left(255), 0.5f * kHalfSqrt2, 1e-6f);
  EXPECT_NEAR(f.left(400), 0.5f * kHalfSqrt2, 1e-6f);
  EXPECT_EQ(f.right(400), 0.0f);
  audio.set_routing(OutputRouting::RightOnly);
  // The same mix of both sides, now on the right: 0.5 * 0.707 is about 0.354.
  const Frames g = render(512);
  EXPECT_EQ(g.left(400), 0.0f);
  EXPECT_NEAR(g.right(400), 0.5f * kHalfSqrt2, 1e-6f);
}

TEST_F(AudioTest, DefaultCompressorKeepsLoudOutputBelowOneButMasterVolumeComesAfter) {
  audio.set_compressor({});
  library.insert("loud", constant(1.0f, kRate));
  // Two voices at full level add up to 2.0, well above what the output may reach.
  for (int i = 0; i < 2; ++i) audio.play("loud", {});
  Frames f = render(kRate / 4);
  for (float x : f.data) EXPECT_LT(std::fabs(x), 1.0f);
  audio.set_master_volume(2.0f);
  f = render(kRate / 8);
  // The master volume acts after the compressor, so a factor of 2 lifts the held level above 1
  // again.
  EXPECT_GT(f.left(f.size() - 1), 1.0f);
}

// A sound holding samples that are not numbers or infinite (played here as
// samples, so that nothing on the way cleans them) must not leave the master
// chain broken: the output stays finite, and a loud mix afterwards is
// compressed as if the bad samples had been silence.
TEST_F(AudioTest, NonFiniteSamplesDoNotBreakTheMasterCompressor) {
  auto run = [&](float bad) {
    // A mixer of its own for each run: it starts from a fresh state and has the default
    // compressor, not the transparent one set by the fixture.
    Audio a = Audio::stepped(library, kRate);
    std::vector<float> samples(2000, 0.2f);
    samples[700] = bad;
    // The opposite sign covers negative infinity too.
    samples[1300] = -bad;
    a.play_samples(make_sound(samples), {});
    // Two floats per frame, so this is one second of stereo; the loud part below adds a quarter of
    // a second.
    std::vector<float> out(2 * kRate);
    a.advance_into(out);
    for (int i = 0; i < 2; ++i) a.play_samples(constant(1.0f, kRate), {});
    std::vector<float> loud(kRate / 2);
    a.advance_into(loud);
    out.insert(out.end(), loud.begin(), loud.end());
    return out;
  };
  // The reference has zeros in place of the bad samples and is otherwise the same.
  const std::vector<float> clean = run(0.0f);
  for (float bad : {kNaN, kInf}) {
    const std::vector<float> out = run(bad);
    ASSERT_EQ(out.size(), clean.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i;
      // The few frames around each bad sample differ; a second later the
      // compressor's state has forgotten them.
      if (i >= 2 * kRate) worst = std::max(worst, std::fabs(out[i] - clean[i]));
    }
    EXPECT_LT(worst, 1e-4f) << bad;
    EXPECT_LT(std::fabs(out.back()), 0.9f) << bad;  // compressed, not merely clipped
  }
}

// ----------------------------------------------------------- positional

TEST_F(AudioTest, PositionalVoiceIsPannedByItsDirection) {
  SpatialSettings s;
  s.mode = SpatialMode::Stereo;
  s.rear_lowpass = 0;
  audio.set_spatial(s);
  audio.set_listener(0.0f, 0.0f, 0.0f, -std::numbers::pi_v<float> / 2.0f);
  EXPECT_EQ(audio.spatial().mode, SpatialMode::Stereo);
  PlayOptions o;
  o.position = Vec3{1.0f, 0.0f, 0.0f};  // straight right with y down and this yaw
  auto h = audio.play("tone", o);
  const Frames f = render(1024);
  EXPECT_NEAR(f.right(800), 0.5f, 1e-4f);
  EXPECT_NEAR(f.left(800), 0.0f, 1e-4f);

  // Half a unit to the right, nearer than the spread distance, is panned
  // by half only.
  h->set_position(0.5f, 0.0f, 0.0f);
  // Only the last frame is checked, after a quarter of a second in which the voice can settle at
  // its new position.
  const Frames g = render(kRate / 4);
  EXPECT_NEAR(g.left(g.size() - 1), 0.5f * kC, 1e-4f);
  EXPECT_NEAR(g.right(g.size() - 1), 0.5f * kS, 1e-4f);

  // A change of mode reaches a following voice at the next block, without a
  // restart.
  s.mode = SpatialMode::Hrtf;
  audio.set_spatial(s);
  render(256);
  EXPECT_EQ(voice(h->id())->spatial.mode, SpatialMode::Hrtf);
  EXPECT_FALSE(h->finished());
}

// ----------------------------------------------------------- play rules

TEST_F(AudioTest, UnknownNameReturnsNothing) { EXPECT_FALSE(audio.play("no/such/sound", {})); }

TEST_F(AudioTest, CooldownRefusesRepeatsWithinItsWindow) {
  auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // The cooldown is measured on this clock, not on the audio clock. The lambda refers to t, so
  // changing t moves the time.
  audio.set_time_source([&] { return t; });
  PlayOptions o;
  o.bus = Bus::Ui;
  o.cooldown_ms = 40;
  struct Step {
    int at_ms;
    bool plays;
  };
  const auto start = t;
  // The window counts from the last sound that played. 84 ms is 39 ms after the play at 45 and is
  // refused; 85 ms is exactly 40 ms after it and is allowed. Refused attempts do not prolong the
  // wait.
  for (const Step s :
       {Step{0, true}, Step{10, false}, Step{39, false}, Step{45, true}, Step{84, false}, Step{85, true}}) {
    t = start + std::chrono::milliseconds(s.at_ms);
    EXPECT_EQ(audio.play("ui/move", o).has_value(), s.plays) << s.at_ms;
  }
  // A play without a cooldown still counts as the last play of the name.
  t = start + std::chrono::milliseconds(200);
  EXPECT_TRUE(audio.play("ui/move", {}));
  t = start + std::chrono::milliseconds(210);
  // Only 10 ms after the play at 200 ms. That play had no cooldown of its own, but it was noted as
  // the latest one.
  EXPECT_FALSE(audio.play("ui/move", o));
}

TEST_F(AudioTest, InstanceLimitCountsUnfinishedVoicesOfTheName) {
  PlayOptions o;
  o.max_instances = 1;
  auto first = audio.play("tone", o);
  ASSERT_TRUE(first);
  // Refused before anything was rendered: a voice counts from the moment it is requested.
  EXPECT_FALSE(audio.play("tone", o));
  EXPECT_TRUE(audio.play("short", o));  // another name is not limited
  render(256);
  EXPECT_FALSE(audio.play("tone", o));  // still sounding
  first->stop();
  // The stop reaches the mixer with this block; until then the old voice still takes up the one
  // place.
  render(256);
  ASSERT_TRUE(first->finished());
  EXPECT_TRUE(audio.play("tone", o));
}

TEST_F(AudioTest, JitterIsDrawnFromTheSeededGenerator) {
  audio.seed_rng(1234);
  PlayOptions o;
  o.pitch_jitter = 2.0f;
  o.volume_jitter = 0.5f;
  o.semitones = 1.0f;
  o.volume = 0.8f;
  std::mt19937_64 reference(1234);
  // Takes the top 53 bits and divides by 2^53, which gives a number from 0 up to but not including
  // 1.
  auto unit = [&] { return static_cast<double>(reference() >> 11) / 9007199254740992.0; };
  for (int i = 0; i < 3; ++i) {
    auto h = audio.play("tone", o);
    // The order of the draws matters: the first is for the pitch, the second for the volume. 2 *
    // unit() - 1 runs from -1 to 1, so the pitch lies between -1 and 3 semitones.
    const float semis = 1.0f + 2.0f * static_cast<float>(2.0 * unit() - 1.0);
    // The volume jitter is a share of the volume, so the result lies between 0.4 and 1.2.
    const float vol = 0.8f * (1.0f + 0.5f * static_cast<float>(2.0 * unit() - 1.0));
    render(256);
    const Voice* v = voice(h->id());
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->semitones, semis);
    EXPECT_FLOAT_EQ(v->volume.current, vol);
  }
  // The caller's generator can stand in for the built-in one.
  std::mt19937_64 shared(99), copy(99);
  audio.use_rng(&shared);
  auto h = audio.play("tone", o);
  render(256);
  // The play used two numbers, so the next one from shared must be the third of its untouched
  // copy. The comma operator throws the first two away.
  EXPECT_EQ(shared(), (copy(), copy(), copy()));
  // The generator is a local that Audio only points to, so it is taken out again before it goes
  // out of scope.
  audio.use_rng(nullptr);
}

TEST_F(AudioTest, IdsIncreaseFromOne) {
  auto a = audio.play("tone", {});
  auto b = audio.play_samples(constant(0.1f, 10), {});
  EXPECT_EQ(a->id(), 1u);
  // Named and unnamed sounds take their ids from the same counter.
  EXPECT_EQ(b->id(), 2u);
}

TEST_F(AudioTest, PlaySamplesPlaysAnUnnamedSoundResampled) {
  // What the built-in voice sends: 22050 Hz mono float on the voice bus.
  PlayOptions o;
  o.bus = Bus::Voice;
  auto h = audio.play_samples(constant(0.5f, 22050, 22050), o);
  ASSERT_TRUE(h);
  const Frames f = render(kRate + 512);
  EXPECT_NEAR(f.left(1000), 0.5f, 1e-6f);
  // One second at 22050 Hz becomes 48000 output frames. The ratio is not a whole number, so the
  // last frame may be off by two.
  EXPECT_NEAR(static_cast<double>(f.last_sound()), kRate - 1.0, 2.0);
  EXPECT_TRUE(h->finished());
  EXPECT_FALSE(audio.play_samples(nullptr, o));
}

TEST_F(AudioTest, PlaySamplesMayBeCalledFromAnotherThread) {
  std::vector<SoundHandle> spoken;
  std::thread speech([&] {
    PlayOptions o;
    o.bus = Bus::Voice;
    for (int i = 0; i < 50; ++i)
      if (auto h = audio.play_samples(constant(0.01f, 64, 22050), o)) spoken.push_back(*h);
  });
  std::vector<SoundHandle> played;
  for (int i = 0; i < 50; ++i) played.push_back(*audio.play("short", {}));
  // Joined before spoken is read, since the other thread fills that vector without a lock.
  speech.join();
  ASSERT_EQ(spoken.size(), 50u);
  std::set<std::uint64_t> ids;
  for (const auto* list : {&spoken, &played})
    for (const auto& h : *list) ids.insert(h.id());
  // A hundred different ids: two threads that play at the same time never receive the same one.
  EXPECT_EQ(ids.size(), 100u);
  render(512);
  for (const auto* list : {&spoken, &played})
    for (const auto& h : *list) EXPECT_TRUE(h.finished());
}

TEST_F(AudioTest, EvictionRemovesTheFirstNonLoopingVoice) {
  PlayOptions loop;
  loop.looping = true;
  std::vector<SoundHandle> handles;
  // Fills the mixer to its limit, with the fourth voice as the only one that does not loop and so
  // the only one that can be evicted.
  for (std::size_t i = 0; i < MAX_VOICES; ++i)
    handles.push_back(*audio.play("tone", i == 3 ? PlayOptions{} : loop));
  render(256);
  auto extra = audio.play("tone", loop);
  render(256);
  EXPECT_TRUE(handles[3].finished());
  audio.inspect_engine([&](const AudioEngine& e) {
    ASSERT_EQ(e.voices().size(), MAX_VOICES);
    // The gap is filled by the voice that was last in the list, and the new one goes to the end,
    // so the order of voices is not kept.
    EXPECT_EQ(e.voices()[3].id, handles.back().id());
    EXPECT_EQ(e.voices().back().id, extra->id());
  });
  // With every voice looping a new request is refused.
  auto refused = audio.play("tone", loop);
  // A handle is returned all the same, because the mixer decides only when it takes the command.
  // The refusal shows as finished after the next block.
  ASSERT_TRUE(refused);
  render(256);
  EXPECT_TRUE(refused->finished());
  EXPECT_FALSE(handles[0].finished());
}

TEST_F(AudioTest, GeneratedSourcesEndAfterTheirDuration) {
  PlayOptions o;
  o.duration = 1000.0f / kRate;
  auto tone = audio.play_tone(Waveform::Square, 100.0f, o);
  ASSERT_TRUE(tone);
  const Frames f = render(2048);
  // A period at 100 Hz is 480 frames, so frame 10 lies in the first, positive half of the wave.
  EXPECT_NEAR(f.left(10), 0.5f, 1e-6f);
  EXPECT_EQ(f.last_sound(), 999u);
  EXPECT_TRUE(tone->finished());
  auto noise = audio.play_noise(NoiseColour::Pink, o);
  const Frames g = render(2048);
  // Noise may happen to end on a zero sample, so the last sound is bounded and not fixed to frame
  // 999.
  EXPECT_LE(g.last_sound(), 999u);
  EXPECT_GT(g.last_sound(), 900u);
  for (float x : g.data) EXPECT_LT(std::fabs(x), 0.95f);
  EXPECT_TRUE(noise->finished());
}

// ----------------------------------------------------------- validation

TEST_F(AudioTest, InvalidPlayOptionsAreRefusedOnTheGameSide) {
  std::vector<std::pair<const char*, PlayOptions>> cases;
  // Each case starts from default options and spoils one field, so a refusal can be put down to
  // that field.
  auto add = [&](const char* label, auto change) {
    PlayOptions o;
    change(o);
    cases.emplace_back(label, o);
  };
  add("nan volume", [](PlayOptions& o) { o.volume = kNaN; });
  add("infinite speed", [](PlayOptions& o) { o.speed = kInf; });
  add("nan at", [](PlayOptions& o) { o.at = std::numeric_limits<double>::quiet_NaN(); });
  add("infinite delay", [](PlayOptions& o) { o.delay = -kInf; });
  add("nan pan", [](PlayOptions& o) { o.pan = kNaN; });
  add("nan position", [](PlayOptions& o) { o.position = Vec3{0.0f, kNaN, 0.0f}; });
  add("infinite filter", [](PlayOptions& o) {
    o.filter = FilterSpec{FilterType::LowPass, kInf, 1.0f, 0.0f};
  });
  add("bad filter type", [](PlayOptions& o) {
    o.filter = FilterSpec{static_cast<FilterType>(12), 100.0f, 1.0f, 0.0f};
  });
  add("nan tremolo", [](PlayOptions& o) { o.tremolo = Tremolo{kNaN, 0.5f}; });
  add("nan jitter", [](PlayOptions& o) { o.pitch_jitter = kNaN; });
  add("nan duration", [](PlayOptions& o) { o.duration = kNaN; });
  add("unknown bus", [](PlayOptions& o) { o.bus = static_cast<Bus>(MAX_BUSES); });
  for (const auto& [label, options] : cases) EXPECT_FALSE(audio.play("tone", options)) << label;
  // None of them reached the mixer.
  render(256);
  // Rendered first, because a request that had been sent would show up among the voices only after
  // a block.
  audio.inspect_engine([](const AudioEngine& e) { EXPECT_TRUE(e.voices().empty()); });
}

TEST_F(AudioTest, InvalidCommandsAreNotSent) {
  auto h = audio.play("tone", {});
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->set_volume(kNaN));
  // The fade time is checked as well as the value.
  EXPECT_FALSE(h->set_volume(1.0f, kInf));
  EXPECT_FALSE(h->set_pitch(kInf));
  EXPECT_FALSE(h->set_pan(kNaN));
  EXPECT_FALSE(h->set_position(kInf, 0.0f, 0.0f));
  EXPECT_FALSE(h->set_filter(FilterSpec{FilterType::Peak, 1000.0f, kNaN, 0.0f}));
  EXPECT_FALSE(h->stop(kNaN));
  EXPECT_FALSE(audio.set_bus_volume(Bus::Music, kInf));
  EXPECT_FALSE(audio.set_master_volume(kNaN));
  EXPECT_FALSE(audio.set_routing(static_cast<OutputRouting>(3)));
  EXPECT_FALSE(audio.set_listener(0.0f, 0.0f, kNaN, 0.0f));
  EXPECT_FALSE(audio.set_compressor({1.0f, kNaN, 0.003f, 0.125f, 12.0f, 12.0f}));
  EXPECT_FALSE(audio.set_spatial({1, kInf, 1.0f, 1.0f, true, SpatialMode::Stereo}));
  EXPECT_EQ(audio.spatial().rear_cutoff, 700.0f);  // the refused settings were not stored
  // A valid command still gets through after the refused ones, and the level of 0.5 * 0.5 shows
  // that none of them left a trace.
  EXPECT_TRUE(h->set_volume(0.5f));
  const Frames f = render(512);
  EXPECT_NEAR(f.left(300), 0.25f, 1e-6f);
  EXPECT_FALSE(h->finished());
}

TEST_F(AudioTest, EmptyHandleAndCommandsForEndedVoicesAreHarmless) {
  SoundHandle empty;
  // A handle that belongs to no voice counts as finished, so code waiting for the end of a sound
  // does not wait forever.
  EXPECT_TRUE(empty.finished());
  EXPECT_FALSE(empty.stop());
  auto h = audio.play("short", {});
  render(256);
  ASSERT_TRUE(h->finished());
  // True means that the command was sent, not that a voice was changed: the voice is gone and the
  // output stays silent.
  EXPECT_TRUE(h->set_volume(0.3f));
  EXPECT_TRUE(h->stop(0.1f));
  EXPECT_EQ(render(256).first_sound(), 256u);
}

// ----------------------------------------------------------- clock

TEST_F(AudioTest, AdvanceRendersWholeBlocksAsThePullsRequire) {
  EXPECT_EQ(audio.now(), 0.0);
  audio.advance(0.0166);  // 797 frames: four blocks rendered
  EXPECT_EQ(audio.clock().frames_rendered.load(), 1024u);
  // The two steps make about 1594 frames, and six blocks hold only 1536, so a seventh is needed.
  // What was left over from the first call is used up first.
  audio.advance(0.0166);  // 1594 frames in all: seven blocks
  EXPECT_EQ(audio.clock().frames_rendered.load(), 1792u);
  // Negative and NaN steps are ignored, so the clock never runs backwards.
  audio.advance(-1.0);
  audio.advance(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(audio.clock().frames_rendered.load(), 1792u);
  EXPECT_DOUBLE_EQ(audio.now(), 1792.0 / kRate);
}

TEST(AudioConstruction, EveryModeRunsWithoutADeviceAndIsMovable) {
  // No host audio layer is registered here, so mode 0 runs paced like mode 1.
  for (int mode : {0, 1, 2}) {
    Audio a = Audio::create(mode, 44100, std::nullopt, SoundLibrary{});
    EXPECT_EQ(a.mode(), mode);
    EXPECT_EQ(a.sample_rate(), 44100u);
    EXPECT_FALSE(a.device_name());
    EXPECT_TRUE(a.headless());
    EXPECT_EQ(a.is_stepped(), mode == 2);
    // From here on the moved object is used; the mode, the rate and the clock must have come
    // along.
    Audio moved = std::move(a);
    if (mode == 2) {
      moved.advance(1.0);
      // 44100 frames need 172.3 blocks, so 173 are rendered and the clock reads 173 * 256 = 44288
      // frames, slightly more than the second asked for.
      EXPECT_DOUBLE_EQ(moved.now(), 44288.0 / 44100.0);  // 173 blocks
    }
  }
  Audio fallback;
  EXPECT_EQ(fallback.sample_rate(), HEADLESS_RATE);
}

}  // namespace
}  // namespace orvex::audio
