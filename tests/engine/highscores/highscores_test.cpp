/*
 * Checks a ranked score table from insertion through storage to display. Tables are built in
 * memory or loaded from JSON under a storage key; insert keeps them sorted with the highest score
 * first and cut to their capacity, save writes them back, and lines turns them into messages.
 * Ranks count from 1, and equal scores keep their order of arrival everywhere. The file tests need
 * a load, insert, save and reopen in that order, since only a reopened storage proves what reached
 * the disk.
 */
#include "engine/highscores/highscores.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/i18n/catalogue.h"

namespace {

using orvex::highscores::extra_text;
using orvex::highscores::HighscoreEntry;
using orvex::highscores::Highscores;
using orvex::highscores::Json;
using orvex::highscores::Message;
using orvex::highscores::MessageArgs;
using orvex::storage::Storage;

std::vector<std::int64_t> scores_of(const Highscores& table) {
  std::vector<std::int64_t> out;
  for (const auto& e : table.entries) out.push_back(e.score);
  return out;
}

std::vector<std::string> names_of(const Highscores& table) {
  std::vector<std::string> out;
  for (const auto& e : table.entries) out.push_back(e.name);
  return out;
}

// Puts raw JSON under the key the load tests read, so they can feed in shapes that save would not
// write.
Storage storage_with(const Json& value) {
  Storage storage;
  storage.set("highscores", value);
  return storage;
}

// A table of ten with scores 100, 90, ..., 10.
Highscores full_table() {
  Highscores table;
  table.key = "highscores";
  table.capacity = 10;
  for (int i = 0; i < 10; ++i) {
    // The names count up as the scores fall, so "p9" with 10 points is the entry at risk.
    table.entries.push_back({"p" + std::to_string(i), 100 - 10 * i, nullptr});
  }
  return table;
}

TEST(HighscoresInsert, FullTableRefusesTheLowestScoreAndTakesOneMore) {
  Highscores table = full_table();
  const auto before = table.entries;

  // A tie ranks after the entry it equals, here in eleventh place, which a table of ten does not
  // have. The refusal must leave the entries untouched.
  EXPECT_EQ(table.insert({"tie", 10, nullptr}), std::nullopt);
  EXPECT_EQ(table.entries, before);

  // One point more beats "p9" and takes its place, so the size stays at ten.
  EXPECT_EQ(table.insert({"new", 11, nullptr}), 10u);
  ASSERT_EQ(table.entries.size(), 10u);
  EXPECT_EQ(table.entries.back().name, "new");
  EXPECT_EQ(table.entries[8].name, "p8");  // the old tenth ("p9", 10) is gone
  EXPECT_THAT(scores_of(table), ::testing::ElementsAre(100, 90, 80, 70, 60, 50, 40, 30, 20, 11));
}

TEST(HighscoresInsert, EqualScoresGoAfterTheEarlierOnes) {
  Highscores table;
  table.capacity = 10;
  table.entries = {{"a", 50, nullptr}, {"b", 30, nullptr}};

  // "c" goes behind "b" at rank 3, "d" goes behind "a" at rank 2 and moves both thirties down, and
  // "e" beats them all. Each returned rank is the position at that moment, not the final one.
  EXPECT_EQ(table.insert({"c", 30, nullptr}), 3u);
  EXPECT_EQ(table.insert({"d", 50, nullptr}), 2u);
  EXPECT_EQ(table.insert({"e", 60, nullptr}), 1u);
  EXPECT_THAT(names_of(table), ::testing::ElementsAre("e", "a", "d", "b", "c"));
}

TEST(HighscoresInsert, TopOfAFullTablePushesTheLastOut) {
  Highscores table = full_table();
  EXPECT_EQ(table.insert({"top", 1000, nullptr}), 1u);
  ASSERT_EQ(table.entries.size(), 10u);
  EXPECT_EQ(table.entries.front().name, "top");
  // The 10 fell out, which leaves 20 as the lowest.
  EXPECT_EQ(table.entries.back().score, 20);
}

TEST(HighscoresInsert, TableWithoutRoomKeepsNothingAndReportsNoRank) {
  Highscores table;
  // With no room, even a positive score into an empty table gets no rank, and would_rank has to
  // agree with insert.
  table.capacity = 0;
  EXPECT_EQ(table.insert({"a", 5, nullptr}), std::nullopt);
  EXPECT_TRUE(table.entries.empty());
  EXPECT_FALSE(table.would_rank(5));
}

TEST(HighscoresWouldRank, Cases) {
  Highscores empty;
  empty.capacity = 10;
  Highscores full = full_table();
  Highscores partial;
  partial.capacity = 10;
  partial.entries = {{"a", 50, nullptr}};

  struct Case {
    const Highscores* table;
    std::int64_t score;
    bool expected;
  };
  // A score has to be above zero, whatever room there is, and has to find a place. A tie therefore
  // counts while there is room (50 in the partial table) but not against the last entry of a full
  // one (10).
  const std::vector<Case> cases = {
      {&empty, 0, false},   {&empty, -5, false}, {&empty, 1, true}, {&partial, 0, false}, {&partial, 1, true},
      {&partial, 50, true}, {&full, 10, false},  {&full, 9, false}, {&full, 11, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.table->would_rank(c.score), c.expected)
        << "score " << c.score << " with " << c.table->entries.size() << " entries";
  }
}

TEST(HighscoresInsert, ScoreOfZeroIsStillPlacedInATableWithRoom) {
  Highscores table;
  table.capacity = 10;
  table.entries = {{"a", 50, nullptr}};
  // would_rank and insert differ on purpose here: the first says no to a score of zero or less,
  // while insert places it as long as there is room. Callers that want to keep such scores out
  // must ask would_rank first.
  ASSERT_FALSE(table.would_rank(0));
  EXPECT_EQ(table.insert({"zero", 0, nullptr}), 2u);
  EXPECT_EQ(table.insert({"minus", -3, nullptr}), 3u);
  EXPECT_THAT(names_of(table), ::testing::ElementsAre("a", "zero", "minus"));
}

TEST(HighscoresLoad, TwelveStoredEntriesKeepTheTenBestInStoredOrderOfTies) {
  Json entries = Json::array();
  // Unsorted, with ties whose stored order must survive the sort.
  const std::vector<std::pair<std::string, int>> stored = {
      {"s1", 5},  {"s2", 80}, {"s3", 20}, {"s4", 80}, {"s5", 1},  {"s6", 40},
      {"s7", 20}, {"s8", 90}, {"s9", 20}, {"s10", 3}, {"s11", 2}, {"s12", 60},
  };
  for (const auto& [name, score] : stored)
    entries.push_back({{"name", name}, {"score", score}, {"extra", nullptr}});
  // The stored capacity of 20 would hold all twelve entries, so the cut to ten comes from the
  // argument of load.
  Storage storage = storage_with({{"entries", entries}, {"capacity", 20}});

  Highscores table = Highscores::load(storage, "highscores", 10);

  EXPECT_EQ(table.capacity, 10u);
  EXPECT_EQ(table.key, "highscores");
  // The sort has to come before the cut. Keeping the first ten as stored would lose "s12" with 60
  // points, while the right ones to drop are "s11" with 2 and "s5" with 1.
  EXPECT_THAT(names_of(table),
              ::testing::ElementsAre("s8", "s2", "s4", "s12", "s6", "s3", "s7", "s9", "s1", "s10"));
}

TEST(HighscoresLoad, ManyTiesKeepTheirStoredOrder) {
  // Long enough that an unstable sort would reorder equal scores.
  Json entries = Json::array();
  // The scores cycle through 0, 1 and 2, giving groups of 13 or 14 equal scores. The entries use
  // the short array form of name and score.
  for (int i = 0; i < 40; ++i) entries.push_back(Json::array({std::to_string(i), i % 3}));
  Storage storage = storage_with({{"entries", entries}, {"capacity", 40}});

  Highscores table = Highscores::load(storage, "highscores", 100);

  std::vector<std::string> expected;
  // Builds the stable order by hand: the highest score first, and within a score the rising index,
  // so 2, 5, 8 and so on lead the list.
  for (int score = 2; score >= 0; --score) {
    for (int i = 0; i < 40; ++i) {
      if (i % 3 == score) expected.push_back(std::to_string(i));
    }
  }
  EXPECT_EQ(names_of(table), expected);
}

TEST(HighscoresLoad, ObjectAndArrayFormsReadAlike) {
  const Json expected_extra = "level 3";
  // The same table written three ways. In the array form the position gives the meaning: entries
  // then capacity, and within an entry name, score and an optional extra.
  const std::vector<Json> forms = {
      {{"entries", {{{"name", "ann"}, {"score", 5}}, {{"name", "bob"}, {"score", 7}, {"extra", "level 3"}}}},
       {"capacity", 10}},
      Json::array({Json::array({Json::array({"ann", 5}), Json::array({"bob", 7, "level 3"})}), 10}),
      // Mixed: array table with object entries, extra member names ignored.
      Json::array({Json::array({{{"name", "ann"}, {"score", 5}, {"colour", "red"}},
                                Json::array({"bob", 7, "level 3"})}),
                   10}),
  };
  for (const Json& form : forms) {
    Storage storage = storage_with(form);
    Highscores table = Highscores::load(storage, "highscores", 10);
    ASSERT_EQ(table.entries.size(), 2u) << form.dump();
    // "bob" is stored second but comes first, as loading sorts by score.
    EXPECT_EQ(table.entries[0], (HighscoreEntry{"bob", 7, expected_extra})) << form.dump();
    // The entry stored without `extra` reads as null.
    EXPECT_EQ(table.entries[1], (HighscoreEntry{"ann", 5, nullptr})) << form.dump();
  }
}

TEST(HighscoresLoad, UnreadableValuesGiveAnEmptyTable) {
  const Json good_entry = {{"name", "ann"}, {"score", 5}};
  // Each row with a faulty entry also holds good_entry, so an empty result shows that one bad
  // entry rejects the whole table instead of being skipped. Numbers are judged by their JSON type:
  // 10.0 is a float and does not pass as a capacity.
  const std::vector<Json> bad = {
      Json(5),
      Json("table"),
      Json(nullptr),
      Json::object(),
      {{"entries", Json::array({good_entry})}},                      // no capacity
      {{"capacity", 10}},                                            // no entries
      {{"entries", Json::array({good_entry})}, {"capacity", "10"}},  // capacity not an integer
      {{"entries", Json::array({good_entry})}, {"capacity", 10.0}},
      {{"entries", Json::array({good_entry})}, {"capacity", -1}},
      {{"entries", good_entry}, {"capacity", 10}},                                    // entries not a list
      {{"entries", Json::array({good_entry, {{"name", "bob"}}})}, {"capacity", 10}},  // no score
      {{"entries", Json::array({good_entry, {{"score", 3}}})}, {"capacity", 10}},     // no name
      {{"entries", Json::array({good_entry, {{"name", 7}, {"score", 3}}})},
       {"capacity", 10}},  // name a number
      {{"entries", Json::array({good_entry, {{"name", "b"}, {"score", 3.5}}})}, {"capacity", 10}},
      {{"entries", Json::array({good_entry, {{"name", "b"}, {"score", "3"}}})}, {"capacity", 10}},
      {{"entries", Json::array({good_entry, {{"name", "b"}, {"score", 18446744073709551615u}}})},
       {"capacity", 10}},  // beyond a signed 64-bit score
      {{"entries", Json::array({good_entry, Json::array({"b"})})}, {"capacity", 10}},
      {{"entries", Json::array({good_entry, Json::array({"b", 1, nullptr, 4})})}, {"capacity", 10}},
      {{"entries", Json::array({good_entry, 3})}, {"capacity", 10}},
      Json::array({Json::array({good_entry})}),                 // array table without capacity
      Json::array({Json::array({good_entry}), 10, "surplus"}),  // array table too long
  };
  for (const Json& value : bad) {
    Storage storage = storage_with(value);
    Highscores table = Highscores::load(storage, "highscores", 10);
    EXPECT_TRUE(table.entries.empty()) << value.dump();
  }
}

TEST(HighscoresLoad, MissingKeyGivesAnEmptyTableUnderThatKey) {
  Storage storage;
  Highscores table = Highscores::load(storage, "scores-easy", 5);
  EXPECT_TRUE(table.entries.empty());
  // The key and capacity come from the arguments, so the empty table is ready for inserts and a
  // later save.
  EXPECT_EQ(table.key, "scores-easy");
  EXPECT_EQ(table.capacity, 5u);
}

class HighscoresFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's working folder is the build folder, which no other build shares.
    folder_ = std::filesystem::current_path() /
              (std::string("highscores-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run may have left, since TearDown would not have run
    // then. The folder carries the test's name, so tests running side by side do not share a file.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path file() const { return folder_ / "save.json"; }

  std::filesystem::path folder_;
};

TEST_F(HighscoresFile, SaveWritesTheObjectFormAndLoadsBack) {
  // SetUp creates only the folder, so the save file does not exist yet and the table starts empty.
  Storage storage = Storage::open_file(file());
  Highscores table = Highscores::load(storage, "highscores", 10);
  table.insert({"ann", 50, nullptr});
  table.insert({"bob", 70, Json{{"level", 4}}});
  table.save(storage);

  // save also writes the storage out, leaving no pending change for the caller to flush.
  EXPECT_FALSE(storage.dirty());
  // A second storage reads the file afresh, so the values below cannot come from the memory of the
  // first.
  Storage reopened = Storage::open_file(file());
  const Json* stored = reopened.get("highscores");
  ASSERT_NE(stored, nullptr);
  // Compared as JSON values, so the order of members and the layout of the file do not matter. A
  // missing extra is written out as null.
  EXPECT_EQ(*stored, (Json{{"capacity", 10},
                           {"entries",
                            {{{"name", "bob"}, {"score", 70}, {"extra", {{"level", 4}}}},
                             {{"name", "ann"}, {"score", 50}, {"extra", nullptr}}}}}));

  Highscores loaded = Highscores::load(reopened, "highscores", 10);
  EXPECT_EQ(loaded.entries, table.entries);
}

TEST_F(HighscoresFile, SaveReplacesAnUnreadableTable) {
  Storage storage = Storage::open_file(file());
  // A string is not a readable table, so it loads as empty and the next save overwrites it. The
  // second key shows that only the table's own key is replaced.
  storage.set("highscores", "garbage");
  storage.set("other", 3);
  Highscores table = Highscores::load(storage, "highscores", 10);
  ASSERT_TRUE(table.entries.empty());
  table.insert({"ann", 5, nullptr});
  table.save(storage);

  Storage reopened = Storage::open_file(file());
  EXPECT_EQ(Highscores::load(reopened, "highscores", 10).entries.size(), 1u);
  ASSERT_NE(reopened.get("other"), nullptr);
  EXPECT_EQ(*reopened.get("other"), 3);
}

TEST(HighscoresExtraText, QuotesAreTrimmedFromTheJsonText) {
  // Only quotes at the outer ends of the JSON text go. A plain string loses its pair, while the
  // inner quotes of an object or array stay because a bracket or brace stands outside them.
  const std::vector<std::pair<Json, std::string>> cases = {
      {nullptr, "null"},
      {"level 3", "level 3"},
      {"", ""},
      {42, "42"},
      {true, "true"},
      {Json{{"a", 1}}, "{\"a\":1}"},
      {Json::array({"x"}), "[\"x\"]"},
  };
  for (const auto& [extra, text] : cases) EXPECT_EQ(extra_text(extra), text) << extra.dump();
}

TEST(HighscoresLines, MessagesCarryRankNameScoreAndExtra) {
  Highscores table;
  table.capacity = 10;
  table.entries = {{"ann", 70, "hard"}, {"bob", 50, nullptr}};

  std::vector<Message> seen;
  // Takes the place of a catalogue: it records each request and returns the id in angle brackets,
  // so the test sees both the arguments sent and where each returned text ends up.
  auto lines = table.lines([&](std::string_view id, const MessageArgs& args) {
    seen.push_back({std::string(id), args});
    return "<" + std::string(id) + ">";
  });

  EXPECT_EQ(lines.title, "<highscores-title>");
  EXPECT_THAT(lines.lines, ::testing::ElementsAre("<highscores-entry>", "<highscores-entry>"));
  // One title and two entries, requested in that order; the size is asserted first because the
  // checks below index into the list.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (Message{"highscores-title", {}}));
  EXPECT_EQ(
      seen[1],
      (Message{
          "highscores-entry",
          {{"rank", std::int64_t{1}}, {"name", "ann"}, {"score", std::int64_t{70}}, {"extra", "hard"}}}));
  // A null extra is still passed, as the text "null", so a message can rely on the argument being
  // there.
  EXPECT_EQ(
      seen[2],
      (Message{
          "highscores-entry",
          {{"rank", std::int64_t{2}}, {"name", "bob"}, {"score", std::int64_t{50}}, {"extra", "null"}}}));
}

TEST(HighscoresLines, CatalogueGivesTheEnglishTexts) {
  orvex::i18n::Catalogue catalogue;
  Highscores table;
  table.capacity = 10;

  auto empty = table.lines(catalogue);
  EXPECT_EQ(empty.title, "High scores");
  // An empty table yields one line of its own instead of an empty list.
  EXPECT_THAT(empty.lines, ::testing::ElementsAre("No scores yet."));

  table.entries = {{"bob", 1000, nullptr}, {"ann", 70, "hard"}};
  auto filled = table.lines(catalogue);
  EXPECT_EQ(filled.title, "High scores");
  // The English entry text shows no extra although "hard" is passed along, and it prints 1000
  // without a thousands separator.
  EXPECT_THAT(filled.lines, ::testing::ElementsAre("1. bob: 1000", "2. ann: 70"));
}

}  // namespace
