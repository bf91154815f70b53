#include "game/screens/boot.h"

#include <system_error>
#include <thread>

#include "engine/app/log.h"
#include "engine/platform/thread_name.h"
#include "game/screens/main_menu.h"
#include "game/screens/round.h"

namespace zumbel {
namespace {

using orvex::audio::PlayOptions;
using orvex::screens::Context;

PlayOptions on_bus(std::string_view bus) {
  PlayOptions options;
  options.bus = std::string(bus);
  return options;
}

// Decodes each name through the sound library, then ends. The library copy
// and the progress record are shared, so the worker never touches anything
// the screen owns.
void run_preload(orvex::audio::SoundLibrary library, std::shared_ptr<PreloadProgress> progress) {
  orvex::platform::set_current_thread_name("preload");
  for (const std::string& name : progress->names) {
    (void)library.get(name);
    progress->processed.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace

void BootScreen::on_enter(Context& ctx) {
  PlayOptions music = on_bus("music");
  music.looping = true;
  loading_music_ = ctx.audio.play("loadbgm", music);

  auto& library = ctx.audio.library();
  std::vector<std::string> pending;
  for (std::string_view name : PRELOAD_NAMES) {
    if (!library.is_loaded(name)) pending.emplace_back(name);
  }
  if (!pending.empty()) {
    preload_ = std::make_shared<PreloadProgress>();
    preload_->names = std::move(pending);
    // The worker ("preload") is not joined: it only holds shared records and
    // ends by itself after the last name.
    try {
      std::thread(run_preload, library, preload_).detach();
    } catch (const std::system_error& e) {
      // Without the worker every sound decodes on its first use instead.
      ORVEX_WARN(orvex::log::kApp, "boot: cannot start the preload thread: {}", e.what());
      preload_->processed.store(preload_->names.size(), std::memory_order_release);
    }
  }

  ctx.speech.speak(ctx.messages.tr("boot-title"), true);
}

bool BootScreen::preload_settled(const Context& ctx) const {
  if (preload_ && preload_->processed.load(std::memory_order_acquire) >= preload_->names.size()) return true;
  const auto& library = ctx.audio.library();
  for (std::string_view name : PRELOAD_NAMES) {
    // A name with no file behind it can never load; waiting for it would
    // hold the loading music forever.
    if (!library.is_loaded(name) && library.contains(name)) return false;
  }
  return true;
}

orvex::screens::Transition BootScreen::update(Context& ctx) {
  if (!intro_started_) {
    // Keys read while loading are dropped, so that only a press made during
    // the introduction can skip it.
    (void)read_presses(held_keys_, ctx);
    if (!preload_settled(ctx)) {
      loading_time_ += static_cast<double>(ctx.dt);
      if (loading_time_ < PRELOAD_TIMEOUT) return orvex::screens::stay();
      ORVEX_WARN(orvex::log::kApp, "boot: sounds still loading after {} s; going on", PRELOAD_TIMEOUT);
    }
    intro_started_ = true;
    if (loading_music_) loading_music_->stop(0.0f);
    ctx.audio.play("in", on_bus("sfx"));
    intro_voice_ = ctx.audio.play("intoro", on_bus("voice"));
    if (!intro_voice_) return orvex::screens::replace(std::make_unique<MainMenuScreen>());
    intro_end_ = ctx.audio.now() + static_cast<double>(ctx.audio.library().duration("intoro"));
    ctx.speech.speak(ctx.messages.tr("boot-skip"), false);
    return orvex::screens::stay();
  }

  const Presses presses = read_presses(held_keys_, ctx);
  if (presses.mask == PRESS_ENTER) {
    intro_voice_->stop(0.0f);
    return orvex::screens::replace(std::make_unique<MainMenuScreen>());
  }
  if (ctx.audio.now() >= intro_end_) return orvex::screens::replace(std::make_unique<MainMenuScreen>());
  return orvex::screens::stay();
}

}  // namespace zumbel
