// Zumbel: a timed janken contest played by ear.

#include "engine/platform/sdl_app.h"
#include "game/zumbel.h"

int main() {
  auto app = orvex::app::run(zumbel::make_config(), zumbel::enter);
  return orvex::platform::run_app(std::move(app));
}
