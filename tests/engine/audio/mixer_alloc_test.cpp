// The render side's real-time rule: once warmed up, `render_block` neither
// allocates nor frees, while voices start, glide, stop and end and buses and
// the master change. Counted with a replaced global operator new/delete that
// counts only while a block renders on this thread.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/commands.h"
#include "engine/audio/output/device_hook.h"
#include "engine/audio/mixer/engine.h"
#include "source_paths.h"

namespace {
thread_local bool g_counting = false;
thread_local std::size_t g_allocations = 0;
thread_local std::size_t g_frees = 0;

void* counted_alloc(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  if (g_counting) ++g_frees;
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace orvex::audio {
namespace {

SoundPtr sound(std::size_t frames, std::uint64_t channels, std::uint32_t rate) {
  auto s = std::make_shared<Sound>();
  s->samples.assign(frames * channels, 0.25f);
  s->channels = channels;
  s->sample_rate = rate;
  return s;
}

class RenderAllocation : public ::testing::Test {
 protected:
  RenderAllocation() : engine(channel, clock, 48000) {}

  void render_counted() {
    g_counting = true;
    engine.render_block();
    g_counting = false;
  }

  // A play request as the front end builds it, on the game side.
  std::uint64_t play(SoundPtr s, int variant) {
    auto r = std::make_unique<PlayRequest>();
    r->id = next_id++;
    r->status = std::make_shared<VoiceStatus>();
    r->sound = std::move(s);
    r->bus = static_cast<BusIndex>(variant % 5);
    r->looping = variant % 7 == 0;
    r->fade_in = variant % 3 == 0 ? 0.05f : 0.0f;
    if (variant % 2 == 0) r->pan = -0.5f;
    if (variant % 4 == 1) r->filter = FilterSpec{FilterType::LowPass, 2000.0f, 0.7f, 0.0f};
    if (variant % 5 == 2) r->occlusion = 0.4f;
    if (variant % 6 == 3) r->tremolo = Tremolo{5.0f, 0.5f};
    if (variant % 8 == 5) r->position = Vec3{2.0f, -1.0f, 0.0f};
    if (variant % 9 == 4) r->rear_pitch_cents = -200.0f;
    r->speed = 0.8f + 0.05f * static_cast<float>(variant % 9);
    const std::uint64_t id = r->id;
    EXPECT_TRUE(channel->send(cmd::Play{std::move(r)}));
    return id;
  }

  std::shared_ptr<CommandChannel> channel = std::make_shared<CommandChannel>();
  std::shared_ptr<AudioClock> clock = std::make_shared<AudioClock>();
  AudioEngine engine;
  std::uint64_t next_id = 1;
};

TEST_F(RenderAllocation, SteadyStateRenderNeitherAllocatesNorFrees) {
  const SoundPtr mono = sound(20000, 1, 44100);
  const SoundPtr stereo = sound(30000, 2, 48000);
  std::vector<std::uint64_t> ids;

  auto game_frame = [&](int i) {
    // The game side frees what the mixer gave back, then sends commands.
    channel->collect();
    ids.push_back(play(i % 3 == 0 ? stereo : mono, i));
    if (ids.size() > 6) {
      const std::uint64_t id = ids[ids.size() - 6];
      channel->send(cmd::SetVolume{id, 0.3f, 0.1f});
      channel->send(cmd::SetPitch{id, 2.0f, 0.05f});
      channel->send(cmd::SetPan{id, 0.7f, 0.1f});
      channel->send(cmd::GlideFilter{id, FilterSpec{FilterType::HighPass, 300.0f, 0.7f, 0.0f}, 0.1f});
      channel->send(cmd::SetOcclusion{id, i % 2 ? 0.0f : 0.8f, 0.05f});
      channel->send(cmd::SetPosition{id, 1.0f, 1.0f, 0.0f});
      if (i % 3 == 0) channel->send(cmd::Stop{ids[ids.size() - 5], i % 2 ? 0.0f : 0.02f});
    }
    if (i % 10 == 0) {
      channel->send(cmd::Duck{BUS_MUSIC, 7, 0.5f, 0.1f});
      channel->send(cmd::SetBusFilter{BUS_SFX, FilterSpec{FilterType::Peak, 1000.0f, 1.0f, 3.0f}});
      channel->send(cmd::SetRouting{i % 20 == 0 ? OutputRouting::LeftOnly : OutputRouting::Both});
      channel->send(cmd::SetSpatial{SpatialSettings{1, 700.0f, 1.0f, 1.0f, true, SpatialMode::Stereo}});
    }
    if (i % 10 == 5) {
      channel->send(cmd::Unduck{BUS_MUSIC, 7, 0.1f});
      channel->send(cmd::SetMasterVolume{0.8f, 0.05f});
      channel->send(cmd::SetCompressor{CompressorSettings{}});
      channel->send(cmd::SetListener{Listener{0.0f, 0.0f, 0.0f, 1.0f}});
    }
    if (i % 50 == 49) channel->send(cmd::StopAll{std::nullopt, 0.01f});
  };

  // Warm-up: the command queue's blocks get allocated on the game side and
  // reused afterwards.
  for (int i = 0; i < 300; ++i) {
    game_frame(i);
    engine.render_block();
  }
  // The replaced operators are in effect: a counted allocation shows.
  g_allocations = g_frees = 0;
  g_counting = true;
  delete new int(1);
  g_counting = false;
  ASSERT_EQ(g_allocations, 1u);
  ASSERT_EQ(g_frees, 1u);

  g_allocations = g_frees = 0;
  std::size_t max_voices = 0;
  for (int i = 300; i < 1300; ++i) {
    game_frame(i);
    render_counted();
    render_counted();
    max_voices = std::max(max_voices, engine.voices().size());
  }
  EXPECT_EQ(g_allocations, 0u);
  EXPECT_EQ(g_frees, 0u);
  // The scenario really kept voices coming and going.
  EXPECT_GT(max_voices, 10u);
  EXPECT_GT(channel->collect() + ids.size(), 1000u);
}

// The whole device callback: the latency step on the 200th and 2000th
// call, the mixer and the conversion into the stream's format, with
// binaural voices moving, and a host that asks for more frames than it
// announced.
class CallbackAllocation : public RenderAllocation, public ::testing::WithParamInterface<SampleFormat> {};

TEST_P(CallbackAllocation, TheDeviceCallbackNeitherAllocatesNorFrees) {
  // The small head of the test fixtures, at its own rate.
  auto engine = std::make_unique<AudioEngine>(channel, clock, 44100);
  const auto binaural = engine->binaural_system();
  binaural->set_folder(std::filesystem::path(ORVEX_TEST_FIXTURES) / "hrtf");
  binaural->poll(true);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!binaural->settled() && std::chrono::steady_clock::now() < limit) {
    binaural->poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(binaural->ready());
  channel->send(cmd::SetSpatial{SpatialSettings{1, 700.0f, 1.0f, 1.0f, true, SpatialMode::Binaural}});
  DeviceRenderer renderer(std::move(engine), StreamConfig{2, GetParam(), 44100});
  constexpr std::size_t kAnnounced = 96;
  constexpr std::size_t kLarge = 1500;  // more than any scratch the renderer keeps by itself
  renderer.reserve(kAnnounced);
  std::vector<std::byte> out(sample_format_bytes(GetParam()) * 2 * kLarge);
  const SoundPtr mono = sound(20000, 1, 44100);
  std::vector<std::uint64_t> binaural_ids;

  auto game_frame = [&](int i) {
    channel->collect();
    if (i % 40 == 0) {
      // Four moving binaural voices at a time, replaced as they end.
      auto r = std::make_unique<PlayRequest>();
      r->id = next_id++;
      r->status = std::make_shared<VoiceStatus>();
      r->sound = mono;
      r->position = Vec3{1.0f, 2.0f, 0.0f};
      binaural_ids.push_back(r->id);
      channel->send(cmd::Play{std::move(r)});
      if (binaural_ids.size() > 4) channel->send(cmd::Stop{binaural_ids[binaural_ids.size() - 5], 0.01f});
    }
    for (std::uint64_t id : binaural_ids) {
      const float a = 0.01f * static_cast<float>(i + static_cast<int>(id));
      channel->send(cmd::SetPosition{id, 2.0f * std::cos(a), 2.0f * std::sin(a), 0.5f});
    }
    if (i % 15 == 0) play(mono, i);
  };
  auto callback = [&](int i) {
    // Every 250th call (the first after the warm-up) the host asks for far
    // more than it announced.
    const std::size_t frames =
        i % 250 == 249 ? kLarge : kAnnounced - 64 + static_cast<std::size_t>(i % 5) * 16;
    renderer.render(std::span(out).first(sample_format_bytes(GetParam()) * 2 * frames), std::nullopt);
  };

  // Warm-up on the game side's command queue.
  for (int i = 0; i < 150; ++i) {
    game_frame(i);
    callback(i);
  }
  g_allocations = g_frees = 0;
  for (int i = 150; i < 2100; ++i) {
    game_frame(i);
    g_counting = true;
    callback(i);
    g_counting = false;
  }
  EXPECT_EQ(renderer.calls(), 2100u);
  EXPECT_EQ(g_allocations, 0u);
  EXPECT_EQ(g_frees, 0u);
  std::size_t with_effect = 0;
  for (const Voice& v : renderer.engine().voices()) with_effect += v.spatial.effect ? 1 : 0;
  EXPECT_GE(with_effect, 3u);
}

INSTANTIATE_TEST_SUITE_P(Formats, CallbackAllocation, ::testing::Values(SampleFormat::F32, SampleFormat::S16),
                         [](const auto& info) { return std::string(sample_format_name(info.param)); });

TEST_F(RenderAllocation, EndedVoicesAreFreedOnTheGameSide) {
  std::weak_ptr<const Sound> watch;
  {
    SoundPtr s = sound(100, 1, 48000);
    watch = s;
    play(std::move(s), 1);
  }
  engine.render_block();
  ASSERT_TRUE(engine.voices().empty());
  // The render side let go of the voice, but the sound is still alive
  // until the game side collects it.
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(channel->collect(), 1u);
  EXPECT_TRUE(watch.expired());
}

// Binaural voices take effects from the pool and give them back as they
// start and end; with more voices than the pool holds, the rest get the head
// model. None of it allocates or frees on the render side.
TEST(BinauralRenderAllocation, TakingAndGivingBackEffectsNeitherAllocatesNorFrees) {
  auto channel = std::make_shared<CommandChannel>();
  auto clock = std::make_shared<AudioClock>();
  AudioEngine engine(channel, clock, 44100);
  engine.binaural_system()->set_folder(std::filesystem::path(ORVEX_TEST_FIXTURES) / "hrtf");
  channel->send(cmd::SetSpatial{SpatialSettings{0, 700.0f, 1.0f, 1.0f, true, SpatialMode::Stereo}});
  engine.render_block();
  // The mode becoming binaural asks for the data.
  channel->send(cmd::SetSpatial{SpatialSettings{0, 700.0f, 1.0f, 1.0f, true, SpatialMode::Binaural}});
  engine.render_block();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!engine.binaural_system()->settled() && std::chrono::steady_clock::now() < limit) {
    engine.binaural_system()->poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(engine.binaural_system()->ready());

  const SoundPtr mono = sound(60 * BLOCK_FRAMES, 1, 44100);
  std::uint64_t next_id = 1;
  std::size_t most_effects = 0;
  std::size_t least_pooled = spatial::EFFECT_POOL_SIZE;
  auto frame = [&](int i) {
    channel->collect();
    // Two voices start every block, each lasting about 60 blocks: about 120
    // play at once, more than the pool holds.
    for (int k = 0; k < 2; ++k) {
      auto r = std::make_unique<PlayRequest>();
      r->id = next_id++;
      r->status = std::make_shared<VoiceStatus>();
      r->sound = mono;
      r->position =
          Vec3{std::cos(0.1f * static_cast<float>(i + k)), std::sin(0.1f * static_cast<float>(i)), 0.0f};
      channel->send(cmd::Play{std::move(r)});
    }
    channel->send(cmd::SetListener{Listener{0.0f, 0.0f, 0.0f, 0.01f * static_cast<float>(i)}});
  };
  for (int i = 0; i < 200; ++i) {
    frame(i);
    engine.render_block();
  }
  g_allocations = g_frees = 0;
  for (int i = 200; i < 700; ++i) {
    frame(i);
    g_counting = true;
    engine.render_block();
    g_counting = false;
    std::size_t effects = 0;
    for (const auto& v : engine.voices()) effects += v.spatial.effect ? 1 : 0;
    most_effects = std::max(most_effects, effects);
    least_pooled = std::min(least_pooled, engine.binaural_system()->pooled());
  }
  EXPECT_EQ(g_allocations, 0u);
  EXPECT_EQ(g_frees, 0u);
  // The pool really ran dry and effects really went round.
  EXPECT_EQ(least_pooled, 0u);
  EXPECT_EQ(most_effects, spatial::EFFECT_POOL_SIZE);
}

}  // namespace
}  // namespace orvex::audio
