// assetgen: writes every sound the game plays into a folder.
//
//   assetgen [--bonus-count N] [--only NAME]... [--quality Q] [--jobs N] FOLDER
//   assetgen --list [--bonus-count N]
//
// Voices are spoken first on this thread (espeak-ng is not thread-safe); the
// music, effects and jingles are then rendered and encoded on worker threads.
// Every sound depends only on its name, so the output is the same whatever
// the number of threads.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tools/assetgen/sound_names.h"
#include "tools/assetgen/sounds.h"

namespace {

namespace fs = std::filesystem;
using namespace zumbel::assetgen;

struct Options {
  bool list = false;
  std::uint32_t bonus_count = zumbel::assets::kBonusSoundCount;
  std::vector<std::string> only;
  double quality = 0.3;
  unsigned jobs = 0;
  fs::path folder;
};

void usage() {
  std::fprintf(stderr,
               "usage: assetgen [--bonus-count N] [--only NAME]... [--quality Q] [--jobs N] FOLDER\n"
               "       assetgen --list [--bonus-count N]\n");
}

template <typename T>
bool parse_number(const char* text, T& out) {
  std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--list") {
      options.list = true;
    } else if (arg == "--bonus-count") {
      const char* v = value();
      if (v == nullptr || !parse_number(v, options.bonus_count) ||
          options.bonus_count > zumbel::assets::kBonusSoundCount) {
        return std::nullopt;
      }
    } else if (arg == "--only") {
      const char* v = value();
      if (v == nullptr) return std::nullopt;
      options.only.emplace_back(v);
    } else if (arg == "--quality") {
      const char* v = value();
      if (v == nullptr || !parse_number(v, options.quality) || options.quality < 0.0 ||
          options.quality > 1.0) {
        return std::nullopt;
      }
    } else if (arg == "--jobs") {
      const char* v = value();
      if (v == nullptr || !parse_number(v, options.jobs)) return std::nullopt;
    } else if (arg.starts_with("--") || !options.folder.empty()) {
      return std::nullopt;
    } else {
      options.folder = fs::path(arg);
    }
  }
  if (!options.list && options.folder.empty()) return std::nullopt;
  return options;
}

// A sound written earlier with another extension would be registered under
// the same name; remove it so that only the new file is found.
void remove_other_versions(const fs::path& folder, std::string_view name) {
  for (const char* ext : {".wav", ".ogg", ".oga", ".mp3", ".flac"}) {
    std::error_code ec;
    fs::remove(folder / (std::string(name) + ext), ec);
  }
}

std::optional<std::uint32_t> bonus_id(std::string_view name) {
  if (name.size() < 2 || name[0] != 'b' || name.starts_with("bgm")) return std::nullopt;
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), id);
  if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return id;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse(argc, argv);
  if (!parsed) {
    usage();
    return 2;
  }
  const Options& options = *parsed;
  const auto all_names = zumbel::assets::all_sound_names(options.bonus_count);
  if (options.list) {
    for (const auto& name : all_names) std::printf("%s\n", name.c_str());
    return 0;
  }

  std::vector<std::string> names;
  for (const auto& name : all_names) {
    if (options.only.empty() ||
        std::find(options.only.begin(), options.only.end(), name) != options.only.end()) {
      names.push_back(name);
    }
  }
  for (const auto& wanted : options.only) {
    if (std::find(all_names.begin(), all_names.end(), wanted) == all_names.end()) {
      std::fprintf(stderr, "assetgen: unknown sound name %s\n", wanted.c_str());
      return 2;
    }
  }

  // Every jingle must differ from every other one.
  {
    std::unordered_map<std::uint64_t, std::uint32_t> seen;
    for (std::uint32_t id = 1; id <= zumbel::assets::kBonusSoundCount; ++id) {
      auto [it, fresh] = seen.emplace(bonus_signature(id), id);
      if (!fresh) {
        std::fprintf(stderr, "assetgen: jingles b%u and b%u are the same\n", it->second, id);
        return 1;
      }
    }
  }

  const auto start = std::chrono::steady_clock::now();
  std::error_code ec;
  fs::create_directories(options.folder, ec);
  if (ec) {
    std::fprintf(stderr, "assetgen: cannot create %s: %s\n", options.folder.c_str(), ec.message().c_str());
    return 1;
  }
  // The stamp says the folder is complete; it goes first and comes back
  // only when everything has been written.
  const fs::path stamp = options.folder / ".assetgen-stamp";
  if (options.only.empty()) fs::remove(stamp, ec);

  std::mutex errors_mutex;
  std::vector<std::string> errors;
  auto fail = [&](std::string message) {
    std::lock_guard lock(errors_mutex);
    errors.push_back(std::move(message));
  };
  auto write = [&](std::string_view name, const Audio& audio) {
    remove_other_versions(options.folder, name);
    auto result = write_sound(options.folder, name, audio, format_for(name), options.quality);
    if (!result.ok) fail(result.error);
  };

  // Voices, on this thread.
  std::set<std::string> done;
  {
    bool any_voice = false;
    for (const auto& line : voice_lines()) {
      any_voice = any_voice || std::find(names.begin(), names.end(), line.name) != names.end();
    }
    std::optional<Speaker> speaker = any_voice ? Speaker::open() : std::nullopt;
    if (any_voice && !speaker) {
      std::fprintf(stderr, "assetgen: espeak-ng could not start (is espeak-ng-data installed?)\n");
      return 1;
    }
    for (const auto& line : voice_lines()) {
      if (std::find(names.begin(), names.end(), line.name) == names.end()) continue;
      auto audio = make_voice(*speaker, line);
      if (!audio) {
        fail("no voice for " + std::string(line.name) + " (" + std::string(line.language) + ")");
        continue;
      }
      write(line.name, *audio);
      done.emplace(line.name);
    }
  }
  const double voice_seconds = seconds_since(start);

  // Everything else, on worker threads.
  std::vector<std::string> rest;
  for (const auto& name : names) {
    if (!done.contains(name)) rest.push_back(name);
  }
  // The longest pieces first, so that no thread is left with a long one
  // at the end.
  std::stable_partition(rest.begin(), rest.end(),
                        [](const std::string& n) { return !bonus_id(n).has_value(); });
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < rest.size(); i = next++) {
      const std::string& name = rest[i];
      std::optional<Audio> audio;
      if (auto id = bonus_id(name)) {
        audio = make_bonus(*id);
      } else if (auto music = make_music(name)) {
        audio = std::move(music);
      } else {
        audio = make_effect(name);
      }
      if (!audio) {
        fail("no recipe for " + name);
        continue;
      }
      write(name, *audio);
    }
  };
  unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(worker);
  worker();
  for (auto& t : threads) t.join();

  if (!errors.empty()) {
    for (const auto& e : errors) std::fprintf(stderr, "assetgen: %s\n", e.c_str());
    return 1;
  }
  if (options.only.empty()) {
    std::ofstream(stamp) << names.size() << " sounds\n";
  }
  std::printf("assetgen: wrote %zu sounds to %s in %.2f s (voices %.2f s, %u threads)\n", names.size(),
              options.folder.c_str(), seconds_since(start), voice_seconds, jobs);
  return 0;
}
