#include "engine/app/frame_pacer.h"

#include <gtest/gtest.h>

namespace orvex::app {
namespace {

using namespace std::chrono_literals;
using Instant = FramePacer::Instant;

TEST(FramePacer, IntervalIsRoundedToTheNanosecond) {
  EXPECT_EQ(FramePacer(60).interval(), 16666667ns);
  EXPECT_EQ(FramePacer(30).interval(), 33333333ns);
  EXPECT_EQ(FramePacer(1000).interval(), 1000000ns);
}

TEST(FramePacer, NoStepBeforeTheWindowExists) {
  FramePacer pacer(60);
  Instant t0{};
  EXPECT_FALSE(pacer.poll(t0 + 1s));
  EXPECT_FALSE(pacer.last().has_value());
}

TEST(FramePacer, CadenceRules) {
  const auto iv = FramePacer(60).interval();
  struct Case {
    const char* what;
    std::chrono::nanoseconds late;  // how late the first step runs
    std::chrono::nanoseconds expected_dt;
    std::chrono::nanoseconds expected_next;  // next deadline, from the start
  } cases[] = {
      // On time: the next deadline is two intervals from the start.
      {"on time", 0ns, iv, 2 * iv},
      // 10 ms late keeps the cadence: old deadline plus one interval.
      {"10 ms late", 10ms, iv + 10ms, 2 * iv},
      // More than one interval late restarts from now.
      {"two intervals late", 2 * iv, 3 * iv, 3 * iv + iv},
      // Exactly one interval late is not "more than one": the cadence holds.
      {"one interval late", iv, 2 * iv, 2 * iv},
  };
  for (const auto& c : cases) {
    FramePacer pacer(60);
    Instant start{};
    start += 5s;
    pacer.start(start);
    EXPECT_FALSE(pacer.poll(start + iv - 1ns)) << c.what;
    auto dt = pacer.poll(start + iv + c.late);
    ASSERT_TRUE(dt) << c.what;
    EXPECT_EQ(*dt, c.expected_dt) << c.what;  // measured from window creation
    EXPECT_EQ(pacer.next_wake(start + iv + c.late), start + c.expected_next) << c.what;
  }
}

TEST(FramePacer, StartKeepsAnEarlierCadence) {
  FramePacer pacer(60);
  Instant t{};
  pacer.start(t);
  pacer.start(t + 1s);
  EXPECT_EQ(*pacer.last(), t);
}

TEST(FramePacer, SecondsConversion) {
  EXPECT_FLOAT_EQ(duration_to_seconds(16666667ns), 0.016666667f);
  EXPECT_FLOAT_EQ(duration_to_seconds(2s + 500ms), 2.5f);
  EXPECT_FLOAT_EQ(duration_to_seconds(0ns), 0.0f);
}

}  // namespace
}  // namespace orvex::app
