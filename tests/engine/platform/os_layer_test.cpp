// The OS layer under engine/platform: the same cases on every OS, so the
// Windows implementation is held to what the POSIX one does. Names in
// Japanese check that nothing narrows a path or a value to a code page.

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/i18n/catalogue.h"
#include "engine/platform/clock.h"
#include "engine/platform/environment.h"
#include "engine/platform/files.h"
#include "engine/platform/system_languages.h"
#include "engine/platform/thread_name.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;

// "Save data" in katakana, as UTF-8 bytes.
const std::u8string kJapanese = u8"\u30bb\u30fc\u30d6\u30c7\u30fc\u30bf";

// Copies the UTF-8 bytes unchanged. Since C++20 a u8string is a type of its own and does not
// convert to std::string.
std::string as_bytes(const std::u8string& text) { return std::string(text.begin(), text.end()); }

// Gives each test a new folder whose own name is Japanese, so even a file with an ASCII name has a
// path that a code page could spoil.
class JapaneseFolder : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_); }
  // Opens through open_file, so the wide path handling is used here too. A failed open returns a
  // marker text, which then shows up in the failed comparison.
  std::string read(const fs::path& path) {
    std::FILE* file = open_file(path, "rb");
    if (file == nullptr) return "<cannot open>";
    std::string text;
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
  }
  testkit::TempDir root_{"orvex-os"};
  // Built from root_, so it has to stay declared after it: members are initialized in the order of
  // their declaration.
  fs::path dir_ = root_.path() / kJapanese;
};

TEST_F(JapaneseFolder, SyncedWriteThenReplaceKeepsOnlyTheNewFile) {
  const fs::path target = dir_ / (kJapanese + u8".json");
  // Placed beside the target, so both are on one file system, which a rename needs.
  const fs::path temporary = dir_ / "save.json.tmp";
  ASSERT_TRUE(write_file_synced(target, "one"));
  EXPECT_EQ(read(target), "one");
  ASSERT_TRUE(write_file_synced(temporary, "two!"));
  ASSERT_TRUE(replace_file(temporary, target));
  EXPECT_EQ(read(target), "two!");
  EXPECT_FALSE(fs::exists(temporary));
  // Writing again truncates.
  ASSERT_TRUE(write_file_synced(target, "3"));
  // "3" is shorter than the "two!" before it, so a write that did not truncate would read back as
  // "3wo!".
  EXPECT_EQ(read(target), "3");
}

TEST_F(JapaneseFolder, WriteAndReplaceFailWhereThereIsNoFolder) {
  // The write does not create missing folders. The replace below fails for another reason: its
  // source does not exist.
  EXPECT_FALSE(write_file_synced(dir_ / "absent" / "file", "x"));
  EXPECT_FALSE(replace_file(dir_ / "absent.tmp", dir_ / "file"));
}

TEST_F(JapaneseFolder, OpenFileSeeksAndTellsWithStatus) {
  const fs::path path = dir_ / (kJapanese + u8".bin");
  std::FILE* out = open_file(path, "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("0123456789", out);
  // Closing flushes the ten buffered bytes; before that the size asked for below could still be 0.
  std::fclose(out);

  std::FILE* in = open_file(path, "rb");
  ASSERT_NE(in, nullptr);
  const auto status = open_file_status(in);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->size, 10u);
  EXPECT_FALSE(status->is_directory);
  // Each digit sits at its own offset, so reading '4' proves the position. Seeking returns 0 on
  // success, as fseek does.
  EXPECT_EQ(seek_file(in, 4, SEEK_SET), 0);
  EXPECT_EQ(tell_file(in), 4);
  EXPECT_EQ(std::fgetc(in), '4');
  // One back from the end of ten bytes is offset 9, no matter that fgetc had moved the position to
  // 5.
  EXPECT_EQ(seek_file(in, -1, SEEK_END), 0);
  EXPECT_EQ(tell_file(in), 9);
  std::fclose(in);

  EXPECT_EQ(open_file(dir_ / "absent.bin", "rb"), nullptr);
  // A folder either does not open (Windows) or says it is one.
  if (std::FILE* folder = open_file(dir_, "rb")) {
    const auto folder_status = open_file_status(folder);
    // Closed before the assertions, so a failing one does not leave the folder open.
    std::fclose(folder);
    ASSERT_TRUE(folder_status.has_value());
    EXPECT_TRUE(folder_status->is_directory);
  }
}

