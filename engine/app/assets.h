#pragma once
// Finding the assets folder at start-up.

#include <filesystem>
#include <optional>
#include <string>

namespace orvex::app {

struct AssetsSearch {
  std::optional<std::string> env_assets;          // ORVEX_ASSETS
  std::optional<std::filesystem::path> exe_dir;   // folder of the executable
  std::optional<std::filesystem::path> fallback;  // the game's build-time folder
  std::string app_id;                             // names the installed data folder
};

// First match: ORVEX_ASSETS naming an existing folder; then, beside the
// executable, the first of assets, ../Resources/assets, ../assets,
// ../../assets holding a sounds or locales folder; then the fallback if it
// exists; then the installed data folder ../share/<app_id> beside the
// executable (bin/ or games/ under an install prefix) holding a sounds or
// locales folder; else the relative path "assets".
std::filesystem::path find_assets_folder(const AssetsSearch& search);

// A path that can be queried and is a directory (links followed).
bool is_existing_folder(const std::filesystem::path& path);

}  // namespace orvex::app
