/*
 * Checks which lifecycle calls a screen stack makes, and in what order, for each kind of
 * transition, and how the state store keeps values by type. Probe screens append every call, and
 * their own destruction, to a log shared through the fixture. Each case builds a stack, forgets
 * the calls that took, applies one transition and compares the log, the size and the quit request.
 */
#include "engine/screens/screen_stack.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/screens/context.h"

namespace orvex::screens {
namespace {

using Log = std::vector<std::string>;

// Records every lifecycle call as "<name>.<call>".
class Probe : public Screen {
 public:
  // Without a function for on_update the probe stays where it is on each update.
  Probe(std::string name, Log* log, Transition (*on_update)() = nullptr)
      : name_(std::move(name)), log_(log), on_update_(on_update) {}
  ~Probe() override { log_->push_back(name_ + ".destroy"); }
  std::string name() const override { return name_; }
  void on_enter(Context&) override { log_->push_back(name_ + ".enter"); }
  void on_exit(Context&) override { log_->push_back(name_ + ".exit"); }
  void on_resume(Context&) override { log_->push_back(name_ + ".resume"); }
  void on_pause(Context&) override { log_->push_back(name_ + ".pause"); }
  Transition update(Context&) override {
    log_->push_back(name_ + ".update");
    return on_update_ ? on_update_() : stay();
  }
  Transition on_focus_lost(Context&) override {
    log_->push_back(name_ + ".focus_lost");
    return pop();
  }

 private:
  std::string name_;
  // Not owned. It has to outlive the probe, because the destructor writes to it as well.
  Log* log_;
  Transition (*on_update_)();
};

class StackTest : public ::testing::Test {
 public:
  // Builds a stack of n screens named s1..sn and forgets the set-up calls.
  void build(int n) {
    for (int i = 1; i <= n; ++i) stack.push(ctx, make("s" + std::to_string(i)));
    // Pushing logs enter and pause calls of its own, which would otherwise stand before the ones
    // under test.
    log.clear();
  }
  ScreenPtr make(std::string name) { return std::make_unique<Probe>(std::move(name), &log); }

  Log log;  // outlives the stack, whose screens write to it when destroyed
  Context ctx;
  ScreenStack stack;
};

TEST_F(StackTest, TransitionsCallTheLifecycleInOrder) {
  struct Case {
    const char* what;
    int depth;
    // A function rather than a ready transition, because a transition owns the screen it brings,
    // and that screen needs the fixture's log.
    std::function<Transition(StackTest&)> transition;
    Log expected;
    std::size_t size_after;
    bool quits;
  };
  // The popping cases differ in what the screens below see. Popping many uncovers them one at a
  // time, so s1 is resumed and then exits at once, and a count larger than the stack just empties
  // it. When a push follows, s2 exits without a resume, and s1 gets a pause although it was not
  // resumed. Emptying the stack asks to quit.
  std::vector<Case> cases = {
      {"stay", 1, [](StackTest&) { return stay(); }, {}, 1, false},
      {"push", 1, [](StackTest& t) { return push(t.make("n")); }, {"s1.pause", "n.enter"}, 2, false},
      {"pop of two", 2, [](StackTest&) { return pop(); }, {"s2.exit", "s2.destroy", "s1.resume"}, 1, false},
      {"pop of the only screen", 1, [](StackTest&) { return pop(); }, {"s1.exit", "s1.destroy"}, 0, true},
      {"replace on two: the bottom is paused again, never resumed",
       2,
       [](StackTest& t) { return replace(t.make("n")); },
       {"s2.exit", "s2.destroy", "s1.pause", "n.enter"},
       2,
       false},
      {"pop many 3 on two",
       2,
       [](StackTest&) { return pop_many(3); },
       {"s2.exit", "s2.destroy", "s1.resume", "s1.exit", "s1.destroy"},
       0,
       true},
      {"pop many 0", 2, [](StackTest&) { return pop_many(0); }, {}, 2, false},
      {"pop many then push",
       3,
       [](StackTest& t) { return pop_many_then_push(2, t.make("n")); },
       {"s3.exit", "s3.destroy", "s2.exit", "s2.destroy", "s1.pause", "n.enter"},
       2,
       false},
      {"reset on three: exits top first, no resume or pause",
       3,
       [](StackTest& t) { return reset_to(t.make("n")); },
       {"s3.exit", "s3.destroy", "s2.exit", "s2.destroy", "s1.exit", "s1.destroy", "n.enter"},
       1,
       false},
      {"quit", 2, [](StackTest&) { return quit(); }, {}, 2, true},
  };
  for (auto& c : cases) {
    // The context is shared by the cases, so a quit requested by an earlier one must not count for
    // the next.
    ctx.quit_requested = false;
    stack.clear();
    build(c.depth);
    stack.apply(ctx, c.transition(*this));
    EXPECT_EQ(log, c.expected) << c.what;
    EXPECT_EQ(stack.size(), c.size_after) << c.what;
    EXPECT_EQ(ctx.quit_requested, c.quits) << c.what;
    stack.clear();
    // Clearing the stack logs the destruction of the remaining screens, so the log is emptied
    // after it.
    log.clear();
  }
}

TEST_F(StackTest, TransitionsOnAnEmptyStackDoNothingButQuit) {
  stack.apply(ctx, pop());
  EXPECT_TRUE(ctx.quit_requested);
  ctx.quit_requested = false;
  stack.apply(ctx, pop_many(2));
  EXPECT_TRUE(ctx.quit_requested);
  ctx.quit_requested = false;
  // Replacing on an empty stack acts as a plain push: nothing to exit, nothing to pause and no
  // request to quit.
  stack.apply(ctx, replace(make("n")));
  EXPECT_EQ(log, (Log{"n.enter"}));
  EXPECT_FALSE(ctx.quit_requested);
}

TEST_F(StackTest, ClearDropsScreensWithoutExit) {
  build(2);
  stack.clear();
  // Screens go from the top down, and only their destructors are heard.
  EXPECT_EQ(log, (Log{"s2.destroy", "s1.destroy"}));
}

struct Record {
  int value = 0;
};

TEST(StateStore, OneValuePerTypeReplacingTheEarlierOne) {
  StateStore store;
  EXPECT_EQ(store.try_get<Record>(), nullptr);
  store.insert(Record{1});
  // get returns a reference into the store, so the change is kept: 1 + 1 is read back as 2.
  store.get<Record>().value += 1;
  EXPECT_EQ(store.get<Record>().value, 2);
  store.insert(Record{7});
  EXPECT_EQ(store.get<Record>().value, 7);
  store.insert(std::string("x"));
  EXPECT_EQ(store.get<std::string>(), "x");
}

TEST(StateStoreDeathTest, MissingTypeIsFatalWithItsFullName) {
  StateStore store;
  // The pattern is a regular expression, so the parentheses are escaped, with the backslashes
  // doubled for the string literal.
  EXPECT_DEATH(store.get<Record>(), "no state of type orvex::screens::\\(anonymous namespace\\)::Record");
}

}  // namespace
}  // namespace orvex::screens