// A variable that is set but empty must stay distinct from an unset one: the first gives an empty
// string, the second no value.
TEST(EnvironmentVariable, UnsetEmptyAndUtf8Values) {
  constexpr const char* kName = "ORVEX_OS_LAYER_TEST";
  testkit::unset_env(kName);
  EXPECT_EQ(environment_variable(kName), std::nullopt);
  testkit::set_env(kName, "");
  EXPECT_EQ(environment_variable(kName), std::string());
  testkit::set_env(kName, "plain");
  EXPECT_EQ(environment_variable(kName), std::string("plain"));
#ifdef _WIN32
  // Set the way Explorer passes it on: in UTF-16.
  SetEnvironmentVariableW(L"ORVEX_OS_LAYER_TEST", L"\u30bb\u30fc\u30d6\u30c7\u30fc\u30bf");
#else
  testkit::set_env(kName, as_bytes(kJapanese).c_str());
#endif
  EXPECT_EQ(environment_variable(kName), as_bytes(kJapanese));
  testkit::unset_env(kName);
}

TEST(WallClock, AgreesWithTheStandardClock) {
  const auto standard = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  const std::int64_t ours = wall_clock_nanoseconds();
  // The two clocks are read one after the other, so a second of difference is allowed. A wrong
  // unit or epoch would be off by far more.
  EXPECT_LT(std::llabs(ours - standard), 1'000'000'000LL);
}

TEST(SystemLanguages, AreLanguageTagsTheCatalogueAccepts) {
#ifndef _WIN32
  testkit::set_env("LANGUAGE", "pt_BR:en");
#endif
  const auto languages = system_languages();
#ifndef _WIN32
  // Put back before the comparison, so a failure does not leave the variable set for later tests.
  // Of the list "pt_BR:en" only the first entry is expected back.
  testkit::unset_env("LANGUAGE");
  EXPECT_EQ(languages, std::vector<std::string>{"pt_BR"});
#else
  // Wine and Windows both report at least the user's display language.
  ASSERT_FALSE(languages.empty());
  for (const std::string& language : languages) EXPECT_TRUE(i18n::is_language_id(language)) << language;
#endif
}

TEST(UserDataRoot, IsTheRoamingFolderOnWindows) {
  const auto root = user_data_root();
  ASSERT_TRUE(root.has_value());
#ifdef _WIN32
  const auto appdata = environment_variable("APPDATA");
  ASSERT_TRUE(appdata.has_value());
  // The value is UTF-8, so it goes through a u8string; Windows would read a plain std::string in
  // the current code page.
  EXPECT_EQ(*root, fs::path(std::u8string(appdata->begin(), appdata->end())));
#else
  EXPECT_TRUE(root->is_absolute());
#endif
}

TEST(ThreadName, IsWhatTheSystemReportsBack) {
  set_current_thread_name("orvex-test-thread-name");
#ifdef _WIN32
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time, so the test program still starts on a system without this function and
  // the test is skipped there.
  const auto get_description = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) GTEST_SKIP() << "this system has no thread descriptions";
  PWSTR name = nullptr;
  ASSERT_TRUE(SUCCEEDED(get_description(GetCurrentThread(), &name)));
  const std::wstring got = name;
  // The system allocated this text and the caller must free it, hence the copy into got first.
  LocalFree(name);
  EXPECT_EQ(got, L"orvex-test-thread-name");
#else
  // Room for 15 bytes and the closing zero. Linux refuses a longer name outright, so the 22
  // characters must be cut before they are handed over.
  char name[16] = {};
  ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
  // Linux keeps 15 bytes.
  EXPECT_STREQ(name, "orvex-test-thre");
#endif
}

}  // namespace
}  // namespace orvex::platform
