#pragma once
// Work beside the main thread that screens start (decoding the boot list
// ahead of use): each job runs on a thread of its own, named for what it
// does. The App stops and joins every job when it shuts down, so no job
// outlives the program's subsystems unseen.
//
// The handle is used on the main thread only; jobs get a stop token and
// should return soon after it is set.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace orvex::screens {

class Background {
 public:
  // How long shutting down waits for jobs to return: a job blocked in a
  // system call (a decode reading a file that never ends) must not keep the
  // program from exiting.
  static constexpr std::chrono::milliseconds kShutdownWait{2000};

  Background();
  ~Background();
  Background(Background&&) noexcept = default;
  Background& operator=(Background&&) noexcept = default;

  // Runs `job` on a new thread named `name`. Throws std::system_error when
  // the system gives no thread, as std::thread does.
  void start(std::string name, std::function<void(std::stop_token)> job);

  // Jobs started and not yet returned.
  std::size_t running() const;

  // Sets every job's stop token and joins the jobs once they have all
  // returned, waiting at most `limit`; jobs still running then are left
  // behind with a warning. Later starts run as usual; shutting down again
  // waits for those.
  void shutdown(std::chrono::milliseconds limit = kShutdownWait);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace orvex::screens
