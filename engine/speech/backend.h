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

namespace orvex::speech {

// Error codes of the speech layer; 0 is success. Log lines name them with
// error_name.
enum SpeechErrorCode : int {
  SPEECH_OK = 0,
  SPEECH_NOT_INITIALIZED = 1,
  SPEECH_INVALID_PARAM = 2,
  SPEECH_NOT_IMPLEMENTED = 3,
  SPEECH_NO_VOICES = 4,
  SPEECH_VOICE_NOT_FOUND = 5,
  SPEECH_SPEAK_FAILURE = 6,
  SPEECH_MEMORY_FAILURE = 7,
  SPEECH_RANGE_OUT_OF_BOUNDS = 8,
  SPEECH_INTERNAL = 9,
  SPEECH_NOT_SPEAKING = 10,
  SPEECH_NOT_PAUSED = 11,
  SPEECH_ALREADY_PAUSED = 12,
  SPEECH_INVALID_UTF8 = 13,
  SPEECH_INVALID_OPERATION = 14,
  SPEECH_ALREADY_INITIALIZED = 15,
  SPEECH_BACKEND_NOT_AVAILABLE = 16,
  SPEECH_INVALID_AUDIO_FORMAT = 18,
  SPEECH_INTERNAL_BACKEND_LIMIT_EXCEEDED = 19,
  SPEECH_BACKEND_ENTERED_UNDEFINED_STATE = 20,
  SPEECH_LIBRARY_LOAD_FAILED = 21,
  SPEECH_LIBRARY_INVALID = 22,
  SPEECH_INCOMPATIBLE_ABI = 23,
};

// The log name of an error code: "NotInitialized", "BackendNotAvailable", ...;
// "Success" for 0 and "Unknown(<code>)" for codes without a name.
std::string error_name(int code);

// Feature bits. Voices are only listed when all three of kVoiceFeatures are set.
inline constexpr std::uint64_t FEATURE_LIST_VOICES = 0x1000;
inline constexpr std::uint64_t FEATURE_SET_VOICE = 0x20000;
inline constexpr std::uint64_t FEATURE_VOICE_LANGUAGE = 0x200000;
inline constexpr std::uint64_t kVoiceFeatures =
    FEATURE_LIST_VOICES | FEATURE_SET_VOICE | FEATURE_VOICE_LANGUAGE;

class SpeechBackend {
 public:
  virtual ~SpeechBackend() = default;  // frees the backend; must not block for long

  virtual std::string name() const = 0;
  virtual std::uint64_t features() const = 0;
  // The program's own voice, used only while no speech service answers: the
  // speech thread keeps looking for a service while it speaks.
  virtual bool builtin() const { return false; }

  virtual std::expected<std::size_t, int> count_voices() = 0;
  virtual std::expected<std::string, int> voice_name(std::size_t index) = 0;
  virtual std::expected<std::string, int> voice_language(std::size_t index) = 0;
  virtual std::expected<std::size_t, int> current_voice() = 0;
  virtual int set_voice(std::size_t index) = 0;

  // Speaks UTF-8 text; with interrupt the backend first cuts off what it is
  // saying, otherwise the text is queued behind it. 0 is success.
  virtual int speak(std::string_view text, bool interrupt) = 0;
  // For backends that list no voices: the service picks a voice for the
  // language itself. Tags come as given ("pt_BR", "es").
  virtual int set_language(std::string_view tag) = 0;
  virtual int set_volume(float volume) = 0;
  // Cuts off everything this backend has queued or is saying.
  virtual int stop() = 0;
};

// Called with a backend's name (possibly empty) and whether it became
// available or went away. May be called on any thread.
using AvailabilityCallback = std::function<void(std::string_view name, bool available)>;

class SpeechProvider {
 public:
  virtual ~SpeechProvider() = default;
  // The best backend available now, or nothing.
  virtual std::unique_ptr<SpeechBackend> create_best() = 0;
};

// Creates the provider on the speech thread when it starts. The callback is
// the provider's way to report availability changes. An error code means no
// backend can ever be found in this run.
using ProviderFactory =
    std::function<std::expected<std::unique_ptr<SpeechProvider>, int>(AvailabilityCallback)>;

}  // namespace orvex::speech
