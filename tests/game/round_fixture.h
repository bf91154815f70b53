#pragma once
// A whole game in the headless harness: an assets folder of silent WAV clips
// of known lengths, a message file that echoes the arguments, a holder screen
// that starts the round screen, a controllable clock for key press instants,
// and a bot that answers each throw at a chosen moment.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/mixer/engine.h"
#include "engine/audio/mixer/voice.h"
#include "game/save/save.h"
#include "game/screens/round.h"
#include "game/zumbel.h"
#include "tests/game/game_support.h"
#include "tests/support/harness.h"
#include "tests/support/heard_voices.h"
#include "tests/support/test_sounds.h"

namespace round_test {

using game_support::key_of;
using game_support::losing_key;
using game_support::winning_key;
using orvex::input::Key;
using zumbel::Hand;
using zumbel::RoundScreen;

inline constexpr int kWavRate = 48000;

// Clip lengths of the test assets, in seconds.
inline constexpr double kStart = 0.5;
inline constexpr double kStart2 = 0.4;
inline constexpr double kJanken = 0.6;
inline constexpr double kHand = 0.3;
inline constexpr double kBgm = 1.5;
inline constexpr double kLooz = 0.5;
inline constexpr double kFinal = 0.4;
inline constexpr double kDigit = 0.2;
inline constexpr double kShort = 0.1;
inline constexpr double kBonus = 0.1;

inline void write_wav(const std::filesystem::path& path, double seconds) {
  orvex::testkit::write_wav(path, seconds, kWavRate);
}

// Messages that say their id and their arguments, so tests see both.
inline const std::string kMessages = std::string(R"(level-start = level-start {$level} {$score}
level-clear = level-clear {$level} {$score} {$points}
game-over = game-over {$level} {$score}
bonus-new = bonus-new {$total}
)") + std::string(game_support::kItemMessages);

// The assets folder, made once per test program.
inline const std::filesystem::path& assets_folder() {
  static orvex::testkit::TempDir dir;
  static bool made = false;
  if (!made) {
    made = true;
    const auto sounds = dir.path() / "sounds";
    const std::map<std::string, double> clips = {
        {"in", kShort},  {"go", kShort},   {"start", kStart}, {"start2", kStart2}, {"janken", kJanken},
        {"guu", kHand},  {"choki", kHand}, {"paa", kHand},    {"looz", kLooz},     {"final", kFinal},
        {"aa2", kShort}, {"aa3", kShort},  {"aa4", kShort},   {"a1", kShort},      {"a2", kShort},
        {"a3", kShort},  {"a4", kShort},   {"a5", kShort},
    };
    for (const auto& [name, length] : clips) write_wav(sounds / (name + ".wav"), length);
    for (int i = 1; i <= 700; ++i) write_wav(sounds / ("b" + std::to_string(i) + ".wav"), kBonus);
    for (int i = 1; i <= 5; ++i) write_wav(sounds / ("bgm" + std::to_string(i) + ".wav"), kBgm);
    for (const char* n : game_support::kNumberClips) write_wav(sounds / (std::string(n) + ".wav"), kDigit);
    write_wav(sounds / "100000000.wav", kDigit);
    std::filesystem::create_directories(dir.path() / "locales");
    std::ofstream(dir.path() / "locales" / "en.ftl") << kMessages;
  }
  return dir.path();
}

struct GameOptions {
  std::uint64_t seed = 7;
  bool random_mode = false;
  bool announce = true;
  // Written as save.json before start-up when given.
  std::optional<std::string> save_file;
};

// When a voice started, as the mixer scheduled it.
struct StartedVoice {
  std::string name;
  std::uint64_t start_frame = 0;
  float speed = 1.0f;
};

class Game {
 public:
  explicit Game(GameOptions options = {}) {
    data_ = std::make_unique<orvex::testkit::TempDir>();
    if (options.save_file) std::ofstream(data_->path() / "save.json") << *options.save_file;
    orvex::testkit::HarnessOptions h;
    h.assets = assets_folder();
    h.seed = options.seed;
    h.data_dir = data_->path();
    h.env = {{"ORVEX_LANG", "en"}};
    const bool random_mode = options.random_mode;
    harness_ = std::make_unique<orvex::testkit::Harness>(
        zumbel::make_config(),
        [random_mode](orvex::screens::Context& ctx) -> orvex::screens::ScreenPtr {
          zumbel::save::create_session(ctx);
          return std::make_unique<orvex::testkit::Holder>([random_mode](orvex::screens::Context& c) {
            // A game starts as the main menu starts one.
            zumbel::save::session(c).score = 0;
            return std::make_unique<RoundScreen>(random_mode);
          });
        },
        h);
    ctx().settings.set("announce-throws", options.announce);
    ctx().input.set_clock([this] { return key_clock_ ? *key_clock_ : input_now_; });
    tick();  // the holder pushes the round
  }

