#pragma once
// The output without a device: the thread "audio-paced" pulls the mixer's
// output at real-time speed, 50 ms ahead of the wall clock in 256-frame
// chunks, and throws it away, so that voices start, end and report
// completion as they would with a device.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace orvex::audio {

class AudioEngine;

inline constexpr double PACED_LOOKAHEAD = 0.05;  // seconds ahead of real time
inline constexpr std::uint32_t PACED_CHUNK_FRAMES = 256;
inline constexpr const char* PACED_THREAD_NAME = "audio-paced";

// The number of chunks that must have been pulled, `elapsed` seconds after
// the start, to be PACED_LOOKAHEAD ahead: the smallest n with
// n × 256 / rate ≥ elapsed + PACED_LOOKAHEAD, never less than `chunks`.
std::uint64_t paced_chunks_due(double elapsed, std::uint64_t chunks, std::uint32_t rate);

class PacedThread {
 public:
  // Starts the thread. `engine` and `mutex` must outlive this object; the
  // thread holds `mutex` for one chunk at a time. If the thread cannot be
  // spawned the program stops with "spawn paced audio thread".
  PacedThread(std::mutex& mutex, AudioEngine& engine);
  // Raises the stop flag and joins the thread.
  ~PacedThread();
  PacedThread(const PacedThread&) = delete;
  PacedThread& operator=(const PacedThread&) = delete;

  // Chunks pulled so far (diagnostics and tests).
  std::uint64_t chunks() const { return chunks_.load(std::memory_order_acquire); }

 private:
  void run();

  std::mutex& mutex_;
  AudioEngine& engine_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> chunks_{0};
  std::thread thread_;
};

}  // namespace orvex::audio
