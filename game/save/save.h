#pragma once
// The game's session: the player's saved progress (`Save`, kept in the save
// file under "save") and what lives only while the program runs. One
// `Session` per program, kept in the context's state store. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/audio/audio.h"
#include "engine/screens/context.h"
#include "engine/storage/storage.h"

namespace zumbel::save {

// The save-file key of the player's progress.
inline constexpr std::string_view SAVE_KEY = "save";

// The saved record; the field order is also the order of its array form.
struct Save {
  std::int32_t speed_down = 0;
  std::int32_t gcp = 0;
  std::int32_t pointer = 0;
  std::int32_t mega_pointer = 0;
  std::int32_t mega_speed = 0;
  std::int32_t points = 5;
  std::vector<std::uint32_t> collection;  // bonus sound ids, in the order won

  bool operator==(const Save&) const = default;
};

// The session: the saved record and what lives only while the program runs.
struct Session {
  Save saved;                                      // the progress the save file keeps
  std::optional<orvex::audio::SoundHandle> music;  // the menu music while it plays
  std::int64_t score = 0;                          // last game's score awaiting the table; 0 = none
  std::uint32_t purchase_counter = 0;              // purchases since the last shop gift
  bool returning = false;                          // a game just ended; the menu replays its entrance
  // Audio-clock time at which the clips telling a saved score's result end;
  // the main menu's own clip and speech wait for them.
  double result_until = 0.0;
};

// Reads a stored value in its object or array form; nothing when invalid.
std::optional<Save> parse_save(const nlohmann::json& value);
// The defaults when the value is absent or invalid.
Save read_save(const nlohmann::json* value);
Save read_save(const orvex::storage::Storage& storage);
// The stored form: always the object with all seven members.
nlohmann::json to_json(const Save& save);
// Sets the stored form under SAVE_KEY and writes the file at once.
void write_save(orvex::storage::Storage& storage, const Save& save);

// A new session: the saved record read from storage, the rest at initial values.
Session make_session(const orvex::storage::Storage& storage);
// Builds the session from the context's storage and stores it in the context.
Session& create_session(orvex::screens::Context& ctx);
// The session; a missing one is a fatal programming error.
Session& session(orvex::screens::Context& ctx);

void store_save(orvex::screens::Context& ctx);
// Drops unsaved progress; music, score, purchase_counter and returning stay.
void reload_save(orvex::screens::Context& ctx);

}  // namespace zumbel::save
