#include "engine/storage/storage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace orvex::storage {
namespace {

namespace fs = std::filesystem;

class StorageTest : public ::testing::Test {
 protected:
  void write(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  testkit::TempDir temp_{"orvex-storage"};
  fs::path dir_ = temp_.path();
};

// {"a": [[...]]} with `depth` arrays.
std::string nested(std::size_t depth) {
  return R"({"a": )" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(StorageDocument, ParsesOnlyObjectsWithTrailingWhiteSpace) {
  struct Case {
    std::string bytes;
    bool kept;
  } cases[] = {
      {R"({"a": 1})", true},
      {"{\"a\": 1}  \n\t\r", true},
      {"{\"a\": 1} x", false},
      {"{\"a\": 1}}", false},
      {"[1,2]", false},
      {"42", false},
      {"", false},
      {"{\"a\": ", false},
      // A leading byte-order mark (an editor's) is tolerated rather than
      // losing the whole save.
      {"\xEF\xBB\xBF{\"a\": 1}", true},
      // Far deeper nesting than any document of ours is refused: its
      // indented form grows with the square of the depth (this one would
      // need some 40 GB to be written back).
      {nested(64), true},
      {nested(200000), false},
  };
  for (const auto& c : cases) {
    Json doc = parse_document(c.bytes);
    EXPECT_TRUE(doc.is_object()) << c.bytes;
    EXPECT_EQ(doc.contains("a"), c.kept) << c.bytes;
  }
}

// A member named twice in one object is not taken as its last value: the
// whole top-level member it sits in is dropped (its reader then sees it as
// absent), and the other members stay.
TEST(StorageDocument, AMemberNamedTwiceDropsTheTopLevelValueItIsIn) {
  struct Case {
    std::string bytes;
    Json expected;
  };
  const std::vector<Case> cases = {
      {R"({"save": {"points": 3, "points": 9}, "other": 1})", {{"other", 1}}},
      {R"({"save": {"a": {"b": 1, "b": 2}}, "other": 1})", {{"other", 1}}},
      {R"({"table": {"entries": [{"name": "x", "name": "y"}]}, "other": 1})", {{"other", 1}}},
      {R"({"save": 1, "save": 2, "other": 1})", {{"other", 1}}},
      {R"({"save": {"a": {"b": 1}, "c": {"b": 2}}})", {{"save", {{"a", {{"b", 1}}}, {"c", {{"b", 2}}}}}}},
      {R"({"list": [{"b": 1}, {"b": 2}]})", {{"list", Json::array({{{"b", 1}}, {{"b", 2}}})}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_document(c.bytes), c.expected) << c.bytes;
}

TEST(StorageDocument, SerialisesInTheExactPrettyForm) {
  Json doc = Json::object();
  doc["settings"] = {{"volume-music", 1.0}, {"announce-throws", true}};
  doc["save"] = {{"points", 120}, {"items", Json::array()}, {"extra", Json::object()}, {"neg", -3}};
  doc["highscores"] = Json::array({Json{{"name", "A\"b"}, {"score", 2.5}}});
  std::string expected =
      "{\n"
      "  \"highscores\": [\n"
      "    {\n"
      "      \"name\": \"A\\\"b\",\n"
      "      \"score\": 2.5\n"
      "    }\n"
      "  ],\n"
      "  \"save\": {\n"
      "    \"extra\": {},\n"
      "    \"items\": [],\n"
      "    \"neg\": -3,\n"
      "    \"points\": 120\n"
      "  },\n"
      "  \"settings\": {\n"
      "    \"announce-throws\": true,\n"
      "    \"volume-music\": 1.0\n"
      "  }\n"
      "}";
  EXPECT_EQ(serialise_document(doc), expected);
  // Floats take the shortest form that reads back exactly.
  EXPECT_EQ(serialise_document(Json{{"x", 0.1}}), "{\n  \"x\": 0.1\n}");
  EXPECT_EQ(serialise_document(Json::object()), "{}");
}

TEST_F(StorageTest, SaveWritesOnlyWhenDirtyAndRoundTrips) {
  auto path = dir_ / "nested" / "more" / "save.json";
  Storage s = Storage::open_file(path);
  s.save();  // nothing set: nothing written, folder not created
  EXPECT_FALSE(fs::exists(path.parent_path()));

  s.set("save", Json{{"points", 5}});
  EXPECT_TRUE(s.dirty());
  s.save();
  EXPECT_FALSE(s.dirty());
  EXPECT_FALSE(fs::exists(dir_ / "nested" / "more" / "save.json.tmp"));
  Storage again = Storage::open_file(path);
  ASSERT_NE(again.get("save"), nullptr);
  EXPECT_EQ((*again.get("save"))["points"], 5);
  EXPECT_EQ(again.get("missing"), nullptr);
}

TEST_F(StorageTest, UnreadableOrInvalidFilesGiveAnEmptyDocumentThatTheNextSaveReplaces) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"array", "[1,2]"}, {"garbage", "\x01\x02zz"}, {"empty", ""}, {"trailing", "{} ]"}};
  for (const auto& c : cases) {
    auto path = dir_ / c.name / "save.json";
    fs::create_directories(path.parent_path());
    write(path, c.bytes);
    Storage s = Storage::open_file(path);
    EXPECT_TRUE(s.document().is_object() && s.document().empty()) << c.name;
    s.set("k", 1);
    s.save();
    EXPECT_EQ(read(path), "{\n  \"k\": 1\n}") << c.name;
  }
  // A folder where the file should be reads as empty too.
  fs::create_directories(dir_ / "dir" / "save.json");
  EXPECT_TRUE(Storage::open_file(dir_ / "dir" / "save.json").document().empty());
}

TEST_F(StorageTest, AnUnreadableFileIsCopiedAsideBeforeTheFirstSaveReplacesIt) {
  struct Case {
    const char* name;
    std::string bytes;
    bool kept;
  } cases[] = {{"garbage", "\x01\x02zz", true},
               {"cut", "{\"save\": {\"points\": 12", true},
               {"array", "[1,2]", true},
               {"too-deep", nested(300), true},
               {"empty", "", false},
               {"valid", "{\"a\": 1}", false}};
  for (const auto& c : cases) {
    auto path = dir_ / c.name / "save.json";
    auto kept = dir_ / c.name / "save.json.bad";
    fs::create_directories(path.parent_path());
    write(path, c.bytes);
    Storage s = Storage::open_file(path);
    s.set("k", 1);
    s.save();
    EXPECT_EQ(Json::parse(read(path))["k"], 1) << c.name;
    ASSERT_EQ(fs::exists(kept), c.kept) << c.name;
    if (!c.kept) continue;
    EXPECT_EQ(read(kept), c.bytes) << c.name;
    // Only the unreadable original is kept: later saves leave the copy alone.
    s.set("k", 2);
    s.save();
    EXPECT_EQ(read(kept), c.bytes) << c.name;
  }
}

TEST_F(StorageTest, FailedWriteWarnsKeepsTheOldFileAndWritesAgainAfterTheNextSet) {
  // Folder permissions do not stop root, so the failures come from a file
  // standing where a folder must be, and a folder where the file must be.
  auto blocker = dir_ / "blocker";
  write(blocker, "not a folder");
  Storage s = Storage::open_file(blocker / "save.json");
  s.set("k", 1);
  s.save();  // cannot create a folder inside a file
  EXPECT_FALSE(s.dirty());
  s.save();  // not dirty: no second attempt
  EXPECT_EQ(read(blocker), "not a folder");

  // The same protocol where the rename fails: save.json is a non-empty folder.
  auto path = dir_ / "taken" / "save.json";
  fs::create_directories(path / "inside");
  Storage t = Storage::open_file(path);
  t.set("k", 2);
  t.save();
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_FALSE(t.dirty());
  fs::remove_all(path);
  t.set("k", 3);
  t.save();
  EXPECT_EQ(read(path), "{\n  \"k\": 3\n}");
}

// Whoever asked for the save learns whether it reached the disk.
TEST_F(StorageTest, SaveReportsWhetherTheFileWasWritten) {
  // Folder permissions do not stop root: the failures come from a file where
  // a folder must be, a folder where the file must be, and text that is not
  // UTF-8.
  write(dir_ / "blocker", "not a folder");
  fs::create_directories(dir_ / "taken" / "save.json" / "inside");
  struct Case {
    const char* what;
    fs::path path;
    Json value;
    std::optional<ErrorCode> error;
  };
  const Case cases[] = {
      {"written", dir_ / "fine" / "save.json", Json(1), std::nullopt},
      {"a file where the folder goes", dir_ / "blocker" / "save.json", Json(1), ErrorCode::Io},
      {"a folder where the file goes", dir_ / "taken" / "save.json", Json(1), ErrorCode::Io},
      {"not UTF-8", dir_ / "utf8" / "save.json", Json(std::string("\xff\xfe")), ErrorCode::InvalidUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Storage s = Storage::open_file(c.path);
    EXPECT_EQ(s.save(), Status{});  // nothing to write yet
    s.set("k", c.value);
    const Status saved = s.save();
    if (!c.error) {
      EXPECT_EQ(saved, Status{});
      EXPECT_EQ(read(c.path), "{\n  \"k\": 1\n}");
      continue;
    }
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().code, *c.error);
    if (*c.error == ErrorCode::Io) {
      EXPECT_NE(saved.error().message.find(c.path.string()), std::string::npos);
    }
    // The failure was reported once: the next save has nothing new to write.
    EXPECT_EQ(s.save(), Status{});
  }
}

TEST_F(StorageTest, InvalidUtf8IsNotWrittenAndDoesNotCrash) {
  auto path = dir_ / "save.json";
  write(path, "{\"old\": true}");
  Storage s = Storage::open_file(path);
  s.set("bad", std::string("\xff\xfe"));
  s.save();
  EXPECT_EQ(read(path), "{\"old\": true}");
}

TEST(StorageFolder, RulesInOrder) {
  testkit::set_env("ORVEX_DATA_DIR", "/tmp/orvex-env-dir");
  EXPECT_EQ(choose_data_folder(fs::path("/explicit"), "zumbel"), fs::path("/explicit"));
  EXPECT_EQ(choose_data_folder(std::nullopt, "zumbel"), fs::path("/tmp/orvex-env-dir"));
  testkit::set_env("ORVEX_DATA_DIR", "");
  EXPECT_EQ(choose_data_folder(std::nullopt, "zumbel"), fs::path(""));
  EXPECT_EQ(Storage::open(std::nullopt, "zumbel").path(), fs::path("save.json"));
  testkit::unset_env("ORVEX_DATA_DIR");
#ifdef _WIN32
  // The roaming application-data folder, as the system names it to programs.
  const char* appdata = std::getenv("APPDATA");
  ASSERT_NE(appdata, nullptr);
  EXPECT_EQ(choose_data_folder(std::nullopt, "zumbel"), fs::path(appdata) / "zumbel" / "data");
#else
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  std::string saved = old_xdg ? old_xdg : "";
  testkit::set_env("XDG_DATA_HOME", "/xdg");
  EXPECT_EQ(choose_data_folder(std::nullopt, "zumbel"), fs::path("/xdg/zumbel/data"));
  testkit::unset_env("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (home && *home) {
    EXPECT_EQ(choose_data_folder(std::nullopt, "zumbel"), fs::path(home) / ".local/share/zumbel/data");
  }
  if (old_xdg) testkit::set_env("XDG_DATA_HOME", saved.c_str());
#endif
}

// Folder names in any script: the variable is read as UTF-8 and the save
// round-trips through a folder named in Japanese.
TEST(StorageFolder, JapaneseFolderFromTheEnvironment) {
  const testkit::TempDir root("orvex-storage");
  const std::u8string name = u8"\u30bb\u30fc\u30d6\u30c7\u30fc\u30bf";  // "save data" in katakana
  const fs::path folder = root.path() / name;
  const std::u8string utf8 = folder.u8string();
  testkit::set_env("ORVEX_DATA_DIR", std::string(utf8.begin(), utf8.end()).c_str());
  EXPECT_EQ(choose_data_folder(std::nullopt, "zumbel"), folder);
  testkit::unset_env("ORVEX_DATA_DIR");
  {
    Storage s = Storage::open(folder, "zumbel");
    s.set("k", 7);
    s.save();
  }
  EXPECT_TRUE(fs::exists(folder / "save.json"));
  Storage again = Storage::open(folder, "zumbel");
  ASSERT_NE(again.get("k"), nullptr);
  EXPECT_EQ(*again.get("k"), 7);
}

}  // namespace
}  // namespace orvex::storage
