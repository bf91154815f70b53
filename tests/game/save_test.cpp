/*
 * Tests how a player's save is read from JSON, written back and kept in a session while the game
 * runs. parse_save tells a valid value from an invalid one, and read_save turns an invalid or
 * absent value into a new player's save. A session takes its copy at creation; changes stay in
 * memory until store_save writes them, and reload_save goes back to the stored copy. The session
 * tests work on a real file in a folder of their own, and also cover the menu music, whose handle
 * the session holds.
 */
#include "game/save/save.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/audio/sound_library.h"
#include "engine/screens/context.h"
#include "game/screens/main_menu.h"
#include "tests/game/screen_fixture.h"

namespace {

using nlohmann::json;
using zumbel::save::Save;
using zumbel::save::Session;

// The arguments follow the field order of Save, which is also the order of the stored array form.
Save make(std::int32_t speed_down, std::int32_t gcp, std::int32_t pointer, std::int32_t mega_pointer,
          std::int32_t mega_speed, std::int32_t points, std::vector<std::uint32_t> collection) {
  return Save{speed_down, gcp, pointer, mega_pointer, mega_speed, points, std::move(collection)};
}

TEST(SaveRead, NewPlayerDefaults) {
  // The cast picks the overload that takes a pointer to a value. A null pointer and a storage
  // without a save must give the same result, with 5 points and all else empty.
  const Save fresh = zumbel::save::read_save(static_cast<const json*>(nullptr));
  EXPECT_EQ(fresh, make(0, 0, 0, 0, 0, 5, {}));
  orvex::storage::Storage empty;
  EXPECT_EQ(zumbel::save::read_save(empty), fresh);
}

TEST(SaveRead, StoredFormsAndTheirValidity) {
  struct Case {
    json stored;
    // An empty object or array is valid and equal to Save{}, which is not the same as nothing.
    // read_save hides that difference, so both functions are checked.
    std::optional<Save> parsed;  // nothing: the value is invalid
  };
  // Numbers must be stored as integers within the range of their field: 5.0 is refused although it
  // is whole, and so is 2147483648, one above the 32-bit maximum. Unknown members are ignored
  // whatever their type. One bad field makes the whole value invalid, so points 12 next to gcp 2.5
  // is lost as well.
  const std::vector<Case> cases = {
      // Object form: members by name, missing ones at their defaults.
      {{{"points", 12}}, make(0, 0, 0, 0, 0, 12, {})},
      {{{"speed_down", 1},
        {"gcp", 2},
        {"pointer", 3},
        {"mega_pointer", 4},
        {"mega_speed", 5},
        {"points", 6},
        {"collection", {7, 8}}},
       make(1, 2, 3, 4, 5, 6, {7, 8})},
      {{{"gcp", -3}}, make(0, -3, 0, 0, 0, 5, {})},
      {{{"pointer", 2}, {"colour", "red"}, {"version", 2.5}}, make(0, 0, 2, 0, 0, 5, {})},
      {{{"points", 2147483647}, {"gcp", -2147483647 - 1}, {"collection", {0u, 4294967295u}}},
       make(0, -2147483647 - 1, 0, 0, 0, 2147483647, {0, 4294967295u})},
      {json::object(), Save{}},
      // Object form, invalid: every field falls back, including points.
      {{{"gcp", 2.5}, {"points", 12}}, std::nullopt},
      {{{"points", 5.0}}, std::nullopt},
      {{{"points", "12"}, {"gcp", 1}}, std::nullopt},
      {{{"points", 2147483648u}}, std::nullopt},
      {{{"points", -2147483649LL}}, std::nullopt},
      {{{"gcp", nullptr}}, std::nullopt},
      {{{"collection", {1, -1}}, {"points", 9}}, std::nullopt},
      {{{"collection", {4294967296LL}}}, std::nullopt},
      {{{"collection", {1.5}}}, std::nullopt},
      {{{"collection", 3}, {"points", 9}}, std::nullopt},
      // Array form: fields in record order, short arrays padded with defaults.
      {json::array({1, 2, 3}), make(1, 2, 3, 0, 0, 5, {})},
      {json::array(), Save{}},
      {json::array({1, 2, 3, 4, 5, 6, json::array({9, 10})}), make(1, 2, 3, 4, 5, 6, {9, 10})},
      {json::array({0, 0, 0, 0, 0, 40}), make(0, 0, 0, 0, 0, 40, {})},
      // Array form, invalid.
      {json::array({1, 2, 3, 4, 5, 6, json::array(), 8}), std::nullopt},
      {json::array({1, 2.5}), std::nullopt},
      {json::array({1, 2, 3, 4, 5, 6, 7}), std::nullopt},
      {json::array({1, 2, 3, 4, 5, 6, json::array({-2})}), std::nullopt},
      // Anything else.
      {json(12), std::nullopt},
      {json("save"), std::nullopt},
      {json(true), std::nullopt},
      {json(nullptr), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zumbel::save::parse_save(c.stored), c.parsed) << c.stored.dump();
    // An invalid value reads as a new player's save, every field included.
    EXPECT_EQ(zumbel::save::read_save(&c.stored), c.parsed.value_or(Save{})) << c.stored.dump();
  }
}

TEST(SaveWrite, FreshSaveHasTheDocumentedForm) {
  json document = {{"save", zumbel::save::to_json(Save{})}};
  // The text is compared exactly. The members come in alphabetical order because the JSON library
  // keeps object keys sorted, not in the order of the fields.
  EXPECT_EQ(orvex::storage::serialise_document(document),
            "{\n"
            "  \"save\": {\n"
            "    \"collection\": [],\n"
            "    \"gcp\": 0,\n"
            "    \"mega_pointer\": 0,\n"
            "    \"mega_speed\": 0,\n"
            "    \"pointer\": 0,\n"
            "    \"points\": 5,\n"
            "    \"speed_down\": 0\n"
            "  }\n"
            "}");
}

TEST(SaveWrite, EveryFieldRoundTrips) {
  // The collection is out of order and holds 3 twice, so sorting or removing duplicates would
  // show. The other values include a negative count and both 32-bit maxima.
  const Save save = make(-1, 2, 3, 4, 5, 2147483647, {75, 3, 3, 4294967295u});
  const json stored = zumbel::save::to_json(save);
  EXPECT_EQ(stored.size(), 7u);
  EXPECT_EQ(zumbel::save::parse_save(stored), save);
}

// A context whose save file lives in a folder of its own under the build folder.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the name of the running test, so tests of this fixture do not share a
    // file.
    folder_ = std::filesystem::current_path() /
              (std::string("save-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run may have left, as an old save would be read as the stored one.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    ctx_ = std::make_unique<orvex::screens::Context>();
    ctx_->storage = orvex::storage::Storage::open_file(file());
  }
  void TearDown() override {
    // The context goes first, so its storage no longer exists when the folder is deleted.
    ctx_.reset();
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path file() const { return folder_ / "save.json"; }

  // A sound of the given length at the mixer's rate, stored in the library.
  void add_sound(const std::string& name, double seconds) {
    auto sound = std::make_shared<orvex::audio::Sound>();
    sound->channels = 1;
    sound->sample_rate = ctx_->audio.sample_rate();
    // One channel, so the sample count is the length times the rate: at 48000 per second, 0.25 s
    // needs 12000 samples.
    sound->samples.assign(static_cast<std::size_t>(seconds * sound->sample_rate), 0.25f);
    ctx_->audio.library().insert(name, sound);
  }

  std::filesystem::path folder_;
  std::unique_ptr<orvex::screens::Context> ctx_;
};

TEST_F(SessionTest, SessionStartsFromTheStoredSave) {
  ctx_->storage.set("save", json{{"points", 12}, {"collection", {4}}});
  Session& created = zumbel::save::create_session(*ctx_);
  Session& s = zumbel::save::session(*ctx_);
  // The session lives in the context, and later calls return that same object, not a copy.
  EXPECT_EQ(&created, &s);
  EXPECT_EQ(s.saved, make(0, 0, 0, 0, 0, 12, {4}));
  EXPECT_FALSE(s.music.has_value());
  EXPECT_EQ(s.score, 0);
  EXPECT_EQ(s.purchase_counter, 0u);
  EXPECT_FALSE(s.returning);
}

TEST_F(SessionTest, StoreSaveWritesTheFileAtOnce) {
  Session& s = zumbel::save::create_session(*ctx_);
  s.saved.points = 9;
  s.saved.gcp = 2;
  s.saved.collection = {75};
  zumbel::save::store_save(*ctx_);

  // A second storage reads the file while the first is still open, so the values must have reached
  // the disk and not just the first one's memory.
  auto reopened = orvex::storage::Storage::open_file(file());
  EXPECT_EQ(zumbel::save::read_save(reopened), make(0, 2, 0, 0, 0, 9, {75}));
}

TEST_F(SessionTest, ReloadSaveDropsUnsavedProgressOnly) {
  Session& s = zumbel::save::create_session(*ctx_);
  s.saved.pointer = 3;
  s.saved.points = 20;
  zumbel::save::store_save(*ctx_);

  // Items used and a bonus won during a game, then the game ends unsaved.
  s.saved.pointer = 1;
  s.saved.points = 2;
  s.saved.collection.push_back(8);
  s.score = 4200;
  s.purchase_counter = 2;
  s.returning = true;
  zumbel::save::reload_save(*ctx_);

  // The saved part is replaced as a whole, so the collection entry is gone too. The rest of the
  // session keeps its values, and the reference s stays valid.
  EXPECT_EQ(s.saved, make(0, 0, 3, 0, 0, 20, {}));
  EXPECT_EQ(s.score, 4200);
  EXPECT_EQ(s.purchase_counter, 2u);
  EXPECT_TRUE(s.returning);
}

TEST_F(SessionTest, ReloadSaveOfAnInvalidValueGivesDefaults) {
  Session& s = zumbel::save::create_session(*ctx_);
  s.saved.points = 30;
  // The bad value is set after the session was created, so the reload is what meets it. The 30
  // points must not survive.
  ctx_->storage.set("save", json{{"gcp", 2.5}});
  zumbel::save::reload_save(*ctx_);
  EXPECT_EQ(s.saved, Save{});
}

TEST_F(SessionTest, MissingSessionIsFatal) {
  // This style runs the test program anew for the child process, which suits a process that may
  // have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(zumbel::save::session(*ctx_), "no state of type zumbel::save::Session");
}

TEST_F(SessionTest, MenuMusicLoopsUntilStopped) {
  add_sound("menu", 0.25);
  Session& s = zumbel::save::create_session(*ctx_);

  zumbel::start_menu_music(*ctx_, 0.0f);
  ASSERT_TRUE(s.music.has_value());
  // The handle is copied because the next start replaces the one in the session, and the old sound
  // still has to be checked.
  const orvex::audio::SoundHandle first = *s.music;
  EXPECT_EQ(first.name(), "menu");
  ctx_->audio.advance(1.0);  // four times the sound's length: only a loop is still playing
  EXPECT_FALSE(first.finished());

  // Starting again replaces the running music.
  zumbel::start_menu_music(*ctx_, 0.5f);
  ASSERT_TRUE(s.music.has_value());
  const orvex::audio::SoundHandle second = *s.music;
  EXPECT_NE(second.id(), first.id());
  ctx_->audio.advance(0.1);
  EXPECT_TRUE(first.finished());
  EXPECT_FALSE(second.finished());

  zumbel::stop_menu_music(*ctx_);
  EXPECT_FALSE(s.music.has_value());
  // Stopping empties the session's handle at once, but the sound itself is checked after the mixer
  // has moved on.
  ctx_->audio.advance(0.1);
  EXPECT_TRUE(second.finished());

  zumbel::stop_menu_music(*ctx_);  // nothing left to stop
  EXPECT_FALSE(s.music.has_value());
}

TEST_F(SessionTest, MissingMenuSoundLeavesMusicEmpty) {
  // No sound was added to the library, so starting the music must leave the handle empty and not
  // fail.
  Session& s = zumbel::save::create_session(*ctx_);
  zumbel::start_menu_music(*ctx_, 0.0f);
  EXPECT_FALSE(s.music.has_value());
}

// Through start-up: a save member written twice makes the saved value
// invalid, so the player gets a new player's defaults, not the last value.
TEST(SaveRead, AMemberWrittenTwiceInTheFileGivesTheDefaults) {
  struct Case {
    const char* file;
    std::int32_t points;
  };
  // A parsed JSON object cannot hold a member twice, so these cases have to start from file text.
  // Repeating gcp with the same value is enough to lose the 9 points, and the last case shows that
  // the same save without the repeat is read.
  const std::vector<Case> cases = {
      {R"({"save": {"points": 3, "points": 9}})", 5},
      {R"({"save": {"points": 9, "gcp": 1, "gcp": 1}})", 5},
      {R"({"save": {"points": 9, "gcp": 1}})", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    screen_test::RigOptions options;
    options.save_file = c.file;
    // The first screen is empty, since just the session made at start-up is looked at.
    options.first = [](orvex::screens::Context&) { return orvex::screens::ScreenPtr(); };
    screen_test::Rig rig(options);
    EXPECT_EQ(rig.session().saved.points, c.points);
  }
}

}  // namespace
