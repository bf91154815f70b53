#include "engine/app/assets.h"

namespace orvex::app {

bool is_existing_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) && !ec;
}

std::filesystem::path find_assets_folder(const AssetsSearch& search) {
  if (search.env_assets && is_existing_folder(*search.env_assets)) return *search.env_assets;
  if (search.exe_dir) {
    for (const char* candidate : {"assets", "../Resources/assets", "../assets", "../../assets"}) {
      auto path = *search.exe_dir / candidate;
      if (is_existing_folder(path / "sounds") || is_existing_folder(path / "locales"))
        return path.lexically_normal();
    }
  }
  if (search.fallback && is_existing_folder(*search.fallback)) return *search.fallback;
  return "assets";
}

}  // namespace orvex::app
