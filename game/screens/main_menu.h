#pragma once
// The main menu: the hub of the game. A spoken menu of nine entries over the
// looping menu music, each entry with its own voice clip. Entries that lead
// to game screens first fade the music down one decibel per step; the exit
// entry saves, says goodbye, plays a last clip and quits. Typing K, W, Z, J
// starts the random-speed game. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/audio/audio.h"
#include "engine/input/keys.h"
#include "engine/screens/context.h"
#include "engine/screens/screen.h"
#include "engine/ui/menu.h"
#include "game/numbers.h"

namespace zumbel {

// One entry of the main menu: its id, its label message and the voice clip
// heard when it gets the focus (empty: none).
struct MainMenuEntry {
  std::string_view id;
  std::string_view label;
  std::string_view clip;
};

inline constexpr std::array<MainMenuEntry, 9> MAIN_MENU_ENTRIES{{
    {"start", "menu-start", "m1"},
    {"shop", "menu-shop", "menuitem"},
    {"collection", "menu-collection", "m2"},
    {"items", "menu-items", "mij"},
    {"scores", "menu-scores", "scoremenu"},
    {"learn", "menu-learn", ""},
    {"help", "menu-help", ""},
    {"settings", "menu-settings", ""},
    {"exit", "menu-exit", "m3"},
}};

// The hidden sequence that starts the random-speed game.
inline constexpr std::array<orvex::input::Key, 4> SECRET_SEQUENCE{
    orvex::input::Key::KeyK, orvex::input::Key::KeyW, orvex::input::Key::KeyZ, orvex::input::Key::KeyJ};

// The entrance: the music and the title clip start after this delay, and
// the menu takes input this long after that (or at the first key).
inline constexpr float ENTRANCE_DELAY = 0.3f;
inline constexpr double ENTRANCE_LENGTH = 3.0;
// How quickly the music comes back after a screen pushed from here closes.
inline constexpr float MUSIC_RESTORE_FADE = 0.02f;

// Where the menu music loops back to: frame 182400 of a 44.1 kHz file.
inline constexpr float MENU_LOOP_START = 4.1360545f;

// Restarts the looping menu music after the given delay in seconds; the
// session keeps its handle while it plays, across the screens pushed from
// the menu.
void start_menu_music(orvex::screens::Context& ctx, float delay);
// Stops the menu music at once, if it plays.
void stop_menu_music(orvex::screens::Context& ctx);

// What runs once the music has faded.
enum class MenuAction : std::uint8_t { Start, Shop, Collection, Items, Scores, Exit };

// The phases of the main menu.
struct MenuIntro {
  double until = 0.0;  // audio-clock seconds
};
struct MenuActive {};
struct MenuLeaving {
  std::uint32_t steps = 0;
  float step_time = 0.0f;
  float elapsed = 0.0f;
  std::uint32_t steps_done = 0;
  MenuAction action = MenuAction::Start;
};
struct MenuExiting {
  ClipSequence sequence;
};
using MenuPhase = std::variant<MenuIntro, MenuActive, MenuLeaving, MenuExiting>;

class MainMenuScreen final : public orvex::screens::Screen {
 public:
  MainMenuScreen() = default;

  std::string name() const override { return "menu"; }
  void on_enter(orvex::screens::Context& ctx) override;
  void on_resume(orvex::screens::Context& ctx) override;
  orvex::screens::Transition update(orvex::screens::Context& ctx) override;

  // Read access for tests.
  const MenuPhase& phase() const { return phase_; }
  const orvex::ui::Menu& menu() const { return menu_; }
  std::uint32_t code_position() const { return code_position_; }
  const std::optional<orvex::audio::SoundHandle>& voice() const { return voice_; }

 private:
  void rebuild_entries(const orvex::screens::Context& ctx);
  void show_menu(orvex::screens::Context& ctx);
  // The focused entry's clip, now or at an audio-clock time.
  void play_focused_clip(orvex::screens::Context& ctx, std::optional<double> at = std::nullopt);
  void stop_voice();
  void begin_leaving(std::uint32_t steps, float step_time, MenuAction action);
  orvex::screens::Transition update_active(orvex::screens::Context& ctx);
  orvex::screens::Transition update_leaving(orvex::screens::Context& ctx, MenuLeaving& leaving);
  orvex::screens::Transition run_action(orvex::screens::Context& ctx, MenuAction action);

  std::optional<orvex::audio::SoundHandle> voice_;
  orvex::ui::Menu menu_;
  MenuPhase phase_ = MenuActive{};
  std::uint32_t code_position_ = 0;
};

// The screens the menu's shop and items entries open.
orvex::screens::ScreenPtr make_shop_screen(orvex::screens::Context& ctx);
orvex::screens::ScreenPtr make_items_screen(orvex::screens::Context& ctx);

}  // namespace zumbel
