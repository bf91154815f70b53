// The save file under hostile conditions, through the whole game: a data
// folder that cannot be written, a data folder that is a file, and save.json
// replaced by something that is not a save. The game must start, keep
// running, warn where writes fail, and never damage what it cannot read.

#include <gtest/gtest.h>

#include "engine/storage/storage.h"
#include "tests/faults/fault_fixture.h"
#include "tests/support/case_name.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#elif !defined(_WIN32)
#include <unistd.h>
#endif

namespace faults {
namespace {

using orvex::storage::Json;
using orvex::testkit::TempDir;

// A player with progress: 12 points, an item, two bonus sounds, one score
// and a lowered music volume.
Json player_document() {
  return Json{
      {"save", {{"points", 12}, {"gcp", 1}, {"collection", {3, 1}}}},
      {"highscores", {{"entries", {{{"name", "Ann"}, {"score", 40}, {"extra", nullptr}}}}, {"capacity", 10}}},
      {"settings", {{"volume-music", 0.5}}}};
}

void expect_player_progress(FaultGame& game) {
  EXPECT_EQ(game.session().saved.points, 12);
  EXPECT_EQ(game.session().saved.gcp, 1);
  EXPECT_EQ(game.session().saved.collection, (std::vector<std::uint32_t>{3, 1}));
  EXPECT_NEAR(game.ctx().settings.get_number("volume-music"), 0.5, 1e-9);
}

void expect_new_player(FaultGame& game) { EXPECT_EQ(game.session().saved, zumbel::save::Save{}); }

// Makes a folder and the files in it unwritable for the life of the guard.
// Permissions do not stop root, so for root the file system's immutable flag
// is used where it is supported; ok() tells whether writes now fail.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
#ifdef _WIN32
    why_ = "read-only folders are not set up on Windows";
#else
    for (const auto& entry : fs::directory_iterator(folder_)) paths_.push_back(entry.path());
    paths_.push_back(folder_);
    if (geteuid() != 0) {
      for (const auto& p : paths_) {
        fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
      }
      chmodded_ = true;
    } else {
#ifdef __linux__
      for (const auto& p : paths_) {
        if (set_immutable(p, true)) {
          immutable_.push_back(p);
        } else {
          why_ = "running as root on a file system without the immutable flag";
          break;
        }
      }
#else
      why_ = "running as root, where permissions do not stop writes";
#endif
    }
    if (why_.empty() && writable()) why_ = "the folder stays writable for this user";
#endif
  }
  ~ReadOnlyFolder() { undo(); }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  void undo() {
#ifndef _WIN32
    if (chmodded_) {
      for (const auto& p : paths_) fs::permissions(p, fs::perms::owner_write, fs::perm_options::add);
      chmodded_ = false;
    }
#ifdef __linux__
    for (const auto& p : immutable_) set_immutable(p, false);
    immutable_.clear();
#endif
#endif
  }

 private:
#ifndef _WIN32
  bool writable() const {
    const auto probe = folder_ / "probe";
    std::error_code ec;
    {
      std::ofstream out(probe);
      if (!out) return false;
    }
    fs::remove(probe, ec);
    return true;
  }
#endif
#ifdef __linux__
  static bool set_immutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  std::vector<fs::path> immutable_;
#endif
  fs::path folder_;
  std::vector<fs::path> paths_;
  bool chmodded_ = false;
  std::string why_;
};

TEST(DataFolderFaults, ReadOnlyFolderKeepsTheSaveWarnsAndWritesOnceItIsWritableAgain) {
  TempDir data;
  const auto path = data.path() / "save.json";
  const std::string original = orvex::storage::serialise_document(player_document());
  write_bytes(path, original);
  ReadOnlyFolder read_only(data.path());
  if (!read_only.ok()) GTEST_SKIP() << read_only.why();

  GameOptions options;
  options.data_dir = data.path();
  FaultGame game(options);
  expect_player_progress(game);
  game.boot_to_menu();

  // A setting changed on the settings screen is saved at once: the write
  // fails, is reported, and the game goes on with the new value.
  ASSERT_TRUE(game.open_entry("settings"));
  ASSERT_EQ(game.top_name(), "settings");
  game.press(Key::ArrowLeft);  // master volume 1.0 -> 0.9
  EXPECT_EQ(game.log().count(spdlog::level::warn, "storage: could not write " + path.string()), 1);
  EXPECT_NEAR(game.ctx().settings.get_number("volume-master"), 0.9, 1e-6);
  game.press(Key::Escape);
  game.run_for(1.0);
  EXPECT_EQ(game.top_name(), "menu");
  EXPECT_FALSE(game.app().quit_requested());
  EXPECT_EQ(read_bytes(path), original);
  EXPECT_FALSE(fs::exists(data.path() / "save.json.tmp"));
  expect_player_progress(game);

  // Writable again: the next change writes everything, the change made
  // while the folder was read-only included.
  read_only.undo();
  ASSERT_TRUE(game.open_entry("settings"));
  game.press(Key::ArrowLeft);  // 0.9 -> 0.8
  const Json written = orvex::storage::parse_document(read_bytes(path));
  ASSERT_TRUE(written.contains("settings")) << read_bytes(path);
  EXPECT_NEAR(written["settings"]["volume-master"].get<double>(), 0.8, 1e-6);
  EXPECT_EQ(written["save"], player_document()["save"]);
  EXPECT_EQ(written["highscores"], player_document()["highscores"]);
  EXPECT_EQ(game.log().count(spdlog::level::warn, "storage: could not write " + path.string()), 1);
}

