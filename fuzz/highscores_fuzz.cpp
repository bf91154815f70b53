// High-score tables read from an arbitrary save document, under the default
// key and with a capacity taken from the input: the table must come out
// ranked and bounded, survive inserts, and read back from its stored form.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/highscores/highscores.h"
#include "fuzz/fuzz_support.h"

using orvex::highscores::HighscoreEntry;
using orvex::highscores::Highscores;

namespace {

bool ranked(const Highscores& table) {
  return std::is_sorted(table.entries.begin(), table.entries.end(),
                        [](const HighscoreEntry& a, const HighscoreEntry& b) { return a.score > b.score; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t capacity = data[0] % 16;
  const auto storage = orvex::fuzz::storage_from_bytes(orvex::fuzz::as_text(data + 1, size - 1));

  Highscores table = Highscores::load(storage, orvex::highscores::kDefaultKey, capacity);
  ORVEX_FUZZ_CHECK(table.entries.size() <= capacity);
  ORVEX_FUZZ_CHECK(ranked(table));

  // The stored form reads back as the same entries.
  orvex::storage::Storage copy;
  copy.set(table.key, table.to_json());
  const Highscores reread = Highscores::load(copy, table.key, capacity);
  ORVEX_FUZZ_CHECK(reread.entries == table.entries);

  // The read-out has a title and one line per entry (or the "no scores" line).
  const auto lines = table.lines([](std::string_view id, const orvex::highscores::MessageArgs& args) {
    return std::string(id) + "/" + std::to_string(args.size());
  });
  ORVEX_FUZZ_CHECK(lines.lines.size() == std::max<std::size_t>(table.entries.size(), 1));
  for (const HighscoreEntry& entry : table.entries) (void)orvex::highscores::extra_text(entry.extra);

  for (const std::int64_t score :
       {std::int64_t{1}, std::int64_t{0}, INT64_MAX, INT64_MIN, std::int64_t{500}}) {
    const bool could = table.would_rank(score);
    const auto rank = table.insert(HighscoreEntry{"fuzz", score, nullptr});
    ORVEX_FUZZ_CHECK(!rank || (*rank >= 1 && *rank <= capacity));
    if (could) ORVEX_FUZZ_CHECK(rank.has_value());
    ORVEX_FUZZ_CHECK(table.entries.size() <= capacity);
    ORVEX_FUZZ_CHECK(ranked(table));
  }
  return 0;
}
