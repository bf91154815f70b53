/*
 * Keeps one logger per target, all writing through a single shared distributing sink. Because
 * loggers hold that sink and not the console itself, the console can be replaced and extra sinks
 * added while loggers are in use. Setting a filter rebuilds the level table and then updates the
 * existing loggers; loggers made later look up their level on creation. One mutex guards the
 * tables and the console, while adding or removing extra sinks relies on the distributing sink's
 * own lock.
 */
#include "engine/core/log.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "engine/platform/environment.h"

namespace orvex::log {
namespace {

struct State {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> console;
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
  spdlog::level::level_enum global = spdlog::level::info;
  std::unordered_map<std::string, spdlog::level::level_enum> levels;
  bool initialised = false;
};

State& state() {
  static State* s = new State();  // never destroyed: threads may log during exit
  return *s;
}

// Drops one "::" part at a time: "orvex::audio::engine", then "orvex::audio", then "orvex", then
// the global level. The caller holds the mutex.
spdlog::level::level_enum level_for(State& s, const std::string& target) {
  // The most specific configured prefix wins ("orvex::audio" covers
  // "orvex::audio::engine" unless that has its own entry).
  std::string name = target;
  while (true) {
    auto it = s.levels.find(name);
    if (it != s.levels.end()) return it->second;
    auto pos = name.rfind("::");
    if (pos == std::string::npos) break;
    name.resize(pos);
  }
  return s.global;
}

// Changes loggers in place, so callers that kept a pointer from get() see the new level as well.
void apply_levels(State& s) {
  for (auto& [name, logger] : s.loggers) logger->set_level(level_for(s, name));
}

void install_console(State& s, std::string_view style) {
  // Without removing the old console first, each line would be printed twice after a second
  // init().
  if (s.console) s.dist->remove_sink(s.console);
  auto mode = spdlog::color_mode::automatic;
  if (style == "always") mode = spdlog::color_mode::always;
  if (style == "never") mode = spdlog::color_mode::never;
  s.console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  s.dist->add_sink(s.console);
}

void parse_filter(State& s, std::string_view filter) {
  // Starts from a clean table, so nothing from an earlier filter survives.
  s.levels.clear();
  s.global = spdlog::level::info;
  std::string text(filter);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    // trim
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.erase(item.begin());
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.pop_back();
    if (item.empty()) {
      if (end == text.size()) break;
      continue;
    }
    auto eq = item.find('=');
    if (eq == std::string::npos) {
      auto lvl = spdlog::level::from_str(item);
      // from_str returns off for a name it does not know, so off counts only when spelled out. A
      // misspelt level is therefore ignored and does not silence the log.
      if (lvl != spdlog::level::off || item == "off") s.global = lvl;
    } else {
      auto lvl = spdlog::level::from_str(item.substr(eq + 1));
      // "info,orvex::app=debug" sets the global level to info and one entry to debug; a repeated
      // target keeps its last valid level.
      if (lvl != spdlog::level::off || item.substr(eq + 1) == "off") s.levels[item.substr(0, eq)] = lvl;
    }
    if (end == text.size()) break;
  }
}

}  // namespace

void init(std::string_view filter, std::string_view style) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  install_console(s, style);
  parse_filter(s, filter.empty() ? std::string_view("info") : filter);
  s.initialised = true;
  // Must follow parse_filter, which fills the table it reads. Calling get() from here would
  // deadlock, as the mutex is not recursive.
  apply_levels(s);
}

void init_from_env() {
  const auto filter = platform::environment_variable("ORVEX_LOG");
  const auto style = platform::environment_variable("ORVEX_LOG_STYLE");
  init(filter ? *filter : "info", style ? *style : "");
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) { state().dist->add_sink(std::move(sink)); }

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) { state().dist->remove_sink(sink); }

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Logging before init() still reaches standard error, at the default info level; a later init()
  // replaces this console.
  if (!s.initialised) {
    install_console(s, "");
    s.initialised = true;
  }
  auto it = s.loggers.find(target);
  if (it != s.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(target, s.dist);
  // time, level, target, message
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v", spdlog::pattern_time_type::utc);
  logger->set_level(level_for(s, target));
  // Warnings and worse are flushed at once, so they are not left in a buffer if the program dies.
  logger->flush_on(spdlog::level::warn);
  s.loggers.emplace(target, logger);
  return logger;
}

}  // namespace orvex::log
