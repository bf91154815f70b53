// Positional voices inside the mixer: the geometry and the stereo pan law,
// the state each mode gives a voice, switching modes while a voice plays,
// the binaural renderer taking over once its data is loaded, and the
// binaural mode starting that load.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "engine/audio/audio.h"
#include "engine/audio/commands.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/sound_library.h"
#include "tests/support/case_name.h"
#include "source_paths.h"

namespace orvex::audio {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

class Positional : public ::testing::Test {
 protected:
  explicit Positional(std::uint32_t rate = 48000) : engine(channel, clock, rate) {}

  void settings(SpatialMode mode, bool y_down = true, float yaw = -kPi / 2) {
    SpatialSettings s;
    s.mode = mode;
    s.y_down = y_down;
    ASSERT_TRUE(channel->send(cmd::SetSpatial{s}));
    ASSERT_TRUE(channel->send(cmd::SetListener{Listener{0.0f, 0.0f, 0.0f, yaw}}));
  }

  // A steady mono sound played at `at`; returns its id.
  std::uint64_t play(Vec3 at, std::optional<SpatialMode> mode = std::nullopt) {
    auto sound = std::make_shared<Sound>();
    sound->channels = 1;
    sound->sample_rate = engine.sample_rate();
    sound->samples.assign(engine.sample_rate(), 0.25f);
    auto r = std::make_unique<PlayRequest>();
    r->id = ++last_id;
    r->status = std::make_shared<VoiceStatus>();
    r->sound = sound;
    r->position = at;
    r->spatial_mode = mode;
    r->rear_lowpass = RearLowpass{false, 700.0f};
    EXPECT_TRUE(channel->send(cmd::Play{std::move(r)}));
    return last_id;
  }

  const Voice& voice(std::uint64_t id) {
    const Voice* v = engine.find_voice(id);
    EXPECT_NE(v, nullptr);
    return *v;
  }

  // Left and right energy of the sfx bus in the last block.
  std::pair<double, double> bus_energy() const {
    const BusState& b = engine.bus(BUS_SFX);
    double l = 0.0, r = 0.0;
    for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
      l += static_cast<double>(b.mix[2 * k]) * b.mix[2 * k];
      r += static_cast<double>(b.mix[2 * k + 1]) * b.mix[2 * k + 1];
    }
    return {l, r};
  }

  std::shared_ptr<CommandChannel> channel = std::make_shared<CommandChannel>();
  std::shared_ptr<AudioClock> clock = std::make_shared<AudioClock>();
  AudioEngine engine;
  std::uint64_t last_id = 0;
};

struct GeometryCase {
  const char* what;
  bool y_down;
  float yaw;
  Vec3 at;
  float pan;
  float behind;
};

class PositionalGeometry : public Positional, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(PositionalGeometry, PlacesTheSourceAroundTheListener) {
  const GeometryCase& c = GetParam();
  settings(SpatialMode::Stereo, c.y_down, c.yaw);
  const auto id = play(c.at);
  engine.render_block();
  engine.render_block();
  EXPECT_NEAR(voice(id).spatial.pan.current, c.pan, 1e-5f) << c.what;
  EXPECT_NEAR(voice(id).spatial.behind, c.behind, 1e-5f) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PositionalGeometry,
    ::testing::Values(GeometryCase{"y down: +x is right", true, -kPi / 2, {1, 0, 0}, 1.0f, 0.0f},
                      GeometryCase{"y down: −y is ahead", true, -kPi / 2, {0, -1, 0}, 0.0f, 0.0f},
                      GeometryCase{"y down: +y is behind", true, -kPi / 2, {0, 1, 0}, 0.0f, 1.0f},
                      GeometryCase{"y up: +x is right", false, kPi / 2, {1, 0, 0}, 1.0f, 0.0f},
                      GeometryCase{"y up: +y is ahead", false, kPi / 2, {0, 1, 0}, 0.0f, 0.0f},
                      GeometryCase{"y up: −y is behind", false, kPi / 2, {0, -1, 0}, 0.0f, 1.0f},
                      GeometryCase{
                          "half a unit right: half the pan", true, -kPi / 2, {0.5f, 0, 0}, 0.5f, 0.0f},
                      GeometryCase{"two units right: fully right", true, -kPi / 2, {2, 0, 0}, 1.0f, 0.0f},
                      GeometryCase{"at the listener: centred", true, -kPi / 2, {0, 0, 0}, 0.0f, 0.0f}),
    testkit::CaseName{});

TEST_F(Positional, StereoModeSplitsByTheEqualPowerLaw) {
  settings(SpatialMode::Stereo);
  play({0.5f, 0.0f, 0.0f});
  engine.render_block();
  engine.render_block();
  const auto [l, r] = bus_energy();
  // Pan +0.5: the angle is 3π/8, so right over left is tan²(3π/8) in energy.
  EXPECT_NEAR(r / l, std::pow(std::tan(3.0 * std::numbers::pi / 8.0), 2.0), 1e-3);
}

TEST_F(Positional, EachModeGivesTheVoiceItsOwnState) {
  settings(SpatialMode::Stereo);
  const auto stereo = play({1, 0, 0});
  const auto hrtf = play({1, 0, 0}, SpatialMode::Hrtf);
  // The binaural data is not loaded here: the head model stands in.
  const auto binaural = play({1, 0, 0}, SpatialMode::Binaural);
  engine.render_block();
  EXPECT_FALSE(voice(stereo).spatial.head);
  EXPECT_TRUE(voice(hrtf).spatial.head);
  EXPECT_TRUE(voice(binaural).spatial.head);
  EXPECT_FALSE(voice(binaural).spatial.effect);
}

