#pragma once
// Zumbel's configuration and its entry into the engine.

#include "engine/app/app.h"

namespace zumbel {

// The game's identifier, title and settings.
orvex::app::AppConfig make_config();

// Puts the game's records into the state store and returns the first screen.
orvex::screens::ScreenPtr enter(orvex::screens::Context& ctx);

}  // namespace zumbel
