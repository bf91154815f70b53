/*
 * Chooses the assets folder by testing candidates in order of precedence. A folder named outright
 * need only exist, while one guessed from the executable's place must also hold game data, so an
 * unrelated folder called assets is passed over.
 */
#include "engine/app/assets.h"

namespace orvex::app {
namespace {

bool holds_assets(const std::filesystem::path& path) {
  return is_existing_folder(path / "sounds") || is_existing_folder(path / "locales");
}

}  // namespace

bool is_existing_folder(const std::filesystem::path& path) {
  // With the error code, a path that cannot be queried counts as no folder instead of throwing.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) && !ec;
}

std::filesystem::path find_assets_folder(const AssetsSearch& search) {
  if (search.env_assets && is_existing_folder(*search.env_assets)) return *search.env_assets;
  if (search.exe_dir) {
    for (const char* candidate : {"assets", "../Resources/assets", "../assets", "../../assets"}) {
      auto path = *search.exe_dir / candidate;
      if (holds_assets(path)) return path.lexically_normal();
    }
  }
  if (search.fallback && is_existing_folder(*search.fallback)) return *search.fallback;
  // An installed game: <prefix>/bin/<app> or <prefix>/games/<app> with its
  // data in <prefix>/share/<app>, wherever the prefix was unpacked.
  if (search.exe_dir && !search.app_id.empty()) {
    auto path = *search.exe_dir / ".." / "share" / search.app_id;
    if (holds_assets(path)) return path.lexically_normal();
  }
  // The last resort is returned unchecked, so callers must cope with a missing folder.
  return "assets";
}

}  // namespace orvex::app
