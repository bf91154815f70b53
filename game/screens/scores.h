#pragma once
// After a game: the game-over form that takes the player's name and enters
// the score in the high-score table, and the high-score list read aloud.
// The main menu's scores entry calls `open_scores` for the right one.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/screens/context.h"
#include "engine/screens/screen.h"
#include "engine/ui/menu.h"
#include "engine/ui/text_reader.h"

namespace zumbel {

inline constexpr std::string_view HIGHSCORES_KEY = "highscores";
inline constexpr std::size_t HIGHSCORES_CAPACITY = 10;
// The save-data key of the last name entered (a JSON string).
inline constexpr std::string_view PLAYER_NAME_KEY = "player-name";
inline constexpr std::size_t PLAYER_NAME_MAX_CHARS = 20;

// How a game configures the game-over form.
struct GameOverConfig {
  std::string screen_name = "gameover";
  std::string title;               // spoken first
  std::vector<std::string> lines;  // spoken after the title
  std::string name_label;          // the name field's label
  std::string save_label;          // the save button's label
  std::string prefill;             // the name field's first content
  std::size_t max_chars = PLAYER_NAME_MAX_CHARS;
  std::string name_required_message;  // message id for an empty name
  std::string table_key = std::string(HIGHSCORES_KEY);
  std::size_t capacity = HIGHSCORES_CAPACITY;
  std::int64_t score = 0;
  nlohmann::json extra;     // stored with the new entry
  std::string enter_sound;  // played on the "voice" bus on entering; empty: none
  // Runs after the entry was inserted (rank present when it ranked), before
  // the result message is spoken.
  std::function<void(orvex::screens::Context&, const std::string& name, std::optional<std::size_t> rank)>
      on_saved;
};

// A spoken form of a name field and a save button. Enter in the field saves
// like the button; Back closes the form and keeps the score.
class GameOverScreen final : public orvex::screens::Screen {
 public:
  explicit GameOverScreen(GameOverConfig config);

  std::string name() const override { return config_.screen_name; }
  void on_enter(orvex::screens::Context& ctx) override;
  void on_resume(orvex::screens::Context& ctx) override;
  orvex::screens::Transition update(orvex::screens::Context& ctx) override;

  const orvex::ui::Menu& menu() const { return menu_; }
  orvex::ui::Menu& menu() { return menu_; }
  const GameOverConfig& config() const { return config_; }
  // The result message once the form has saved.
  const std::optional<std::string>& result() const { return result_; }

 private:
  // The outcome of a save: whether the form should close.
  bool save(orvex::screens::Context& ctx);

  GameOverConfig config_;
  orvex::ui::Menu menu_;
  std::optional<std::string> result_;
};

// The game's form for the session's score, its name field prefilled from
// the stored "player-name".
std::unique_ptr<GameOverScreen> make_gameover_screen(orvex::screens::Context& ctx);

// The high-score list: a reader named "highscores" that reads the table's
// title and every line on entering.
std::unique_ptr<orvex::ui::TextReader> make_highscore_list(orvex::screens::Context& ctx);

// The game's saved-score action: stores the name, clears the session's
// score and plays the ranking clips ("score_hi", the rank, "fanfa" for the
// first place) or "score_lo".
void saved_score_action(orvex::screens::Context& ctx, const std::string& name,
                        std::optional<std::size_t> rank);

// The form when the session holds a score of 1 or more, else the list.
orvex::screens::ScreenPtr open_scores(orvex::screens::Context& ctx);

}  // namespace zumbel
