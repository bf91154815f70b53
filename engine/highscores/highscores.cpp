/*
 * Turns a stored JSON value into a ranked table, places new scores in it, and gives it back as
 * JSON or as read-out text. load checks the stored value, then sorts and cuts it, so that insert
 * and would_rank can judge a new score against the last entry alone. Both rely on the entries
 * running from highest to lowest, an order insert keeps. messages builds the read-out as ids with
 * arguments, and the two lines overloads turn it into text, the catalogue one by handing a
 * formatter to the other.
 */
#include "engine/highscores/highscores.h"

#include <algorithm>
#include <limits>

#include "engine/i18n/catalogue.h"

namespace orvex::highscores {

namespace {

// The JSON library counts unsigned values as integers too, so the signed case has to exclude them.
// An unsigned value above 9223372036854775807 does not fit and gives nothing, as do a fraction
// such as 12.5 and a value that is no number.
std::optional<std::int64_t> read_i64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
  }
  return std::nullopt;
}

// An entry as an object ({"name", "score", "extra"}) or as an array
// ([name, score] or [name, score, extra]). Members with other names are
// ignored; a missing `extra` reads as null.
std::optional<HighscoreEntry> read_entry(const Json& value) {
  const Json* name = nullptr;
  const Json* score = nullptr;
  const Json* extra = nullptr;
  if (value.is_object()) {
    if (auto it = value.find("name"); it != value.end()) name = &*it;
    if (auto it = value.find("score"); it != value.end()) score = &*it;
    if (auto it = value.find("extra"); it != value.end()) extra = &*it;
  } else if (value.is_array()) {
    if (value.size() < 2 || value.size() > 3) return std::nullopt;
    name = &value[0];
    score = &value[1];
    if (value.size() == 3) extra = &value[2];
  } else {
    return std::nullopt;
  }
  if (name == nullptr || score == nullptr || !name->is_string()) return std::nullopt;
  auto points = read_i64(*score);
  if (!points) return std::nullopt;
  return HighscoreEntry{name->get<std::string>(), *points, extra ? *extra : Json()};
}

// Cuts from the end, so the entries must already be sorted for the lowest scores to be the ones
// that go.
void drop_beyond_capacity(Highscores& table) {
  if (table.entries.size() > table.capacity) table.entries.resize(table.capacity);
}

// A tie with the last entry loses: a full table ending in 30 keeps out 30 but lets in 31. The test
// for an empty table protects back() when the capacity is 0.
bool full_and_outranks(const Highscores& table, std::int64_t score) {
  return table.entries.size() >= table.capacity && !table.entries.empty() &&
         table.entries.back().score >= score;
}

}  // namespace

std::optional<std::vector<HighscoreEntry>> read_stored_entries(const Json& value) {
  const Json* entries = nullptr;
  const Json* capacity = nullptr;
  if (value.is_object()) {
    if (auto it = value.find("entries"); it != value.end()) entries = &*it;
    if (auto it = value.find("capacity"); it != value.end()) capacity = &*it;
  } else if (value.is_array()) {
    if (value.size() != 2) return std::nullopt;
    entries = &value[0];
    capacity = &value[1];
  } else {
    return std::nullopt;
  }
  // The stored capacity must be there and be a count, though the caller's
  // capacity is the one that counts.
  if (entries == nullptr || capacity == nullptr || !entries->is_array() || !capacity->is_number_integer() ||
      (!capacity->is_number_unsigned() && capacity->get<std::int64_t>() < 0)) {
    return std::nullopt;
  }
  std::vector<HighscoreEntry> out;
  out.reserve(entries->size());
  for (const Json& item : *entries) {
    auto entry = read_entry(item);
    // One unreadable entry makes the whole table unreadable, and load then starts from an empty
    // one.
    if (!entry) return std::nullopt;
    out.push_back(std::move(*entry));
  }
  return out;
}

std::string extra_text(const Json& extra) {
  // Replacing bad UTF-8 keeps the dump from throwing on game-made strings.
  std::string text = extra.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Strips the quotes that JSON puts around a string, so "gold" reads as gold. Text made of
  // nothing but quotes has no first character to keep and gives an empty result.
  auto first = text.find_first_not_of('"');
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of('"');
  return text.substr(first, last - first + 1);
}

