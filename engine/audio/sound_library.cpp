#include "engine/audio/sound_library.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/core/log.h"
#include "engine/audio/decode.h"

namespace orvex::audio {
namespace {

// Lets the maps be searched with a string_view without building a string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

template <typename Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, NameEqual>;
using NameSet = std::unordered_set<std::string, NameHash, NameEqual>;

constexpr std::string_view kExtensions[] = {"wav", "ogg", "oga", "mp3", "flac"};

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The position of the dot that starts a sound file's extension, or npos when
// the file name is not one of ours. Hidden names (a leading ".", such as the
// "._x.wav" companions some systems leave next to copied files) are never
// sounds.
std::size_t sound_extension_dot(std::string_view file_name) {
  if (file_name.starts_with('.')) return std::string_view::npos;
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return std::string_view::npos;
  const auto extension = file_name.substr(dot + 1);
  for (auto known : kExtensions) {
    if (equals_ascii_nocase(extension, known)) return dot;
  }
  return std::string_view::npos;
}

void scan_into(const std::filesystem::path& folder, const std::string& prefix, std::vector<SoundFile>& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::directory_entry& entry = *it;
    // The entry's type comes with the folder listing where the file system
    // gives it, so these ask the system nothing per file; a stat per file
    // made the listing of a thousand sounds ten times slower.
    std::error_code type_ec;
    const bool is_link = entry.is_symlink(type_ec);
    const bool is_folder = !type_ec && !is_link && entry.is_directory(type_ec);
    if (type_ec) continue;
    const std::string file_name = entry.path().filename().string();
    // A link to a folder is a file candidate like any other non-folder, so it
    // is never entered (no cycles, no scanning outside the sounds folder).
    if (is_folder) {
      scan_into(entry.path(), prefix + file_name + "/", out);
      continue;
    }
    const auto dot = sound_extension_dot(file_name);
    if (dot == std::string_view::npos) continue;
    std::string name = prefix + file_name.substr(0, dot);
    std::replace(name.begin(), name.end(), '\\', '/');
    out.push_back(SoundFile{std::move(name), entry.path()});
  }
}

}  // namespace

struct SoundLibrary::Maps {
  mutable std::shared_mutex loaded_mutex;
  NameMap<SoundPtr> loaded;
  mutable std::shared_mutex registered_mutex;
  NameMap<std::filesystem::path> registered;
  mutable std::shared_mutex failed_mutex;
  NameSet failed;
};

SoundLibrary::SoundLibrary() : maps_(std::make_shared<Maps>()) {}

std::vector<SoundFile> SoundLibrary::scan_sound_files(const std::filesystem::path& folder) {
  std::vector<SoundFile> files;
  scan_into(folder, "", files);
  return files;
}

std::size_t SoundLibrary::load_folder(const std::filesystem::path& folder) {
  std::size_t decoded = 0;
  for (auto& file : scan_sound_files(folder)) {
    auto sound = decode_file(file.path);
    if (!sound) {
      ORVEX_WARN(log::kAudioLibrary, "audio: skipping {}: {}", file.path.string(), sound.error().message);
      continue;
    }
    insert(std::move(file.name), std::make_shared<const Sound>(std::move(*sound)));
    ++decoded;
  }
  return decoded;
}

std::size_t SoundLibrary::register_folder(const std::filesystem::path& folder) {
  auto files = scan_sound_files(folder);
  std::unique_lock lock(maps_->registered_mutex);
  for (auto& file : files) maps_->registered.insert_or_assign(std::move(file.name), std::move(file.path));
  return files.size();
}

SoundPtr SoundLibrary::get(std::string_view name) const {
  {
    std::shared_lock lock(maps_->loaded_mutex);
    if (auto it = maps_->loaded.find(name); it != maps_->loaded.end()) return it->second;
  }
  std::filesystem::path path;
  {
    std::shared_lock lock(maps_->registered_mutex);
    auto it = maps_->registered.find(name);
    if (it == maps_->registered.end()) return nullptr;
    path = it->second;
  }
  {
    std::shared_lock lock(maps_->failed_mutex);
    if (maps_->failed.contains(name)) return nullptr;
  }

  auto decoded = decode_file(path);
  if (!decoded) {
    bool first_failure = false;
    {
      std::unique_lock lock(maps_->failed_mutex);
      first_failure = maps_->failed.emplace(name).second;
    }
    // Two threads may decode the same broken file at once; only the one that
    // recorded the failure warns, so each name is reported once per run.
    if (first_failure) {
      ORVEX_WARN(log::kAudioLibrary, "audio: cannot decode {}: {}", path.string(), decoded.error().message);
    }
    return nullptr;
  }
  auto sound = std::make_shared<const Sound>(std::move(*decoded));
  {
    std::unique_lock lock(maps_->loaded_mutex);
    maps_->loaded.insert_or_assign(std::string(name), sound);
  }
  return sound;
}

bool SoundLibrary::is_loaded(std::string_view name) const {
  std::shared_lock lock(maps_->loaded_mutex);
  return maps_->loaded.contains(name);
}

float SoundLibrary::duration(std::string_view name) const {
  const SoundPtr sound = get(name);
  if (!sound) return 0.0f;
  return static_cast<float>(sound->frames()) /
         static_cast<float>(std::max<std::uint32_t>(sound->sample_rate, 1));
}

bool SoundLibrary::contains(std::string_view name) const {
  {
    std::shared_lock lock(maps_->loaded_mutex);
    if (maps_->loaded.contains(name)) return true;
  }
  std::shared_lock lock(maps_->registered_mutex);
  return maps_->registered.contains(name);
}

void SoundLibrary::insert(std::string name, SoundPtr sound) {
  std::unique_lock lock(maps_->loaded_mutex);
  maps_->loaded.insert_or_assign(std::move(name), std::move(sound));
}

}  // namespace orvex::audio
