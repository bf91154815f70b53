#pragma once
// The first screen: loading music while a background thread decodes the
// game's sounds, then the spoken introduction (Enter alone skips it), then
// the main menu. Main thread only, except the preloading worker.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/screens/context.h"
#include "engine/screens/screen.h"
#include "game/sound_names.h"

namespace zumbel {

// The loading stage ends at the latest after this many seconds of frame
// time, even when the preloading worker has not finished (a decode that
// never returns must not keep the player at the loading music forever).
inline constexpr double PRELOAD_TIMEOUT = 30.0;

// What the preloading workers have done so far; shared with the workers,
// which may outlive the screen (the App joins them when it shuts down).
struct PreloadProgress {
  std::vector<std::string> names;         // the names handed to the worker
  std::atomic<std::size_t> processed{0};  // names asked for, loaded or failed
};

class BootScreen final : public orvex::screens::Screen {
 public:
  BootScreen() = default;

  std::string name() const override { return "boot"; }
  void on_enter(orvex::screens::Context& ctx) override;
  orvex::screens::Transition update(orvex::screens::Context& ctx) override;

  // Whether every preload name is settled: decoded, missing from the assets
  // (it can never load), or already asked for by the worker (a failed decode
  // is remembered by the sound library and never retried).
  bool preload_settled(const orvex::screens::Context& ctx) const;

  // Read access for tests.
  bool intro_started() const { return intro_started_; }
  const std::optional<orvex::audio::SoundHandle>& intro_voice() const { return intro_voice_; }
  double intro_end() const { return intro_end_; }
  const std::optional<orvex::audio::SoundHandle>& loading_music() const { return loading_music_; }
  // Null when nothing had to be loaded in the background.
  const std::shared_ptr<PreloadProgress>& preload() const { return preload_; }

 private:
  std::optional<orvex::audio::SoundHandle> intro_voice_;
  double intro_end_ = 0.0;
  std::optional<orvex::audio::SoundHandle> loading_music_;
  std::uint32_t held_keys_ = 0;
  bool intro_started_ = false;
  double loading_time_ = 0.0;
  std::shared_ptr<PreloadProgress> preload_;
};

}  // namespace zumbel
