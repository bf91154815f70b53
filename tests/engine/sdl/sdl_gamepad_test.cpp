// SDL's game-controller layer as the program opens it: face buttons are read
// by position (South confirms, East goes back on every pad), not by the
// labels printed on them, which swap A and B on Nintendo-style pads.

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/sdl/sdl_input.h"

namespace orvex {
namespace {

TEST(SdlGamepads, FaceButtonsFollowPositionsNotLabels) {
  // SDL's own default follows the labels; a value the environment sets wins.
  if (SDL_getenv("SDL_GAMECONTROLLER_USE_BUTTON_LABELS") != nullptr) GTEST_SKIP() << "set in the environment";
  SDL_ResetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS);
  ASSERT_TRUE(SDL_GetHintBoolean(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, SDL_TRUE));
  auto pads = sdl::open_sdl_gamepads();
  EXPECT_FALSE(SDL_GetHintBoolean(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, SDL_TRUE));
  if (pads) {
    pads->reset();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
}

}  // namespace
}  // namespace orvex
