/*
 * Stands in for a device when there is none: a background thread keeps discarding mixer output so
 * that the audio clock moves on. The paced factory wraps the mixer in an output whose thread
 * starts at once; the loop asks paced_chunks_due how far it should be, then renders the difference
 * one chunk at a time. The mixer is shared with with_engine callers, so every access goes through
 * the output's mutex.
 */
#include "engine/audio/output/paced.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "engine/core/log.h"
#include "engine/audio/denormals.h"
#include "engine/audio/output/device_hook.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/output/locked_output.h"
#include "engine/audio/output/output.h"

namespace orvex::audio {

// At 48000 Hz a chunk lasts 5.33 ms, so at elapsed 0 the target of 50 ms gives estimate 9, n
// starts at 8 and the loop stops at 10 (53.3 ms). A zero rate, or a negative or not-a-number time,
// asks for nothing new.
std::uint64_t paced_chunks_due(double elapsed, std::uint64_t chunks, std::uint32_t rate) {
  if (rate == 0 || !(elapsed >= 0.0)) return chunks;
  const double chunk_time = static_cast<double>(PACED_CHUNK_FRAMES) / static_cast<double>(rate);
  const double target = elapsed + PACED_LOOKAHEAD;
  // Counted the same way the loop tests it, so the two never disagree about
  // the last chunk.
  std::uint64_t n = chunks;
  const double estimate = std::floor(target / chunk_time);
  // Jumps close to the answer after a long stall instead of counting up to it. Starting one below
  // leaves the last steps to the loop, and the upper bound keeps the cast in range.
  if (estimate > static_cast<double>(n) + 1.0 && estimate < 9.0e18)
    n = static_cast<std::uint64_t>(estimate) - 1;
  while (static_cast<double>(n) * chunk_time < target) ++n;
  return n;
}

PacedThread::PacedThread(std::mutex& mutex, AudioEngine& engine) : mutex_(mutex), engine_(engine) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    ORVEX_ERROR(log::kAudio, "spawn paced audio thread");
    std::fputs("spawn paced audio thread\n", stderr);
    std::abort();
  }
}

// The caller must not hold the mutex here: the thread may be waiting for it, and the join would
// never return.
PacedThread::~PacedThread() {
  stop_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

void PacedThread::run() {
  if (const DeviceBackend* backend = device_backend(); backend && backend->name_current_thread)
    backend->name_current_thread(PACED_THREAD_NAME);
  std::uint32_t rate = 0;
  {
    std::lock_guard lock(mutex_);
    rate = engine_.sample_rate();
  }
  // This thread renders and nothing else: denormals are flushed for its life.
  const FlushDenormals flush;
  // Progress is measured from this one origin, so late wake-ups do not add up: the next round
  // renders what was missed.
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t chunks = 0;
  while (!stop_.load(std::memory_order_acquire)) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t due = paced_chunks_due(elapsed, chunks, rate);
    // The lock is released between chunks to let with_engine in, and the flag is tested again so
    // that a backlog cannot hold up the join.
    while (chunks < due && !stop_.load(std::memory_order_acquire)) {
      {
        std::lock_guard lock(mutex_);
        engine_.discard(PACED_CHUNK_FRAMES);
      }
      ++chunks;
      chunks_.store(chunks, std::memory_order_release);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {

// No device: the pacing thread renders and throws the output away.
class PacedOutput final : public LockedOutput {
 public:
  // The base is built first, so the mutex and the mixer exist before the thread uses them; the
  // engine must not be null.
  explicit PacedOutput(std::unique_ptr<AudioEngine> engine)
      : LockedOutput(std::move(engine)), thread_(std::make_unique<PacedThread>(mutex_, *engine_)) {}

  Kind kind() const override { return Kind::Paced; }

 private:
  std::unique_ptr<PacedThread> thread_;
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::paced(std::unique_ptr<AudioEngine> engine) {
  return std::make_unique<PacedOutput>(std::move(engine));
}

}  // namespace orvex::audio
