#pragma once
// Logging: one spdlog logger per target ("orvex::app", "orvex::audio", ...),
// writing to standard error. The filter comes from ORVEX_LOG in spdlog's level
// syntax ("debug", "info,orvex::app=debug"), the colour from ORVEX_LOG_STYLE.
//
// Any thread may log; the audio render side never does.

#include <memory>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace orvex::log {

// Target names used by the engine.
inline constexpr const char* kApp = "orvex::app";
inline constexpr const char* kAudio = "orvex::audio";
inline constexpr const char* kAudioBackend = "orvex::audio::backend";
inline constexpr const char* kAudioEngine = "orvex::audio::engine";
inline constexpr const char* kAudioLibrary = "orvex::audio::library";
inline constexpr const char* kStorage = "orvex::storage";
inline constexpr const char* kSpeech = "orvex::speech";
inline constexpr const char* kI18n = "orvex::i18n";
inline constexpr const char* kInput = "orvex::input";

// Installs the standard-error sink and the filter read from the environment.
// Safe to call more than once; later calls re-read the environment.
void init_from_env();

// Installs a filter given as text (same syntax as ORVEX_LOG) and a colour
// style ("always", "never", anything else automatic).
void init(std::string_view filter, std::string_view style);

// Routes every target to an extra sink as well (tests capture log lines).
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// The logger of a target, created on first use with the current filter.
std::shared_ptr<spdlog::logger> get(const std::string& target);

}  // namespace orvex::log

// Short forms: ORVEX_INFO(orvex::log::kApp, "screen: enter {}", name).
#define ORVEX_LOG_AT(level, target, ...)                                          \
  do {                                                                            \
    auto orvex_logger_ = ::orvex::log::get(target);                               \
    if (orvex_logger_->should_log(level)) orvex_logger_->log(level, __VA_ARGS__); \
  } while (0)
#define ORVEX_ERROR(target, ...) ORVEX_LOG_AT(spdlog::level::err, target, __VA_ARGS__)
#define ORVEX_WARN(target, ...) ORVEX_LOG_AT(spdlog::level::warn, target, __VA_ARGS__)
#define ORVEX_INFO(target, ...) ORVEX_LOG_AT(spdlog::level::info, target, __VA_ARGS__)
#define ORVEX_DEBUG(target, ...) ORVEX_LOG_AT(spdlog::level::debug, target, __VA_ARGS__)
#define ORVEX_TRACE(target, ...) ORVEX_LOG_AT(spdlog::level::trace, target, __VA_ARGS__)
