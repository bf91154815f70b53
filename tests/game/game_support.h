#pragma once
// Helpers shared by the game's screen tests, the whole-game play-throughs
// and the fault runs.

#include <array>
#include <chrono>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "engine/input/keys.h"
#include "game/screens/boot.h"
#include "game/screens/round.h"

namespace game_support {

using orvex::input::Key;
using zumbel::Hand;

// The arrow keys of the three hands, as a player presses them: the key that
// shows a hand, and the keys that beat or lose to the computer's hand.
inline Key key_of(Hand hand) {
  switch (hand) {
    case Hand::Guu:
      return Key::ArrowLeft;
    case Hand::Choki:
      return Key::ArrowDown;
    case Hand::Paa:
      return Key::ArrowRight;
  }
  return Key::ArrowLeft;
}

inline Key winning_key(Hand computer) {
  switch (computer) {
    case Hand::Guu:
      return Key::ArrowRight;  // paa
    case Hand::Choki:
      return Key::ArrowLeft;  // guu
    case Hand::Paa:
      return Key::ArrowDown;  // choki
  }
  return Key::ArrowLeft;
}

inline Key losing_key(Hand computer) {
  switch (computer) {
    case Hand::Guu:
      return Key::ArrowDown;
    case Hand::Choki:
      return Key::ArrowRight;
    case Hand::Paa:
      return Key::ArrowLeft;
  }
  return Key::ArrowLeft;
}

// The clips a number below 100000 is spoken with.
inline constexpr std::array<const char*, 22> kNumberClips = {
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",   "9",    "10",
    "20", "30", "40", "50", "60", "70", "80", "90", "100", "1000", "10000"};

// The messages of the items a round spends, echoing ids and arguments.
inline constexpr std::string_view kItemMessages = R"(item-used = item-used {$item} {$left}
item-speed-down = speed-down
item-gcp = gcp
item-pointer = pointer
item-mega-pointer = mega-pointer
item-mega-speed = mega-speed
)";

// Waits in real time, bounded and without frame steps, for the boot
// screen's preloading workers to take every name. True at once without a
// boot screen or with nothing to load; false when `limit` passed first.
inline bool wait_for_preload(const zumbel::BootScreen* boot, std::chrono::seconds limit) {
  if (!boot || !boot->preload()) return true;
  const auto& progress = boot->preload();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (progress->processed.load() < progress->names.size()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// From the game's entry to the main menu taking input: the boot screen's
// preload, frames until the menu is on top (at most `frames`), then
// `entrance_key`, which ends the menu's entrance.
template <typename Rig>
void boot_to_menu(Rig& rig, Key entrance_key, int frames) {
  ASSERT_TRUE(rig.wait_for_preload());
  ASSERT_TRUE(rig.until([&] { return rig.top_name() == "menu"; }, frames));
  rig.press(entrance_key);
}

}  // namespace game_support
