// The yardstick for the game's first sound: a program that does nothing but
// initialise SDL's audio, open the default device the way the game asks for
// it (float stereo, 48 kHz, 256-frame buffer) and play a tone at once.
// bench/game_figures.py times both from the same launch point.

#include <SDL.h>

#include <cmath>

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
  SDL_Delay(static_cast<Uint32>(play_ms));
  SDL_CloseAudioDevice(device);
  SDL_Quit();
  return 0;
}
