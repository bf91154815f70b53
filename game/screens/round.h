#pragma once
// The round screen: where the game is played. Each throw starts a backing
// tune and the "janken" call together; when the call ends the computer's hand
// is heard and the player answers with the arrow key of the hand that beats
// it. Every sound of a throw is scheduled at an exact time on the audio clock
// and every phase change is looked at LOOK_AHEAD seconds before it is due, so
// throws chain without gaps at any frame rate. Answers are timed to the
// instant the key went down through the press lead.
//
// Main thread only, like every screen.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/input/input_state.h"
#include "engine/screens/context.h"
#include "engine/screens/screen.h"
#include "game/numbers.h"

namespace zumbel {

// Speeds are whole numbers in which NORMAL_SPEED is normal playback.
inline constexpr std::int32_t NORMAL_SPEED = 44100;
inline constexpr std::int32_t MIN_SPEED = 100;
inline constexpr std::int32_t MAX_SPEED = 200000;
// Phase changes are triggered this long before their target time.
inline constexpr double LOOK_AHEAD = 0.06;
// The early guard after the hand and the grace after its end, in seconds at
// the level's speed.
inline constexpr double ANSWER_MARGIN = 0.25;
// Random mode: a throw's speed is NORMAL_SPEED + a - b with a and b drawn
// from [0, RANDOM_SPREAD), but never below RANDOM_MIN_SPEED.
inline constexpr std::int32_t RANDOM_SPREAD = 40000;
inline constexpr std::int32_t RANDOM_MIN_SPEED = 20000;

// The playback rate of a speed: clamp(speed, MIN_SPEED, MAX_SPEED) / 44100.
double rate(std::int32_t speed);

// Bits of the keys read_presses reports.
inline constexpr std::uint32_t PRESS_LEFT = 1;
inline constexpr std::uint32_t PRESS_UP = 2;
inline constexpr std::uint32_t PRESS_RIGHT = 4;
inline constexpr std::uint32_t PRESS_DOWN = 8;
inline constexpr std::uint32_t PRESS_SPACE = 16;
inline constexpr std::uint32_t PRESS_ENTER = 32;
inline constexpr std::uint32_t PRESS_ESCAPE = 128;

struct Presses {
  std::uint32_t mask = 0;  // the keys that went down since the last reading
  double lead = 0.0;       // the largest press lead among them, seconds
};

// Edge-triggered reading of the arrows, Space, Enter and Escape. A key held
// since before the previous reading is not reported again; a key that is held
// but was not held then (pressed while nobody was reading) is reported once.
// `held_mask` is replaced by the keys held now.
Presses read_presses(std::uint32_t& held_mask, const orvex::input::InputState& input);
Presses read_presses(std::uint32_t& held_mask, orvex::screens::Context& ctx);

enum class Hand : std::uint8_t { Guu = 0, Choki = 1, Paa = 2 };

// "guu", "choki", "paa".
std::string_view hand_clip(Hand hand);
// "throw-guu", "throw-choki", "throw-paa".
std::string_view hand_message(Hand hand);
// Guu beats choki, choki beats paa, paa beats guu.
bool beats(Hand a, Hand b);

class RoundScreen final : public orvex::screens::Screen {
 public:
  // The opening sounds play; the first level starts at `start`.
  struct Opening {
    double start = 0.0;
  };
  // A level has started; items may be used until `end`.
  struct Items {
    double end = 0.0;
    std::optional<orvex::audio::SoundHandle> start2;
  };
  // A throw is under way; times on the audio clock.
  struct Throw {
    double started_at = 0.0;
    double hand_at = 0.0;
    double guard_end = 0.0;
    double hand_end = 0.0;
    double deadline = 0.0;
    double next_at = 0.0;
    Hand hand = Hand::Guu;
    bool announced = false;
    bool resolved = false;
  };
  // A bonus sound plays until `end`.
  struct Bonus {
    double end = 0.0;
  };
  // The game is over; its closing sounds play.
  struct Lost {
    ClipSequence sequence;
  };
  using Phase = std::variant<Opening, Items, Throw, Bonus, Lost>;

  explicit RoundScreen(bool random_mode);

  std::string name() const override { return "game"; }
  void on_enter(orvex::screens::Context& ctx) override;
  orvex::screens::Transition update(orvex::screens::Context& ctx) override;

  // Read access to the state, for the items logic and for tests.
  const Phase& phase() const { return phase_; }
  std::int32_t speed() const { return speed_; }
  std::int32_t level_speed() const { return level_speed_; }
  std::int32_t throw_speed() const { return throw_speed_; }
  std::uint32_t level() const { return level_; }
  std::uint32_t throws() const { return throws_; }
  std::uint32_t clears_since_bonus() const { return clears_since_bonus_; }
  std::uint32_t mega_pointer_levels() const { return mega_pointer_levels_; }
  bool random_mode() const { return random_mode_; }
  bool pointer_on() const { return pointer_on_; }
  bool gcp_on() const { return gcp_on_; }
  std::uint32_t held_mask() const { return held_mask_; }
  const std::vector<orvex::audio::SoundHandle>& throw_voices() const { return throw_voices_; }

 private:
  void start_level(orvex::screens::Context& ctx, double t);
  void start_throw(orvex::screens::Context& ctx, double t);
  void update_throw(orvex::screens::Context& ctx, double now);
  void use_items(orvex::screens::Context& ctx, double now);
  void win(orvex::screens::Context& ctx);
  void lose(orvex::screens::Context& ctx, std::string_view message);
  void clear_level(orvex::screens::Context& ctx, double t);
  void next_level(orvex::screens::Context& ctx, double t);
  void keep_voice(std::optional<orvex::audio::SoundHandle> handle);

  Phase phase_;
  std::vector<orvex::audio::SoundHandle> throw_voices_;
  std::uint32_t held_mask_ = 0;
  std::int32_t speed_ = NORMAL_SPEED;
  std::int32_t level_speed_ = NORMAL_SPEED;
  std::int32_t throw_speed_ = NORMAL_SPEED;
  std::uint32_t level_ = 1;
  std::uint32_t throws_ = 0;
  std::uint32_t clears_since_bonus_ = 0;
  std::uint32_t mega_pointer_levels_ = 0;
  bool random_mode_ = false;
  bool pointer_on_ = false;
  bool gcp_on_ = false;
};

}  // namespace zumbel
