/*
 * Carries out the transitions that screens return, by moving owned screens on and off a vector
 * whose back is the active one. A visitor picks the branch for the transition's type and builds it
 * from push, pop and a quieter removal. Only pop resumes the screen it uncovers, so replacing
 * screens wakes nothing in between.
 */
#include "engine/screens/screen_stack.h"

#include "engine/core/log.h"
#include "engine/screens/context.h"

namespace orvex::screens {

void ScreenStack::push(Context& ctx, ScreenPtr screen) {
  if (!screen) return;
  if (!screens_.empty()) screens_.back()->on_pause(ctx);
  ORVEX_DEBUG(log::kApp, "screen: enter {}", screen->name());
  // Entered before it is stacked, so during on_enter top() still gives the screen just paused, or
  // null.
  screen->on_enter(ctx);
  screens_.push_back(std::move(screen));
}

void ScreenStack::pop(Context& ctx) {
  if (screens_.empty()) return;
  ScreenPtr top = std::move(screens_.back());
  screens_.pop_back();
  ORVEX_DEBUG(log::kApp, "screen: exit {}", top->name());
  top->on_exit(ctx);
  // Destroyed before the screen below resumes.
  top.reset();
  if (!screens_.empty()) screens_.back()->on_resume(ctx);
}

void ScreenStack::remove_top_quietly(Context& ctx) {
  if (screens_.empty()) return;
  ScreenPtr top = std::move(screens_.back());
  screens_.pop_back();
  top->on_exit(ctx);
}

void ScreenStack::apply(Context& ctx, Transition transition) {
  std::visit(
      [&](auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, transition::Push>) {
          push(ctx, std::move(t.screen));
        } else if constexpr (std::is_same_v<T, transition::Pop>) {
          pop(ctx);
        } else if constexpr (std::is_same_v<T, transition::Replace>) {
          remove_top_quietly(ctx);
          push(ctx, std::move(t.screen));
        } else if constexpr (std::is_same_v<T, transition::PopMany>) {
          for (std::size_t i = 0; i < t.count; ++i) pop(ctx);
        } else if constexpr (std::is_same_v<T, transition::PopManyThenPush>) {
          // With A, B, C stacked and a count of 2, C exits, then B, and the push pauses A. Counts
          // beyond the stack's size do nothing more.
          for (std::size_t i = 0; i < t.count; ++i) remove_top_quietly(ctx);
          push(ctx, std::move(t.screen));
        } else if constexpr (std::is_same_v<T, transition::ResetTo>) {
          while (!screens_.empty()) remove_top_quietly(ctx);
          push(ctx, std::move(t.screen));
        } else if constexpr (std::is_same_v<T, transition::Quit>) {
          ctx.quit_requested = true;
        }
      },
      transition);
  if (screens_.empty()) ctx.quit_requested = true;
}

}  // namespace orvex::screens
