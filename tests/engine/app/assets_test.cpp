#include "engine/app/assets.h"

#include <gtest/gtest.h>

#include <fstream>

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

}  // namespace
}  // namespace orvex::app
