// Zumbel: a timed janken contest played by ear.

#include "engine/platform/console.h"
#include "engine/sdl/sdl_app.h"
#include "engine/sdl/sdl_audio.h"
#include "game/zumbel.h"

int main() {
  // Log lines reach the console the game was started from (Windows).
  orvex::platform::attach_parent_console();
  // The mixer reaches the sound card through SDL; without one it runs paced.
  orvex::sdl::install_sdl_audio();
  auto app = orvex::app::run(zumbel::make_config(), zumbel::enter);
  return orvex::sdl::run_app(std::move(app));
}
