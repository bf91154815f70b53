/*
 * Runs the game inside one SDL window: set-up first, then a loop that alternates frame ticks with
 * waiting for events until the app wants to quit. Events become calls on the App or its input
 * state. The window size lives in run_app and is passed on by reference, so touches are scaled by
 * the latest size. Each return from run_app saves the recording first.
 */
#include "engine/sdl/sdl_app.h"

#include <SDL.h>
#ifdef _WIN32
#include <SDL_syswm.h>
#endif

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "engine/core/log.h"
#include "engine/platform/environment.h"
#include "engine/platform/native_window.h"
#include "engine/sdl/sdl_input.h"

namespace orvex::sdl {
namespace {

// Undoes the video start-up on whichever return run_app takes. The published native handle is
// cleared before its window is destroyed, and the subsystem is quit last, and only if it was
// started.
struct SdlVideo {
  bool ok = false;
  SDL_Window* window = nullptr;
  ~SdlVideo() {
    platform::set_native_window(nullptr);
    if (window) SDL_DestroyWindow(window);
    if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
};

}  // namespace

void handle_event(app::App& app, const SDL_Event& event, float& width, float& height) {
  switch (event.type) {
    case SDL_QUIT:
      app.close_requested();
      return;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          app.close_requested();
          break;
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          width = static_cast<float>(event.window.data1);
          height = static_cast<float>(event.window.data2);
          app.window_resized(width, height);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          if (!app.context().focused) app.focus_changed(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          if (app.context().focused) app.focus_changed(false);
          break;
        default:
          break;
      }
      return;
    default:
      deliver_input_event(event, app.context().input, width, height);
      return;
  }
}

int run_app(std::unique_ptr<app::App> app) {
  using Clock = app::FramePacer::Clock;
  SdlVideo video;
  // Must come before the start-up, when SDL reads it. Otherwise SDL would catch SIGINT and SIGTERM
  // and turn them into SDL_QUIT events.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    ORVEX_ERROR(log::kApp, "window: {}", SDL_GetError());
    app->save_recording();
    return kExitStartFailed;
  }
  video.ok = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  ORVEX_DEBUG(log::kApp, "window: video driver {}", driver ? driver : "none");
  // Without a display SDL falls back to its offscreen driver, whose window
  // can never receive a key: that is no window for a player. Only an
  // explicit SDL_VIDEODRIVER choice keeps it.
  std::string_view name = driver ? driver : "";
  if ((name == "offscreen" || name == "dummy") && !platform::environment_variable("SDL_VIDEODRIVER")) {
    ORVEX_ERROR(log::kApp, "window: no display available");
    app->save_recording();
    return 0;
  }

  // Resume: create the one window (nothing is ever drawn into it).
  video.window = SDL_CreateWindow(app->window_title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  640, 400, SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS);
  if (!video.window) {
    ORVEX_ERROR(log::kApp, "window: {}", SDL_GetError());
    app->save_recording();
    return 0;
  }
  SDL_RaiseWindow(video.window);
#ifdef _WIN32
  // Screen-reader notifications are raised from the window itself.
  SDL_SysWMinfo wm_info;
  SDL_VERSION(&wm_info.version);
  if (SDL_GetWindowWMInfo(video.window, &wm_info) && wm_info.subsystem == SDL_SYSWM_WINDOWS) {
    platform::set_native_window(wm_info.info.win.window);
  }
#endif
  SDL_SetWindowInputFocus(video.window);
  int w = 0, h = 0;
  SDL_GetWindowSize(video.window, &w, &h);
  if (w <= 0 || h <= 0) {
    ORVEX_ERROR(log::kApp, "window: could not read the client area size");
    std::abort();
  }
  float width = static_cast<float>(w), height = static_cast<float>(h);
  install_sdl_gamepads(app->context().input);
  SDL_StartTextInput();
  app->window_created(Clock::now(), width, height);

  while (true) {
    // About to wait.
    if (app->quit_requested()) break;
    auto now = Clock::now();
    if (auto measured = app->pacer().poll(now)) {
      app->tick(app::duration_to_seconds(*measured));
      if (app->quit_requested()) break;
      // The tick took time, so the wait is reckoned from a fresh reading.
      now = Clock::now();
    }
    auto wake = app->pacer().next_wake(now);
    // Rounded up: 0.3 ms left gives a wait of 1 ms. Cut down to 0 it would only poll, and the loop
    // would spin until the deadline.
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
    SDL_Event event;
    int got =
        remaining > 0 ? SDL_WaitEventTimeout(&event, static_cast<int>(remaining)) : SDL_PollEvent(&event);
    // Empties the whole queue before the next pacer check, so a tick sees the input that arrived
    // ahead of it.
    while (got) {
      handle_event(*app, event, width, height);
      got = SDL_PollEvent(&event);
    }
  }

  app->save_recording();
  // Dropped by hand so that the App goes while the window and SDL's video are still up; `video` is
  // torn down only on return.
  app.reset();
  return 0;
}

}  // namespace orvex::sdl
