#pragma once
// The shop: greets the player, reads out their points, lists the items with
// prices and descriptions, asks for a yes-or-no confirmation by ear, takes
// the price and says goodbye; every third purchase earns a free bonus sound
// when the player leaves. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/audio/audio.h"
#include "engine/screens/context.h"
#include "engine/screens/screen.h"
#include "engine/ui/menu.h"
#include "game/numbers.h"

namespace zumbel {

// Purchases that earn the gift when the player leaves.
inline constexpr std::uint32_t PURCHASES_PER_GIFT = 3;
// Silences after the clips of the no-points, owned and gift phases.
inline constexpr float NO_POINTS_PAUSE = 6.15f;
inline constexpr float OWNED_PAUSE = 2.3f;
inline constexpr float GIFT_PAUSE = 6.92f;

class ShopScreen final : public orvex::screens::Screen {
 public:
  enum class Phase : std::uint8_t {
    Greeting,  // "shop" plays
    Points,    // "points" and the number play
    Waiting,   // "shop1" plays until a key
    List,      // the item menu
    Confirm,   // "shop2" plays after the price was asked
    Choice,    // yes or no is selected
    Bought,    // "by1" or "by2" plays
    Owned,     // "motteru" and a pause
    NoPoints,  // "zero" and a pause
    Gift,      // "sasiage" and a pause
    Farewell,  // "shopout" plays
  };

  ShopScreen() = default;

  std::string name() const override { return "shop"; }
  void on_enter(orvex::screens::Context& ctx) override;
  void on_resume(orvex::screens::Context& ctx) override;
  orvex::screens::Transition update(orvex::screens::Context& ctx) override;

  Phase phase() const { return phase_; }
  // True while yes is selected in the confirmation.
  bool yes_selected() const { return yes_; }
  std::optional<std::size_t> pending() const { return pending_; }
  // The item menu, present from the first time the list is shown.
  const std::optional<orvex::ui::Menu>& menu() const { return menu_; }
  const std::optional<orvex::audio::SoundHandle>& shop_voice() const { return voice_; }

 private:
  void announce_points(orvex::screens::Context& ctx);
  void show_list(orvex::screens::Context& ctx, bool rebuild, bool play_msel);
  void select(orvex::screens::Context& ctx, bool yes);
  // Escape or Backspace while the confirmation is asked: no, and back to
  // the list without buying.
  static bool cancel_pressed(const orvex::screens::Context& ctx, std::uint32_t mask);
  void cancel(orvex::screens::Context& ctx);
  void ask(orvex::screens::Context& ctx, std::size_t index);
  orvex::screens::Transition buy(orvex::screens::Context& ctx);
  void leave(orvex::screens::Context& ctx);
  void say_farewell(orvex::screens::Context& ctx);
  void play_voice(orvex::screens::Context& ctx, std::string_view clip);
  void stop_voice();

  Phase phase_ = Phase::Greeting;
  std::optional<orvex::audio::SoundHandle> voice_;
  std::optional<orvex::ui::Menu> menu_;
  std::optional<std::size_t> pending_;
  bool yes_ = true;
  ClipSequence sequence_;
  std::uint32_t held_mask_ = 0;
};

}  // namespace zumbel
