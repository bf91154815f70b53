#include "game/screens/boot.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <stop_token>
#include <system_error>
#include <thread>

#include "engine/core/log.h"
#include "engine/platform/thread_name.h"
#include "game/screens/main_menu.h"
#include "game/screens/round.h"

namespace zumbel {
namespace {

using orvex::audio::PlayOptions;
using orvex::screens::Context;

PlayOptions on_bus(orvex::audio::Bus bus) {
  PlayOptions options;
  options.bus = bus;
  return options;
}

// What the preloading workers share: the library copy, the progress record
// and the next name to hand out. A worker never touches anything the screen
// owns.
struct PreloadQueue {
  orvex::audio::SoundLibrary library;
  std::shared_ptr<PreloadProgress> progress;
  std::atomic<std::size_t> next{0};  // index of the next name to take
};

// Takes the next name nobody has taken yet and decodes it through the sound
// library, until none is left: each name is decoded once, and the decoding
// spreads over as many cores as there are workers.
// A worker stops taking names once the App shuts down.
void run_preload(const std::shared_ptr<PreloadQueue>& queue, const std::stop_token& stop) {
  PreloadProgress& progress = *queue->progress;
  const std::size_t count = progress.names.size();
  for (std::size_t i = queue->next.fetch_add(1, std::memory_order_relaxed);
       i < count && !stop.stop_requested(); i = queue->next.fetch_add(1, std::memory_order_relaxed)) {
    (void)queue->library.get(progress.names[i]);
    progress.processed.fetch_add(1, std::memory_order_release);
  }
}

// The workers' thread name, as system tools show it.
constexpr const char* kPreloadThread = "preload";

// One worker per core, and never more workers than names.
std::size_t preload_workers(std::size_t names) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(cores, names);
}

}  // namespace

void BootScreen::on_enter(Context& ctx) {
  PlayOptions music = on_bus(orvex::audio::Bus::Music);
  music.looping = true;
  loading_music_ = ctx.audio.play("loadbgm", music);

  auto& library = ctx.audio.library();
  std::vector<std::string> pending;
  for (std::string_view name : assets::kPreloadNames) {
    if (!library.is_loaded(name)) pending.emplace_back(name);
  }
  if (!pending.empty()) {
    preload_ = std::make_shared<PreloadProgress>();
    preload_->names = std::move(pending);
    // The workers ("preload") run as the App's background jobs: they only
    // hold shared records, end by themselves after the last name, and are
    // joined when the App shuts down.
    auto queue = std::make_shared<PreloadQueue>();
    queue->library = library;
    queue->progress = preload_;
    const std::size_t wanted = preload_workers(preload_->names.size());
    std::size_t started = 0;
    try {
      for (; started < wanted; ++started) {
        ctx.background.start(kPreloadThread, [queue](std::stop_token stop) { run_preload(queue, stop); });
      }
    } catch (const std::system_error& e) {
      ORVEX_WARN(orvex::log::kApp, "boot: cannot start a preload thread: {}", e.what());
      // Without any worker every sound decodes on its first use instead;
      // the workers that did start share out the whole list.
      if (started == 0) preload_->processed.store(preload_->names.size(), std::memory_order_release);
    }
  }

  ctx.speech.speak(ctx.messages.tr("boot-title"), true);
}

bool BootScreen::preload_settled(const Context& ctx) const {
  if (preload_ && preload_->processed.load(std::memory_order_acquire) >= preload_->names.size()) return true;
  const auto& library = ctx.audio.library();
  for (std::string_view name : assets::kPreloadNames) {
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
    ctx.audio.play("in", on_bus(orvex::audio::Bus::Sfx));
    intro_voice_ = ctx.audio.play("intoro", on_bus(orvex::audio::Bus::Voice));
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
