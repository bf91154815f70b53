#include "engine/app/assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/support/harness.h"

namespace orvex::app {
namespace {

namespace fs = std::filesystem;

TEST(AssetsSearch, FirstMatchWins) {
  testkit::TempDir tmp;
  auto root = tmp.path();
  // root/bin/zumbel; candidates relative to root/bin.
  fs::create_directories(root / "bin");
  fs::create_directories(root / "env");
  std::ofstream(root / "a-file") << "x";
  fs::create_directories(root / "bin" / "assets");                    // exists, but neither sub-folder
  fs::create_directories(root / "Resources" / "assets" / "locales");  // ../Resources/assets
  fs::create_directories(root / "assets" / "sounds");                 // ../assets
  fs::create_directories(root / "fallback");

  AssetsSearch s;
  s.exe_dir = root / "bin";
  s.fallback = root / "fallback";

  s.env_assets = (root / "env").string();
  EXPECT_EQ(find_assets_folder(s), root / "env");

  // A file, not a folder: ignored, the search goes on.
  s.env_assets = (root / "a-file").string();
  EXPECT_EQ(find_assets_folder(s), root / "Resources" / "assets");

  s.env_assets.reset();
  fs::remove_all(root / "Resources");
  EXPECT_EQ(find_assets_folder(s), root / "assets");

  fs::remove_all(root / "assets");
  EXPECT_EQ(find_assets_folder(s), root / "fallback");

  s.exe_dir.reset();
  s.fallback = root / "missing";
  EXPECT_EQ(find_assets_folder(s), fs::path("assets"));
}

// The installed layout: <prefix>/bin or <prefix>/games holds the program and
// <prefix>/share/<app_id> its data. It comes after every other candidate
// and before the relative last resort.
TEST(AssetsSearch, InstalledDataFolderBesideThePrefix) {
  struct Case {
    const char* what;
    const char* exe_dir;               // relative to the prefix
    std::vector<const char*> folders;  // created under the prefix
    bool with_fallback;                // a fallback folder that exists
    const char* app_id;
    const char* expected;  // relative to the prefix; "" for the relative "assets"
  };
  const std::vector<Case> cases = {
      {"bin/ with sounds", "bin", {"share/zumbel/sounds"}, false, "zumbel", "share/zumbel"},
      {"games/ with locales", "games", {"share/zumbel/locales"}, false, "zumbel", "share/zumbel"},
      {"neither sub-folder", "bin", {"share/zumbel/other"}, false, "zumbel", ""},
      {"another game's folder", "bin", {"share/other/sounds"}, false, "zumbel", ""},
      {"no app id", "bin", {"share/zumbel/sounds"}, false, "", ""},
      {"the fallback comes first", "bin", {"share/zumbel/sounds"}, true, "zumbel", "fallback"},
      {"beside the program comes first",
       "bin",
       {"share/zumbel/sounds", "assets/locales"},
       false,
       "zumbel",
       "assets"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir tmp;
    const fs::path prefix = tmp.path() / "moved" / "usr";
    fs::create_directories(prefix / c.exe_dir);
    for (const char* folder : c.folders) fs::create_directories(prefix / folder);
    AssetsSearch s;
    s.exe_dir = prefix / c.exe_dir;
    s.app_id = c.app_id;
    if (c.with_fallback) {
      fs::create_directories(prefix / "fallback");
      s.fallback = prefix / "fallback";
    }
    const fs::path expected = *c.expected ? prefix / c.expected : fs::path("assets");
    EXPECT_EQ(find_assets_folder(s), expected);
  }
}

}  // namespace
}  // namespace orvex::app
