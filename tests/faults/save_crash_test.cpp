// The save file survives the program being killed at any moment: a child
// process saves numbered documents in a loop through the real storage
// writer and is killed with SIGKILL at random moments, hundreds of times.
// After every kill save.json must parse as one of the documents written,
// never an older one than already seen, and never be missing.
//
// The child is this test program itself, started again with WRITER_ENV set:
// then only WriterLoop.RunsWhenStartedByTheCrashTest runs, and it saves until
// it is killed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/storage.h"
#include "game/save/save.h"
#include "tests/faults/fault_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace faults {
namespace {

using orvex::storage::Json;
using orvex::storage::Storage;

// The folder the child writes into; set only in the child.
constexpr const char* WRITER_ENV = "ORVEX_FAULTS_SAVE_WRITER";
// The child reports each finished save by writing one byte to this descriptor.
constexpr int PROGRESS_FD = 3;

// Document n: the player's record with n points and a collection whose
// length changes with n, so that consecutive files differ in size, plus an
// unrelated key that must survive every rewrite.
// Both helpers serve the crash test, which Windows does not build.
[[maybe_unused]] zumbel::save::Save numbered_save(std::int32_t n) {
  zumbel::save::Save save;
  save.points = n;
  save.gcp = n % 7;
  for (std::int32_t i = 0; i < n % 97; ++i) save.collection.push_back(static_cast<std::uint32_t>(n + i));
  return save;
}

[[maybe_unused]] Json player_name() { return Json("Crash Test Player"); }

#ifndef _WIN32

TEST(WriterLoop, RunsWhenStartedByTheCrashTest) {
  const char* folder = std::getenv(WRITER_ENV);
  if (folder == nullptr) GTEST_SKIP() << "the writer of SaveCrashSafety runs only in its child process";
  Storage storage = Storage::open(std::filesystem::path(folder), "zumbel");
  std::int32_t n = zumbel::save::read_save(storage).points;
  for (;;) {
    ++n;
    zumbel::save::write_save(storage, numbered_save(n));
    const char done = 1;
    if (::write(PROGRESS_FD, &done, 1) != 1) std::_Exit(3);
  }
}

class SaveCrashSafety : public ::testing::Test {
 protected:
  // Starts the child; its progress comes in on `progress`.
  pid_t spawn_writer(const std::filesystem::path& folder, int& progress) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The read end goes first: it may hold the number the write end moves to.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], PROGRESS_FD);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.push_back(std::string(WRITER_ENV) + "=" + folder.string());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=WriterLoop.RunsWhenStartedByTheCrashTest";
    char* argv[] = {exe.data(), filter.data(), nullptr};

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      return -1;
    }
    progress = fds[0];
    return pid;
  }

  // Reads `count` progress bytes; false when the child stopped or stayed
  // silent for too long.
  static bool await_saves(int progress, int count) {
    for (int got = 0; got < count;) {
      pollfd p{progress, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return false;
      char buffer[1];
      if (::read(progress, buffer, 1) != 1) return false;
      ++got;
    }
    return true;
  }
};

// A folder for the run, in memory where the system offers it: a kill does
// not lose what a process wrote to the page cache, so the file system's
// flushes only slow the loop down without changing what is tested.
class CrashFolder {
 public:
  CrashFolder() {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    if (std::filesystem::is_directory(shm, ec)) {
      std::random_device rd;
      auto candidate = shm / ("orvex-crash-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
    if (path_.empty()) {
      fallback_ = std::make_unique<orvex::testkit::TempDir>();
      path_ = fallback_->path();
    }
  }
  ~CrashFolder() {
    std::error_code ec;
    if (!fallback_) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::unique_ptr<orvex::testkit::TempDir> fallback_;
};

TEST_F(SaveCrashSafety, KilledWhileSavingAlwaysLeavesAWholeDocument) {
  CrashFolder dir;
  const auto path = dir.path() / "save.json";
  // The first document, written by the same writer before any child runs.
  {
    Storage storage = Storage::open(dir.path(), "zumbel");
    storage.set("player-name", player_name());
    zumbel::save::write_save(storage, numbered_save(0));
  }

  constexpr int kKills = 300;
  std::mt19937_64 rng(20261213);
  std::uniform_int_distribution<int> saves_first(1, 3);
  std::uniform_int_distribution<int> extra_us(0, 400);
  std::int32_t last_seen = 0;
  int torn_temporaries = 0;
  const auto started = std::chrono::steady_clock::now();

  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    int progress = -1;
    const pid_t pid = spawn_writer(dir.path(), progress);
    ASSERT_GT(pid, 0) << "could not start the writer";
    const bool saving = await_saves(progress, saves_first(rng));
    // A random extra moment, so that the kill lands anywhere in a save.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(extra_us(rng));
    while (std::chrono::steady_clock::now() < until) {
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(progress);
    ASSERT_TRUE(saving) << "the writer stopped on its own (status " << status << ")";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // Read it the way start-up does, and also insist on strict JSON.
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << "save.json is gone";
    const std::string bytes = read_bytes(path);
    const Json strict = Json::parse(bytes, nullptr, false);
    ASSERT_FALSE(strict.is_discarded()) << "half-written save.json: " << bytes.size() << " bytes";
    const Storage reread = Storage::open(dir.path(), "zumbel");
    ASSERT_NE(reread.get(zumbel::save::SAVE_KEY), nullptr);
    const auto save = zumbel::save::parse_save(*reread.get(zumbel::save::SAVE_KEY));
    ASSERT_TRUE(save.has_value());
    EXPECT_EQ(*save, numbered_save(save->points));
    ASSERT_NE(reread.get("player-name"), nullptr);
    EXPECT_EQ(*reread.get("player-name"), player_name());
    // At least the saves the child reported, and never an older document.
    ASSERT_GT(save->points, last_seen);
    last_seen = save->points;
    if (std::filesystem::exists(dir.path() / "save.json.tmp")) ++torn_temporaries;
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RecordProperty("kills", kKills);
  RecordProperty("documents", last_seen);
  RecordProperty("leftover_temporaries", torn_temporaries);
  std::printf("%d kills, %d documents, %d left a temporary file, %.2f s\n", kKills, last_seen,
              torn_temporaries, seconds);

  // Whatever the last kill left behind, the next run reads the last whole
  // document and its first save clears the temporary file away.
  Storage next = Storage::open(dir.path(), "zumbel");
  EXPECT_EQ(zumbel::save::read_save(next), numbered_save(last_seen));
  zumbel::save::write_save(next, numbered_save(last_seen + 1));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "save.json.tmp"));
  EXPECT_EQ(zumbel::save::read_save(Storage::open(dir.path(), "zumbel")), numbered_save(last_seen + 1));
}

#else

TEST(SaveCrashSafety, KilledWhileSavingAlwaysLeavesAWholeDocument) {
  GTEST_SKIP() << "killing a child process at random moments is set up on POSIX systems only";
}

#endif

}  // namespace
}  // namespace faults
