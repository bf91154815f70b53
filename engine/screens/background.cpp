#include "engine/screens/background.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/platform/thread_name.h"

namespace orvex::screens {

// Shared with the jobs' threads, so that a job left behind at shutdown still
// has somewhere to report its end.
struct Background::State {
  std::mutex mutex;
  std::condition_variable returned;
  std::size_t running = 0;
  std::stop_source stop;
  // Main thread only.
  std::vector<std::thread> threads;
};

Background::Background() : state_(std::make_shared<State>()) {}

Background::~Background() { shutdown(); }

void Background::start(std::string name, std::function<void(std::stop_token)> job) {
  if (!state_) state_ = std::make_shared<State>();  // moved from
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    ++s.running;
  }
  try {
    s.threads.emplace_back(
        [state = state_, stop = s.stop.get_token(), name = std::move(name), job = std::move(job)] {
          platform::set_current_thread_name(name);
          job(stop);
          std::lock_guard lock(state->mutex);
          --state->running;
          state->returned.notify_all();
        });
  } catch (...) {
    std::lock_guard lock(s.mutex);
    --s.running;
    throw;
  }
}

std::size_t Background::running() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

void Background::shutdown(std::chrono::milliseconds limit) {
  if (!state_) return;  // moved from
  State& s = *state_;
  if (s.threads.empty()) return;
  s.stop.request_stop();
  std::unique_lock lock(s.mutex);
  const bool all_returned = s.returned.wait_for(lock, limit, [&s] { return s.running == 0; });
  const std::size_t left = s.running;
  lock.unlock();
  if (all_returned) {
    for (std::thread& t : s.threads) t.join();
  } else {
    ORVEX_WARN(log::kApp, "background: {} job(s) did not stop in time; leaving them behind", left);
    for (std::thread& t : s.threads) t.detach();
  }
  s.threads.clear();
  // Jobs started after this shut-down get a fresh stop token.
  s.stop = std::stop_source();
}

}  // namespace orvex::screens
