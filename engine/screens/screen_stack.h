#pragma once

#include <cstddef>
#include <vector>

#include "engine/screens/screen.h"

namespace orvex::screens {

// The active screens, top last. Applying a transition calls the lifecycle
// operations of the screens concerned, in a fixed order.
class ScreenStack {
 public:
  void push(Context& ctx, ScreenPtr screen);
  void pop(Context& ctx);
  // Applies the transition; afterwards an empty stack sets quit_requested.
  void apply(Context& ctx, Transition transition);

  bool empty() const { return screens_.empty(); }
  std::size_t size() const { return screens_.size(); }
  Screen* top() { return screens_.empty() ? nullptr : screens_.back().get(); }
  Screen* at(std::size_t index) { return screens_.at(index).get(); }

  // Drops every screen without calling on_exit (program end).
  void clear() {
    while (!screens_.empty()) screens_.pop_back();  // top first
  }

 private:
  // Takes the top screen off with on_exit, but no log line and no on_resume.
  void remove_top_quietly(Context& ctx);

  std::vector<ScreenPtr> screens_;
};

}  // namespace orvex::screens
