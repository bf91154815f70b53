// The yardstick for the game's first sound: a program that does nothing but
// initialise SDL's audio, open the default device the way the game asks for
// it (float stereo, 48 kHz, 256-frame buffer) and play a tone at once.
// bench/game_figures.py times both from the same launch point.
//
// With "window" after the play time it is also the yardstick for the idle
// game: it opens a window and the game controller subsystem as the game does
// and waits for events in 60 Hz frames (SDL_WaitEventTimeout up to each
// frame's deadline, then the pending events), doing nothing else, while the
// tone plays. Its CPU is what any game of this design costs at rest on the
// same machine and drivers.

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace {

void SDLCALL tone(void* user, Uint8* stream, int len) {
  auto* phase = static_cast<double*>(user);
  auto* out = reinterpret_cast<float*>(stream);
  const int frames = len / static_cast<int>(2 * sizeof(float));
  for (int i = 0; i < frames; ++i) {
    const auto s = static_cast<float>(0.25 * std::sin(*phase));
    out[2 * i] = s;
    out[2 * i + 1] = s;
    *phase += 2.0 * M_PI * 440.0 / 48000.0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Plays for this many milliseconds (the benchmark stops it sooner).
  const int play_ms = argc > 1 ? SDL_atoi(argv[1]) : 2000;
  const bool window = argc > 2 && std::strcmp(argv[2], "window") == 0;
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    SDL_Log("SDL_Init: %s", SDL_GetError());
    return 1;
  }
  double phase = 0.0;
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 256;
  want.callback = tone;
  want.userdata = &phase;
  SDL_AudioSpec got{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (device == 0) {
    SDL_Log("SDL_OpenAudioDevice: %s", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_PauseAudioDevice(device, 0);
  if (!window) {
    SDL_Delay(static_cast<Uint32>(play_ms));
  } else {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) {
      SDL_Log("SDL_InitSubSystem: %s", SDL_GetError());
      SDL_Quit();
      return 1;
    }
    SDL_Window* shown = SDL_CreateWindow("tone", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 400,
                                         SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS);
    if (!shown) {
      SDL_Log("SDL_CreateWindow: %s", SDL_GetError());
      SDL_Quit();
      return 1;
    }
    using Clock = std::chrono::steady_clock;
    const auto frame = std::chrono::nanoseconds(1'000'000'000 / 60);
    const auto end = Clock::now() + std::chrono::milliseconds(play_ms);
    auto deadline = Clock::now() + frame;
    while (Clock::now() < end) {
      const auto now = Clock::now();
      if (now >= deadline) deadline += frame * (1 + (now - deadline) / frame);
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      SDL_Event event;
      int got = wait > 0 ? SDL_WaitEventTimeout(&event, static_cast<int>(wait)) : SDL_PollEvent(&event);
      while (got) got = SDL_PollEvent(&event);
    }
    SDL_DestroyWindow(shown);
  }
  SDL_CloseAudioDevice(device);
  SDL_Quit();
  return 0;
}
