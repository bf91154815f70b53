// Background jobs: they run beside the caller, see their stop token set when
// the owner shuts down, are joined then, and a job that does not return in
// time is left behind with a warning instead of holding the exit.

#include "engine/screens/background.h"

#include <atomic>
#include <chrono>
#include <latch>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace orvex::screens {
namespace {

using namespace std::chrono_literals;

TEST(Background, ShutdownStopsAndJoinsEveryJob) {
  Background background;
  std::atomic<int> returned{0};
  std::latch started(3);
  for (int i = 0; i < 3; ++i) {
    background.start("job", [&](std::stop_token stop) {
      started.count_down();
      while (!stop.stop_requested()) std::this_thread::yield();
      returned.fetch_add(1);
    });
  }
  started.wait();
  EXPECT_EQ(background.running(), 3u);
  testkit::LogCapture logs;
  background.shutdown();
  // Joined: every job has returned by the time shutdown does.
  EXPECT_EQ(returned.load(), 3);
  EXPECT_EQ(background.running(), 0u);
  EXPECT_TRUE(logs.warnings().empty());
}

TEST(Background, AJobThatFinishesByItselfNeedsNoStop) {
  std::atomic<bool> stop_seen{true};
  std::atomic<bool> ran{false};
  {
    Background background;
    std::latch done(1);
    background.start("job", [&](std::stop_token stop) {
      ran = true;
      stop_seen = stop.stop_requested();
      done.count_down();
    });
    done.wait();
  }  // the destructor joins
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(stop_seen.load());
}

TEST(Background, AJobThatDoesNotReturnInTimeIsLeftBehind) {
  Background background;
  std::latch release(1);
  std::latch started(1);
  std::atomic<bool> returned{false};
  background.start("stuck", [&](std::stop_token) {
    started.count_down();
    release.wait();  // blocked as a read of a file that never ends would be
    returned = true;
  });
  started.wait();
  testkit::LogCapture logs;
  background.shutdown(10ms);
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(logs.warnings(),
            std::vector<std::string>{"background: 1 job(s) did not stop in time; leaving them behind"});
  release.count_down();
  // The job left behind still ends by itself.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (background.running() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(background.running(), 0u);
  EXPECT_TRUE(returned.load());
}

TEST(Background, JobsStartedAfterAShutdownRunWithAFreshStopToken) {
  Background background;
  background.start("first", [](std::stop_token) {});
  background.shutdown();
  std::atomic<bool> stopped_at_start{true};
  std::latch done(1);
  background.start("second", [&](std::stop_token stop) {
    stopped_at_start = stop.stop_requested();
    done.count_down();
  });
  done.wait();
  background.shutdown();
  EXPECT_FALSE(stopped_at_start.load());
}

TEST(Background, AMovedHandleKeepsItsJobs) {
  Background first;
  std::latch go(1);
  std::atomic<bool> returned{false};
  first.start("job", [&](std::stop_token) {
    go.wait();
    returned = true;
  });
  Background second = std::move(first);
  EXPECT_EQ(second.running(), 1u);
  go.count_down();
  second.shutdown();
  EXPECT_TRUE(returned.load());
}

}  // namespace
}  // namespace orvex::screens
