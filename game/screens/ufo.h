#pragma once
// The UFO bonus stage: the player steers a UFO left and right in the stereo
// field and drops it; a random draw (independent of where it fell) awards
// two, one or no bonus sounds, and the stage's price is taken at the end.
// Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/audio/audio.h"
#include "engine/screens/context.h"
#include "engine/screens/screen.h"
#include "game/numbers.h"

namespace zumbel {

// The price of a play when the shop hands over nothing else.
inline constexpr std::int32_t UFO_PRICE = 7;
// The UFO moves within ±UFO_LIMIT at UFO_STEER_SPEED units a second.
inline constexpr float UFO_LIMIT = 3000.0f;
inline constexpr float UFO_STEER_SPEED = 2000.0f;
// The music plays at −10 dB.
inline constexpr float UFO_MUSIC_VOLUME = 0.3162f;
// The fade of each pan change while steering.
inline constexpr float UFO_PAN_FADE = 0.01f;

// The stereo pan of a position: (1 − 10^(−|position| / 2000)) × sign.
float ufo_pan(float position);

// One row of the result table, chosen by a draw n from 0 to 99.
struct UfoResult {
  std::int32_t low;     // the smallest n of the row
  std::int32_t high;    // the largest n of the row
  std::uint32_t added;  // bonus sounds added
  std::string_view message;
  std::string_view first_clip;
  std::string_view second_clip;
};

inline constexpr std::array<UfoResult, 3> UFO_RESULTS{{
    {0, 4, 2, "ufo-two", "ufook2", "ug5"},
    {5, 69, 1, "ufo-one", "ufook", "ug3"},
    {70, 99, 0, "ufo-none", "ufobad", "ug4"},
}};

// The row of a draw (n outside 0 … 99 is clamped).
const UfoResult& ufo_result(std::int64_t n);

class UfoScreen final : public orvex::screens::Screen {
 public:
  enum class Phase : std::uint8_t { Welcome, Choose, Explain, Begin, Flying, Dropped, Result };

  explicit UfoScreen(std::int32_t price = UFO_PRICE) : price_(price) {}

  std::string name() const override { return "ufo"; }
  void on_enter(orvex::screens::Context& ctx) override;
  void on_exit(orvex::screens::Context& ctx) override;
  orvex::screens::Transition update(orvex::screens::Context& ctx) override;

  Phase phase() const { return phase_; }
  std::int32_t price() const { return price_; }
  float position() const { return position_; }
  const std::optional<orvex::audio::SoundHandle>& ufo_voice() const { return ufo_voice_; }
  const std::optional<orvex::audio::SoundHandle>& music_voice() const { return music_voice_; }
  // The row given at the end; nothing before.
  const UfoResult* result() const { return result_; }

 private:
  void begin(orvex::screens::Context& ctx);
  void steer(orvex::screens::Context& ctx);
  void drop(orvex::screens::Context& ctx);
  void give_result(orvex::screens::Context& ctx);

  Phase phase_ = Phase::Welcome;
  std::int32_t price_ = UFO_PRICE;
  float position_ = 0.0f;
  std::optional<orvex::audio::SoundHandle> music_voice_;
  std::optional<orvex::audio::SoundHandle> ufo_voice_;
  std::optional<orvex::audio::SoundHandle> prompt_voice_;
  ClipSequence sequence_;
  std::uint32_t held_mask_ = 0;
  const UfoResult* result_ = nullptr;
};

}  // namespace zumbel
