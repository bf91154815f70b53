#pragma once
// SDL glue for the input state: SDL scancodes onto our key codes, SDL
// keyboard, text and finger events onto the input state's entry points, and
// SDL's game-controller layer as the gamepad service. Main thread only.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <SDL.h>

#include "engine/core/error.h"
#include "engine/input/gamepad.h"
#include "engine/input/input_state.h"
#include "engine/input/keys.h"

namespace orvex::sdl {

// The physical key of an SDL scancode (its raw value, so that any number is
// safe to ask about); nothing for scancodes with no W3C name or out of range.
std::optional<input::Key> key_from_scancode(int scancode);

// Delivers a key press or release, a text event or a finger event to the
// input state. Finger positions (0..1 in SDL) are scaled to the window size in
// pixels. Returns whether the event was one of those kinds.
bool deliver_input_event(const SDL_Event& event, input::InputState& input, float window_width,
                         float window_height);

// Starts SDL's game-controller subsystem. Pads are found and dropped as they
// are connected and disconnected. The error is SDL's message.
std::expected<std::unique_ptr<input::GamepadService>, Error> open_sdl_gamepads();

// open_sdl_gamepads installed into the input state, or the warning
// "input: gamepads unavailable: {error}" and play without gamepads.
void install_sdl_gamepads(input::InputState& input);

}  // namespace orvex::sdl