TEST(DataFolderFaults, DataFolderThatIsAFileStartsAFreshPlayerAndIsNeverTouched) {
  TempDir data;
  const auto blocker = data.path() / "zumbel-data";
  write_bytes(blocker, "a file where the data folder should be");
  GameOptions options;
  options.data_dir = blocker;
  FaultGame game(options);
  expect_new_player(game);
  game.boot_to_menu();

  ASSERT_TRUE(game.open_entry("settings"));
  game.press(Key::ArrowLeft);
  game.press(Key::ArrowLeft);
  // One warning per failed save, each naming the file that could not be made.
  EXPECT_EQ(
      game.log().count(spdlog::level::warn, "storage: could not write " + (blocker / "save.json").string()),
      2);
  EXPECT_NEAR(game.ctx().settings.get_number("volume-master"), 0.8, 1e-6);
  game.press(Key::Escape);
  game.run_for(0.5);
  EXPECT_EQ(game.top_name(), "menu");
  EXPECT_EQ(read_bytes(blocker), "a file where the data folder should be");
  EXPECT_TRUE(fs::is_regular_file(blocker));
}

// What stands at save.json before start-up.
struct BadSave {
  const char* label;
  std::function<void(const fs::path&)> make;
  bool is_folder;
};

void PrintTo(const BadSave& c, std::ostream* os) { *os << c.label; }

class SaveFileFaults : public ::testing::TestWithParam<BadSave> {};

// The unreadable file is left exactly as it was while the game runs; the
// first save replaces a file with a valid document, and a folder (which a
// save cannot replace) is reported and left alone.
TEST_P(SaveFileFaults, GameStartsWithDefaultsAndOnlyTheFirstSaveReplacesTheFile) {
  const BadSave& c = GetParam();
  TempDir data;
  const auto path = data.path() / "save.json";
  c.make(path);
  const std::string before = c.is_folder ? std::string() : read_bytes(path);

  GameOptions options;
  options.data_dir = data.path();
  FaultGame game(options);
  expect_new_player(game);
  game.boot_to_menu();
  game.run_for(1.0);
  // Nothing is written at start-up or while the player only listens.
  if (c.is_folder) {
    EXPECT_TRUE(fs::is_directory(path));
  } else {
    EXPECT_EQ(read_bytes(path), before);
  }
  EXPECT_TRUE(game.log().warnings_starting("storage:").empty());

  // Earn something and keep it: the session is saved as the main menu does
  // on its way out.
  game.session().saved.points = 9;
  zumbel::save::store_save(game.ctx());
  if (c.is_folder) {
    EXPECT_EQ(game.log().count(spdlog::level::warn, "storage: could not write " + path.string()), 1);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::exists(path / "keep.txt"));
  } else {
    EXPECT_TRUE(game.log().warnings_starting("storage:").empty());
    const Json written = orvex::storage::parse_document(read_bytes(path));
    ASSERT_TRUE(written.contains("save")) << read_bytes(path);
    EXPECT_EQ(written["save"]["points"], 9) << read_bytes(path);
    EXPECT_FALSE(fs::exists(data.path() / "save.json.tmp"));
  }
  game.run_for(0.5);
  EXPECT_EQ(game.top_name(), "menu");
  EXPECT_FALSE(game.app().quit_requested());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveFileFaults,
    ::testing::Values(BadSave{"Garbage",
                              [](const fs::path& p) {
                                static constexpr char kBytes[] =
                                    "\x89PNG\r\n\x1a\n\0\0{\"save\": {\"points\": 40";
                                write_bytes(p, std::string(kBytes, sizeof kBytes - 1));
                              },
                              false},
                      BadSave{"CutOffDocument",
                              [](const fs::path& p) {
                                const std::string whole =
                                    orvex::storage::serialise_document(player_document());
                                write_bytes(p, whole.substr(0, whole.size() / 2));
                              },
                              false},
                      BadSave{"Empty", [](const fs::path& p) { write_bytes(p, ""); }, false},
                      BadSave{"Folder",
                              [](const fs::path& p) {
                                fs::create_directories(p);
                                write_bytes(p / "keep.txt", "mine");
                              },
                              true}),
    orvex::testkit::CaseName{});

TEST(DataFolderFaults, LeftoverTemporaryFileDoesNotHideTheSaveAndIsReplacedByTheNextSave) {
  TempDir data;
  write_bytes(data.path() / "save.json", orvex::storage::serialise_document(player_document()));
  // A save cut off before its rename: the temporary file holds half a document.
  write_bytes(data.path() / "save.json.tmp", "{\n  \"save\": {\n    \"points\": 99");
  GameOptions options;
  options.data_dir = data.path();
  FaultGame game(options);
  expect_player_progress(game);
  game.boot_to_menu();
  game.session().saved.points = 13;
  zumbel::save::store_save(game.ctx());
  EXPECT_FALSE(fs::exists(data.path() / "save.json.tmp"));
  const Json written = orvex::storage::parse_document(read_bytes(data.path() / "save.json"));
  EXPECT_EQ(written["save"]["points"], 13);
  EXPECT_EQ(written["save"]["collection"], Json({3, 1}));
  EXPECT_EQ(written["highscores"], player_document()["highscores"]);
}

}  // namespace
}  // namespace faults
