#pragma once
// The text-to-speech layer under the speech thread: a backend speaks, may
// list voices with their languages, and is released by destroying it. A
// provider creates the best backend available right now and may report
// changes in availability from any thread.
//
// Every call on a backend or a provider is made on the speech thread only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/error.h"

namespace orvex::speech {

// Feature bits. Voices are only listed when all three of kVoiceFeatures are set.
inline constexpr std::uint64_t FEATURE_LIST_VOICES = 0x1000;
inline constexpr std::uint64_t FEATURE_SET_VOICE = 0x20000;
inline constexpr std::uint64_t FEATURE_VOICE_LANGUAGE = 0x200000;
inline constexpr std::uint64_t kVoiceFeatures =
    FEATURE_LIST_VOICES | FEATURE_SET_VOICE | FEATURE_VOICE_LANGUAGE;

// What a backend stands for. The speech thread keeps looking for a speech
// service while it holds the program's own voice (used only while no service
// answers) or the none backend (nothing to speak with).
enum class BackendKind { Service, Builtin, None };

class SpeechBackend {
 public:
  virtual ~SpeechBackend() = default;  // frees the backend; must not block for long

  virtual std::string name() const = 0;
  virtual std::uint64_t features() const = 0;
  virtual BackendKind kind() const { return BackendKind::Service; }
  bool builtin() const { return kind() == BackendKind::Builtin; }

  virtual std::expected<std::size_t, Error> count_voices() = 0;
  virtual std::expected<std::string, Error> voice_name(std::size_t index) = 0;
  virtual std::expected<std::string, Error> voice_language(std::size_t index) = 0;
  virtual std::expected<std::size_t, Error> current_voice() = 0;
  virtual Status set_voice(std::size_t index) = 0;

  // Speaks UTF-8 text; with interrupt the backend first cuts off what it is
  // saying, otherwise the text is queued behind it.
  virtual Status speak(std::string_view text, bool interrupt) = 0;
  // For backends that list no voices: the service picks a voice for the
  // language itself. Tags come as given ("pt_BR", "es").
  virtual Status set_language(std::string_view tag) = 0;
  virtual Status set_volume(float volume) = 0;
  // Cuts off everything this backend has queued or is saying.
  virtual Status stop() = 0;
};

// Called with a backend's name (possibly empty) and whether it became
// available or went away. May be called on any thread.
using AvailabilityCallback = std::function<void(std::string_view name, bool available)>;

class SpeechProvider {
 public:
  virtual ~SpeechProvider() = default;
  // The best backend available now, or nothing (the speech thread then
  // holds the none backend).
  virtual std::unique_ptr<SpeechBackend> create_best() = 0;
  // The best speech service available now (never the built-in voice), or
  // nothing. The speech thread asks this every few seconds while the
  // built-in voice speaks, so a provider whose built-in voice is costly to
  // start overrides it to look at the services alone.
  virtual std::unique_ptr<SpeechBackend> create_best_service() {
    auto backend = create_best();
    if (backend && backend->builtin()) return nullptr;
    return backend;
  }
};

// Creates the provider on the speech thread when it starts. The callback is
// the provider's way to report availability changes. An error means no
// backend can ever be found in this run.
using ProviderFactory =
    std::function<std::expected<std::unique_ptr<SpeechProvider>, Error>(AvailabilityCallback)>;

}  // namespace orvex::speech
