#pragma once
// The interface of every screen and the transitions a screen asks for.

#include <cstddef>
#include <memory>
#include <string>
#include <variant>

namespace orvex::screens {

struct Context;
class Screen;

using ScreenPtr = std::unique_ptr<Screen>;

namespace transition {
struct Stay {};
struct Push {
  ScreenPtr screen;
};
struct Pop {};
struct Replace {
  ScreenPtr screen;
};
struct PopMany {
  std::size_t count = 0;
};
struct PopManyThenPush {
  std::size_t count = 0;
  ScreenPtr screen;
};
struct ResetTo {
  ScreenPtr screen;
};
struct Quit {};
}  // namespace transition

// Returned by update and on_focus_lost; the variants keep this order.
using Transition =
    std::variant<transition::Stay, transition::Push, transition::Pop, transition::Replace,
                 transition::PopMany, transition::PopManyThenPush, transition::ResetTo, transition::Quit>;

// Every place the player can be in. Only the top screen of the stack gets
// update and focus notifications. All calls happen on the main thread.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual std::string name() const = 0;
  virtual void on_enter(Context& ctx) = 0;
  virtual void on_exit(Context&) {}
  virtual void on_resume(Context&) {}
  virtual void on_pause(Context&) {}
  virtual Transition update(Context& ctx) = 0;
  virtual Transition on_focus_lost(Context&) { return transition::Stay{}; }
};

// The helpers come after Screen so that their transitions, which own
// screens, are built where Screen is a complete type.
inline Transition stay() { return transition::Stay{}; }
inline Transition push(ScreenPtr s) { return transition::Push{std::move(s)}; }
inline Transition pop() { return transition::Pop{}; }
inline Transition replace(ScreenPtr s) { return transition::Replace{std::move(s)}; }
inline Transition pop_many(std::size_t n) { return transition::PopMany{n}; }
inline Transition pop_many_then_push(std::size_t n, ScreenPtr s) {
  return transition::PopManyThenPush{n, std::move(s)};
}
inline Transition reset_to(ScreenPtr s) { return transition::ResetTo{std::move(s)}; }
inline Transition quit() { return transition::Quit{}; }

inline bool is_stay(const Transition& t) { return std::holds_alternative<transition::Stay>(t); }

}  // namespace orvex::screens
