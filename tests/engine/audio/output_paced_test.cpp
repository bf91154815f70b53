// The output without a device: the pacing rule and the thread that follows
// it. The thread is checked through conditions with generous bounds, never
// through how long something took.

#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/audio/commands.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/output/paced.h"
#include "tests/support/case_name.h"

namespace orvex::audio {
namespace {

struct DueCase {
  double elapsed;
  std::uint64_t chunks;
  std::uint32_t rate;
  std::uint64_t due;
};

void PrintTo(const DueCase& c, std::ostream* os) {
  *os << c.elapsed << " s after " << c.chunks << " chunks at " << c.rate << " Hz";
}

class PacedChunksDue : public ::testing::TestWithParam<DueCase> {};

TEST_P(PacedChunksDue, StaysFiftyMillisecondsAheadInWholeChunks) {
  const DueCase& c = GetParam();
  EXPECT_EQ(paced_chunks_due(c.elapsed, c.chunks, c.rate), c.due);
}

INSTANTIATE_TEST_SUITE_P(Table, PacedChunksDue,
                         ::testing::Values(
                             // 0.05 s at 48 kHz is 2400 frames: 9.375 chunks, so 10 are due at once.
                             DueCase{0.0, 0, 48000, 10},
                             // One second later: 1.05 s is 196.875 chunks.
                             DueCase{1.0, 10, 48000, 197},
                             // Exactly on a chunk boundary: 0.0032 + 0.05 s = 10 chunks at 48 kHz.
                             DueCase{0.0032, 0, 48000, 10},
                             // Never fewer than already pulled.
                             DueCase{0.0, 50, 48000, 50},
                             // 44.1 kHz: 0.05 s is 2205 frames, 8.6 chunks.
                             DueCase{0.0, 0, 44100, 9},
                             // Nonsense inputs leave the count alone.
                             DueCase{-1.0, 3, 48000, 3},
                             DueCase{std::numeric_limits<double>::quiet_NaN(), 3, 48000, 3},
                             DueCase{1.0, 3, 0, 3}),
                         testkit::CaseName{});

// Waits for `done` with a generous bound, so a slow machine does not fail
// the test and a broken thread does not hang it.
template <class F>
bool eventually(F done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(PacedThread, RendersAheadOfRealTimeAndStopsWhenDropped) {
  auto channel = std::make_shared<CommandChannel>();
  auto clock = std::make_shared<AudioClock>();
  AudioEngine engine(channel, clock, 48000);
  std::mutex mutex;

  // A short sound reports finished on its own, as it would with a device.
  auto sound = std::make_shared<Sound>();
  sound->channels = 1;
  sound->sample_rate = 48000;
  sound->samples.assign(4800, 0.1f);
  auto request = std::make_unique<PlayRequest>();
  request->id = 1;
  request->status = std::make_shared<VoiceStatus>();
  request->sound = sound;
  auto status = request->status;
  ASSERT_TRUE(channel->send(cmd::Play{std::move(request)}));

  const auto start = std::chrono::steady_clock::now();
  std::uint64_t chunks_at_drop = 0;
  {
    PacedThread paced(mutex, engine);
    // The look-ahead is pulled at once.
    ASSERT_TRUE(eventually([&] { return clock->frames_rendered.load() >= 2400; }));
    ASSERT_TRUE(eventually([&] { return status->finished.load(); }));
    // Never further ahead than the look-ahead and the chunk in progress:
    // the clock is read before the elapsed time, so this bound cannot fail
    // by slowness.
    const double audio_time = clock->seconds();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(audio_time, elapsed + PACED_LOOKAHEAD + 256.0 / 48000.0 + 1e-9);
    // It keeps going.
    const std::uint64_t seen = clock->frames_rendered.load();
    ASSERT_TRUE(eventually([&] { return clock->frames_rendered.load() > seen; }));
    chunks_at_drop = paced.chunks();
  }
  // Joined: the mixer is ours again and the clock matches what was pulled.
  const std::uint64_t frames = clock->frames_rendered.load();
  EXPECT_GE(frames / 256, chunks_at_drop);
  std::lock_guard lock(mutex);
  engine.render_block();
  EXPECT_EQ(clock->frames_rendered.load(), frames + 256);
}

}  // namespace
}  // namespace orvex::audio
