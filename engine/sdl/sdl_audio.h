#pragma once
// The output device through SDL2's audio layer. Installing it registers an
// `audio::DeviceBackend`, so that `Audio::create` with mode 0 opens SDL's
// default output device; without it mode 0 runs paced. Call once on the
// main thread before the audio start-up step.

namespace orvex::sdl {

void install_sdl_audio();

}  // namespace orvex::sdl
