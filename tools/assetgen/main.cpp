// assetgen: writes every sound the game plays into a folder.
//
//   assetgen [--bonus-count N] [--only NAME]... [--quality Q] [--jobs N]
//            [--soundfont FILE] FOLDER
//   assetgen --list [--bonus-count N]
//   assetgen --measure FOLDER
//
// Voices are spoken on this thread (espeak-ng and Flite are not
// thread-safe) while worker threads render the music, effects and jingles
// through FluidSynth, each with its own copy of the SoundFont; this thread
// joins them when the voices are done. Every sound depends only on its name,
// so the output is the same whatever the number of threads. Each sound is
// brought to the loudness of its kind before it is written.
//
// --measure prints, for every sound in a folder, its name, kind, integrated
// loudness (LUFS), peak (dBFS) and length (seconds), one line each.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tools/assetgen/loudness.h"
#include "game/sound_names.h"
#include "tools/assetgen/sounds.h"

namespace {

namespace fs = std::filesystem;
using namespace zumbel::assetgen;

struct Options {
  bool list = false;
  bool measure = false;
  std::string soundfont = default_soundfont_path();
  std::uint32_t bonus_count = zumbel::assets::kBonusSoundCount;
  std::vector<std::string> only;
  double quality = 0.3;
  unsigned jobs = 0;
  fs::path folder;
};

void usage() {
  std::fprintf(stderr,
               "usage: assetgen [--bonus-count N] [--only NAME]... [--quality Q] [--jobs N]\n"
               "                [--soundfont FILE] FOLDER\n"
               "       assetgen --list [--bonus-count N]\n"
               "       assetgen --measure FOLDER\n");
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
    } else if (arg == "--measure") {
      options.measure = true;
    } else if (arg == "--soundfont") {
      const char* v = value();
      if (v == nullptr) return std::nullopt;
      options.soundfont = v;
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

// Prints the loudness of every sound in a folder, in name order.
int measure(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    const auto& path = entry.path();
    const std::string ext = path.extension().string();
    if (ext != ".wav" && ext != ".ogg" && ext != ".oga" && ext != ".mp3" && ext != ".flac") continue;
    if (path.filename().string().starts_with(".")) continue;
    fs::path relative = fs::relative(path, folder);
    relative.replace_extension();
    files.emplace_back(relative.generic_string(), path);
  }
  if (ec) {
    std::fprintf(stderr, "assetgen: cannot read %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());
  int status = 0;
  for (const auto& [name, path] : files) {
    auto audio = read_sound(path);
    if (!audio) {
      std::fprintf(stderr, "assetgen: cannot decode %s\n", path.c_str());
      status = 1;
      continue;
    }
    std::printf("%s %s %.2f %.2f %.3f\n", name.c_str(), std::string(kind_name(kind_of(name))).c_str(),
                integrated_loudness(*audio), peak_dbfs(*audio), static_cast<double>(audio->frames()) / kRate);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse(argc, argv);
  if (!parsed) {
    usage();
    return 2;
  }
  const Options& options = *parsed;
  if (options.measure) return measure(options.folder);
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
  auto write = [&](std::string_view name, Audio& audio) {
    std::int64_t loop_start = -1;
    for (const auto& loop : zumbel::assets::kLoopedSounds) {
      if (loop.name == name) loop_start = loop.loop_start_frame;
    }
    normalise_loudness(audio, target_loudness(kind_of(name)) + level_offset(name), kPeakCeiling, loop_start);
    remove_other_versions(options.folder, name);
    auto result = write_sound(options.folder, name, audio, format_for(name), options.quality);
    if (!result.ok) fail(result.error);
  };

  std::vector<const VoiceLine*> voices;
  std::vector<std::string> rest;
  for (const auto& name : names) {
    auto line = std::find_if(voice_lines().begin(), voice_lines().end(),
                             [&](const VoiceLine& l) { return l.name == name; });
    if (line != voice_lines().end()) {
      voices.push_back(&*line);
    } else {
      rest.push_back(name);
    }
  }
  // The longest pieces first, so that no thread is left with a long one
  // at the end.
  std::stable_partition(rest.begin(), rest.end(),
                        [](const std::string& n) { return !bonus_id(n).has_value(); });

  // Music, effects and jingles, on worker threads; each loads the SoundFont
  // once, when it first needs it.
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    std::unique_ptr<SoundFont> font;
    for (std::size_t i = next++; i < rest.size(); i = next++) {
      const std::string& name = rest[i];
      if (!font) {
        font = SoundFont::load(options.soundfont);
        if (!font) {
          fail("cannot load the SoundFont " + options.soundfont + " (is fluid-soundfont-gm installed?)");
          next = rest.size();
          return;
        }
      }
      std::optional<Audio> audio;
      if (auto id = bonus_id(name)) {
        audio = make_bonus(*id, *font);
      } else if (auto music = make_music(name, *font)) {
        audio = std::move(music);
      } else {
        audio = make_effect(name, *font);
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

  // Voices, on this thread.
  if (!voices.empty()) {
    std::optional<Speaker> speaker = Speaker::open();
    if (!speaker) {
      fail("espeak-ng could not start (is espeak-ng-data installed?)");
    } else {
      for (const VoiceLine* line : voices) {
        auto audio = make_voice(*speaker, *line);
        if (!audio) {
          fail("no voice for " + std::string(line->name) + " (" + std::string(line->language) + ")");
          continue;
        }
        write(line->name, *audio);
      }
    }
  }
  const double voice_seconds = seconds_since(start);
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