TEST_F(Positional, TheHeadModelPutsARightSourceInTheRightEar) {
  settings(SpatialMode::Hrtf);
  play({1, 0, 0});
  engine.render_block();
  engine.render_block();
  const auto [l, r] = bus_energy();
  EXPECT_GT(r, 3.0 * l);
  EXPECT_GT(l, 0.0);
}

TEST_F(Positional, SwitchingTheModeChangesFollowingVoicesAtTheNextBlockWithoutARestart) {
  settings(SpatialMode::Hrtf);
  const auto follows = play({1, 0, 0});
  const auto own = play({1, 0, 0}, SpatialMode::Hrtf);
  engine.render_block();
  ASSERT_TRUE(voice(follows).spatial.head);
  const double position = voice(follows).sample_position();

  SpatialSettings s;
  s.mode = SpatialMode::Stereo;
  ASSERT_TRUE(channel->send(cmd::SetSpatial{s}));
  engine.render_block();
  const Voice& v = voice(follows);
  EXPECT_EQ(v.spatial.mode, SpatialMode::Stereo);
  EXPECT_FALSE(v.spatial.head);
  // The same voice carried on from where it was.
  EXPECT_DOUBLE_EQ(v.sample_position(), position + BLOCK_FRAMES);
  // A voice with a mode of its own keeps it.
  EXPECT_EQ(voice(own).spatial.mode, SpatialMode::Hrtf);
  EXPECT_TRUE(voice(own).spatial.head);

  // Back to the head model: the follower gets a new one, still playing on.
  s.mode = SpatialMode::Hrtf;
  ASSERT_TRUE(channel->send(cmd::SetSpatial{s}));
  engine.render_block();
  EXPECT_TRUE(voice(follows).spatial.head);
  EXPECT_DOUBLE_EQ(voice(follows).sample_position(), position + 2 * BLOCK_FRAMES);
}

// At 44.1 kHz with the toy head of the fixture folder as binaural data.
class PositionalToyHead : public Positional {
 protected:
  PositionalToyHead() : Positional(44100) {
    engine.binaural_system()->set_folder(std::filesystem::path(ORVEX_TEST_FIXTURES) / "hrtf");
  }
  bool wait_for_data() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!engine.binaural_system()->settled() && std::chrono::steady_clock::now() < limit) {
      engine.binaural_system()->poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return engine.binaural_system()->ready();
  }
};

TEST_F(PositionalToyHead, BinauralVoicesUseTheRendererOnceItIsLoaded) {
  settings(SpatialMode::Stereo);
  const auto early = play({1, 0, 0}, SpatialMode::Binaural);
  engine.render_block();
  EXPECT_TRUE(voice(early).spatial.head);  // asked for the data, got the head model
  ASSERT_TRUE(wait_for_data());

  const auto right = play({1, 0, 0}, SpatialMode::Binaural);
  engine.render_block();
  ASSERT_TRUE(voice(right).spatial.effect);

  // Only the binaural voice sounds on the right from here on.
  const std::uint64_t stop_id = early;
  ASSERT_TRUE(channel->send(cmd::Stop{stop_id, 0.0f}));
  for (int i = 0; i < 4; ++i) engine.render_block();
  const auto [l, r] = bus_energy();
  EXPECT_GT(r, 3.0 * l);
  const std::size_t pooled = engine.binaural_system()->pooled();
  EXPECT_EQ(pooled, spatial::EFFECT_POOL_SIZE - 1);

  // Its effect goes back to the pool when it ends.
  ASSERT_TRUE(channel->send(cmd::Stop{right, 0.0f}));
  engine.render_block();
  engine.render_block();
  EXPECT_EQ(engine.find_voice(right), nullptr);
  EXPECT_EQ(engine.binaural_system()->pooled(), pooled + 1);
}

TEST_F(PositionalToyHead, VoicesStartedBeforeTheDataArrivedMoveOverToItWhenItDoes) {
  settings(SpatialMode::Binaural);
  const auto early = play({1, 0, 0});
  const auto own_hrtf = play({1, 0, 0}, SpatialMode::Hrtf);
  engine.render_block();
  ASSERT_TRUE(voice(early).spatial.head);
  ASSERT_FALSE(voice(early).spatial.effect);
  ASSERT_TRUE(wait_for_data());

  engine.render_block();
  EXPECT_TRUE(voice(early).spatial.effect);
  EXPECT_FALSE(voice(early).spatial.head);
  // A voice that asked for the head model keeps it.
  EXPECT_TRUE(voice(own_hrtf).spatial.head);
  EXPECT_EQ(engine.binaural_system()->pooled(), spatial::EFFECT_POOL_SIZE - 1);
}

TEST_F(PositionalToyHead, TheModeBecomingBinauralStartsTheLoadBeforeAnyVoicePlays) {
  settings(SpatialMode::Stereo);
  engine.render_block();
  engine.binaural_system()->poll();
  EXPECT_FALSE(engine.binaural_system()->settled());  // nothing asked for it
  settings(SpatialMode::Binaural);
  engine.render_block();
  EXPECT_TRUE(wait_for_data());
}

TEST(AudioBinaural, SettingTheBinauralModeStartsLoadingOnTheGameSide) {
  Audio audio = Audio::stepped(SoundLibrary{}, 44100);
  audio.set_hrtf_folder(std::filesystem::path(ORVEX_TEST_FIXTURES) / "hrtf");
  SpatialSettings s;
  s.mode = SpatialMode::Stereo;
  ASSERT_TRUE(audio.set_spatial(s));
  s.mode = SpatialMode::Binaural;
  ASSERT_TRUE(audio.set_spatial(s));
  // No block is rendered and no frame collected: the load runs already.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!audio.binaural_available() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(audio.binaural_available());
}

}  // namespace
}  // namespace orvex::audio
