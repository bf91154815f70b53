#pragma once
// The platform's event loop around an App: one SDL window that only takes
// focus and input, events forwarded as they arrive, frame steps at the
// pacer's rate, and sleeps until the next event or deadline in between.

#include <memory>

#include <SDL.h>

#include "engine/app/app.h"

namespace orvex::sdl {

// The exit code of a run whose window system did not start.
inline constexpr int kExitStartFailed = 1;

// One SDL event to the App: quit and close requests, resizes, focus changes
// (each told once: SDL may repeat one), and keys, text and fingers for the
// input state. `width` and `height` are the window's size, which finger
// positions are scaled by; a resize updates them.
void handle_event(app::App& app, const SDL_Event& event, float& width, float& height);

// Runs until the player quits, then saves the recording and drops the App.
// Returns the process exit code: 0 after a normal run, also when there is no
// display or no window could be made (the player's system has none to give);
// kExitStartFailed when SDL's video could not start at all.
int run_app(std::unique_ptr<app::App> app);

}  // namespace orvex::sdl