  orvex::testkit::Harness& harness() { return *harness_; }
  orvex::screens::Context& ctx() { return harness_->ctx(); }
  zumbel::save::Session& session() { return zumbel::save::session(ctx()); }
  double now() { return ctx().audio.now(); }
  const std::filesystem::path& data_dir() const { return data_->path(); }

  RoundScreen* round() { return dynamic_cast<RoundScreen*>(harness_->app().stack().top()); }
  const RoundScreen::Throw* current_throw() {
    auto* r = round();
    return r ? std::get_if<RoundScreen::Throw>(&r->phase()) : nullptr;
  }
  bool in_phase_lost() {
    auto* r = round();
    return r && std::holds_alternative<RoundScreen::Lost>(r->phase());
  }

  void tick(double dt) {
    input_now_ +=
        std::chrono::duration_cast<orvex::input::Clock::duration>(std::chrono::duration<double>(dt));
    harness_->tick(static_cast<float>(dt));
    record_voices();
  }
  void tick() { tick(dt_); }
  void set_dt(double dt) { dt_ = dt; }
  double dt() const { return dt_; }

  // Key down `lead` seconds before the start of the next frame.
  void key_down(Key key, double lead = 0.0) {
    const auto frame_start = input_now_ + std::chrono::duration_cast<orvex::input::Clock::duration>(
                                              std::chrono::duration<double>(dt_));
    key_clock_ = frame_start - std::chrono::duration_cast<orvex::input::Clock::duration>(
                                   std::chrono::duration<double>(lead));
    harness_->app().key_down(key, false);
    key_clock_.reset();
  }
  void key_up(Key key) { harness_->app().key_up(key); }
  // Down for one frame, then up.
  void press(Key key, double lead = 0.0) {
    key_down(key, lead);
    tick();
    key_up(key);
  }

  // Ticks until pred holds; false when it did not within the bound.
  template <typename Pred>
  bool until(Pred pred, double max_seconds = 120.0) {
    for (double t = 0.0; t < max_seconds; t += dt_) {
      if (pred()) return true;
      if (!round() && !pred()) return false;
      tick();
    }
    return pred();
  }

  // Waits for a throw whose hand is due, then the frame in which the clock
  // reads at least `at(throw)`.
  template <typename At>
  const RoundScreen::Throw* wait_in_throw(At at) {
    const RoundScreen::Throw* th = nullptr;
    bool ok = until([&] {
      th = current_throw();
      return th && !th->resolved && now() >= at(*th);
    });
    return ok ? th : nullptr;
  }

  // Answers the current throw with the winning key once its early guard has
  // passed.
  void win_throw() {
    const auto* th = wait_in_throw([](const RoundScreen::Throw& t) { return t.guard_end; });
    ASSERT_NE(th, nullptr);
    press(winning_key(th->hand));
  }

  // Wins every throw until the level counter reads `level` (or the game
  // ends).
  void play_to_level(std::uint32_t level) {
    while (round() && round()->level() < level) {
      if (current_throw() && !current_throw()->resolved) {
        win_throw();
      } else {
        tick();
      }
    }
  }

  std::vector<std::string> spoken() { return harness_->spoken(); }
  void clear_spoken() { harness_->clear_spoken(); }

  // Every voice the round screen has started so far, in order of start.
  const std::vector<StartedVoice>& started() const { return started_.all(); }
  std::vector<StartedVoice> started_named(const std::string& name) const { return started_.named(name); }

  nlohmann::json stored_save() {
    std::ifstream in(data_->path() / "save.json");
    if (!in) return nullptr;
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    return doc.is_object() && doc.contains("save") ? doc["save"] : nlohmann::json();
  }

 private:
  void record_voices() {
    auto* r = round();
    if (!r) return;
    std::vector<orvex::audio::SoundHandle> handles = r->throw_voices();
    if (auto* items = std::get_if<RoundScreen::Items>(&r->phase()); items && items->start2) {
      handles.push_back(*items->start2);
    }
    if (auto* lost = std::get_if<RoundScreen::Lost>(&r->phase())) {
      for (const auto& h : lost->sequence.voices()) handles.push_back(h);
    }
    ctx().audio.inspect_engine([&](const orvex::audio::AudioEngine& engine) {
      for (const auto& h : handles) {
        if (seen_.contains(h.id())) continue;
        if (const auto* v = engine.find_voice(h.id())) {
          seen_[h.id()] = true;
          started_.add({h.name(), v->start_frame, v->speed});
        }
      }
    });
  }

  std::unique_ptr<orvex::testkit::TempDir> data_;
  std::unique_ptr<orvex::testkit::Harness> harness_;
  orvex::input::Instant input_now_{};
  std::optional<orvex::input::Instant> key_clock_;
  double dt_ = 1.0 / 60.0;
  std::map<std::uint64_t, bool> seen_;
  orvex::testkit::HeardLog<StartedVoice> started_;
};

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace round_test
