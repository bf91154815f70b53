#pragma once
// Helpers shared by the game's screen tests, the whole-game play-throughs
// and the fault runs.

#include <chrono>
#include <thread>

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

}  // namespace game_support
