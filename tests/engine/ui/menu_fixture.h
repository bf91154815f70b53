#pragma once
// A host screen that owns one menu, opens it on entering and records every
// event its update returns.

#include <utility>
#include <vector>

#include "engine/ui/menu.h"
#include "tests/engine/ui/ui_fixture.h"

namespace orvex::ui::test {

class MenuTest : public UiTest {
 protected:
  void start_menu(Menu menu, AssetOptions assets = {}) {
    menu_ = std::move(menu);
    host_setup_ = [this](HostScreen& host) {
      host.enter_hook = [this](Context& c) { menu_.open(c); };
      host.update_hook = [this](Context& c) {
        MenuEvent event = menu_.update(c);
        if (event) events_.push_back(std::move(event));
        return screens::stay();
      };
    };
    start(std::move(assets));
  }

  // The events since the last call, forgetting them.
  std::vector<MenuEvent> events() { return std::exchange(events_, {}); }

  // Presses a key that also types a text in the same frame (as a keyboard does).
  void key_with_text(Key key, std::string_view text) {
    h().app().key_down(key, false);
    h().app().text_input(text);
    tick();
    h().app().key_up(key);
    tick();
  }

  Menu menu_;
  std::vector<MenuEvent> events_;
};

inline std::vector<MenuEvent> just(MenuEvent event) { return {std::move(event)}; }

}  // namespace orvex::ui::test

namespace orvex::ui {
// Readable event names in failure messages.
inline void PrintTo(const MenuEvent& event, std::ostream* os) {
  *os << to_string(event.kind) << "(" << event.id << ")";
}
}  // namespace orvex::ui