Highscores Highscores::load(const storage::Storage& storage, std::string_view key, std::size_t capacity) {
  Highscores table;
  table.key = std::string(key);
  table.capacity = capacity;
  if (const Json* stored = storage.get(key)) {
    if (auto entries = read_stored_entries(*stored)) table.entries = std::move(*entries);
  }
  // Sorting has to come before the cut: stored scores 10, 50, 30 with capacity 2 leave 50 and 30.
  // The stable sort keeps tied entries in stored order.
  std::stable_sort(table.entries.begin(), table.entries.end(),
                   [](const HighscoreEntry& a, const HighscoreEntry& b) { return a.score > b.score; });
  drop_beyond_capacity(table);
  return table;
}

std::optional<std::size_t> Highscores::insert(HighscoreEntry entry) {
  if (full_and_outranks(*this, entry.score)) return std::nullopt;
  // Looks for the first strictly lower score, so a newcomer goes behind its equals: 40 into 50,
  // 40, 40, 30 lands at index 3, which is rank 4.
  auto at = std::find_if(entries.begin(), entries.end(),
                         [&](const HighscoreEntry& e) { return e.score < entry.score; });
  // Taken before the insertion, which may move the vector's storage and leave `at` invalid.
  auto rank = static_cast<std::size_t>(at - entries.begin()) + 1;
  // A table without room (capacity 0) keeps nothing, so there is no rank to report.
  if (rank > capacity) return std::nullopt;
  entries.insert(at, std::move(entry));
  drop_beyond_capacity(*this);
  return rank;
}

bool Highscores::would_rank(std::int64_t score) const {
  // The capacity is tested here because full_and_outranks is false for an empty table, even one
  // without room.
  return score >= 1 && capacity > 0 && !full_and_outranks(*this, score);
}

Json Highscores::to_json() const {
  Json list = Json::array();
  for (const HighscoreEntry& e : entries) {
    list.push_back(Json{{"name", e.name}, {"score", e.score}, {"extra", e.extra}});
  }
  // The capacity has to be written although load ignores its value, since read_stored_entries
  // refuses a table without it.
  return Json{{"entries", std::move(list)}, {"capacity", capacity}};
}

Status Highscores::save(storage::Storage& storage) const {
  storage.set(key, to_json());
  return storage.save();
}

std::vector<Message> Highscores::messages() const {
  std::vector<Message> out;
  // The title goes first even for an empty table; lines takes the first message as the title
  // without checking.
  out.push_back({"highscores-title", {}});
  if (entries.empty()) {
    out.push_back({"highscores-empty", {}});
    return out;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HighscoreEntry& e = entries[i];
    // The built-in texts leave $extra out, but a game that defines its own highscores-entry can
    // show it.
    out.push_back({"highscores-entry",
                   {{"rank", static_cast<std::int64_t>(i + 1)},
                    {"name", e.name},
                    {"score", e.score},
                    {"extra", extra_text(e.extra)}}});
  }
  return out;
}

HighscoreLines Highscores::lines(const MessageFormatter& format) const {
  HighscoreLines out;
  auto all = messages();
  out.title = format(all.front().id, all.front().args);
  for (std::size_t i = 1; i < all.size(); ++i) out.lines.push_back(format(all[i].id, all[i].args));
  return out;
}

HighscoreLines Highscores::lines(const i18n::Catalogue& catalogue) const {
  return lines([&catalogue](std::string_view id, const MessageArgs& args) {
    i18n::Args fluent;
    fluent.reserve(args.size());
    for (const auto& [name, value] : args) {
      if (const auto* number = std::get_if<std::int64_t>(&value)) {
        fluent.emplace_back(name, i18n::FluentValue(*number));
      } else {
        // A MessageArg that is no number must be a string. A third type in the variant would need
        // its own branch, or std::get would throw here.
        fluent.emplace_back(name, i18n::FluentValue(std::get<std::string>(value)));
      }
    }
    return catalogue.tr(id, fluent);
  });
}

}  // namespace orvex::highscores
