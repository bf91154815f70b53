#pragma once
// A high-score table: a ranked, bounded list of named scores kept as one value
// of the save file under a key the game chooses. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/storage/storage.h"

namespace orvex::i18n {
class Catalogue;
}

namespace orvex::highscores {

using Json = nlohmann::json;

// The key and size of the table a game usually keeps.
inline constexpr std::string_view kDefaultKey = "highscores";
inline constexpr std::size_t kDefaultCapacity = 10;

struct HighscoreEntry {
  std::string name;
  std::int64_t score = 0;
  Json extra;  // game-defined; null when the game gives none

  bool operator==(const HighscoreEntry&) const = default;
};

// A named message argument: a number or a string.
using MessageArg = std::variant<std::int64_t, std::string>;
using MessageArgs = std::vector<std::pair<std::string, MessageArg>>;

// One message of the read-out, not yet formatted.
struct Message {
  std::string id;
  MessageArgs args;

  bool operator==(const Message&) const = default;
};

// Formats one message into text (the catalogue's lookup, or a test double).
using MessageFormatter = std::function<std::string(std::string_view id, const MessageArgs& args)>;

// The read-out of a table: the title and one line per entry (or the single
// "no scores" line).
struct HighscoreLines {
  std::string title;
  std::vector<std::string> lines;
};

struct Highscores {
  std::vector<HighscoreEntry> entries;  // highest score first; ties in stored order
  std::string key;                      // the save-file key it came from and goes to
  std::size_t capacity = 0;             // the most entries kept

  // Reads the table under key; a missing or unreadable value gives an empty
  // table. The stored capacity is ignored in favour of the given one.
  static Highscores load(const storage::Storage& storage, std::string_view key, std::size_t capacity);

  // Places the entry after every entry with a score at least as high and
  // returns its 1-based rank, or nothing when a full table keeps it out.
  std::optional<std::size_t> insert(HighscoreEntry entry);

  // Whether a score could enter the table; scores below 1 never do.
  bool would_rank(std::int64_t score) const;

  // Writes the stored form under the key and persists the save file; a
  // failed write is the storage's error.
  Status save(storage::Storage& storage) const;

  // The stored form: {"capacity": n, "entries": [{"extra", "name", "score"}...]}.
  Json to_json() const;

  // The unformatted read-out: title message first, then the line messages.
  std::vector<Message> messages() const;

  HighscoreLines lines(const MessageFormatter& format) const;
  HighscoreLines lines(const i18n::Catalogue& catalogue) const;
};

// Reads the entries of a stored table in either its object or its array
// form; nothing when the value is unreadable. Entries keep their stored order.
std::optional<std::vector<HighscoreEntry>> read_stored_entries(const Json& value);

// The text that stands for `extra` in a read-out line: its JSON text without
// leading and trailing double quotes (a string reads bare, null as "null").
std::string extra_text(const Json& extra);

}  // namespace orvex::highscores
