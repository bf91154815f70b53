#pragma once
// Windows' speech facilities as small interfaces: NVDA's controller client,
// JAWS's automation object, UI Automation notifications from the game window
// and SAPI 5 voices. Only the Windows build implements them
// (windows/speech_apis.cpp); the speech layer's Windows provider is written
// against these interfaces, so its tests run anywhere over fakes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::platform {

// NVDA's controller client. Codes are Win32 error codes, 0 meaning success.
class NvdaApi {
 public:
  virtual ~NvdaApi() = default;
  virtual std::uint32_t test_if_running() = 0;
  virtual std::uint32_t speak_text(const std::u16string& text) = 0;
  virtual std::uint32_t cancel_speech() = 0;
};

// JAWS's automation object. False when the call did not reach JAWS or JAWS
// refused the text.
class JawsApi {
 public:
  virtual ~JawsApi() = default;
  virtual bool say_string(const std::u16string& text, bool flush_buffer) = 0;
  virtual bool stop_speech() = 0;
};

// HRESULT of a call the system does not implement (Wine's SAPI Speak).
inline constexpr std::int32_t kHresultNotImplemented = static_cast<std::int32_t>(0x80004001u);

// How a screen reader treats a notification among the ones it has not read
// yet. The values are UI Automation's own.
enum class UiaProcessing : int {
  All = 2,         // read after the earlier ones
  MostRecent = 3,  // drop the earlier ones of the same activity
};

// Notifications raised from the game window. Codes are HRESULTs: negative
// means failure.
class UiaNotifier {
 public:
  virtual ~UiaNotifier() = default;
  virtual std::int32_t notify(const std::u16string& text, UiaProcessing processing) = 0;
};

struct SapiVoice {
  std::string name;
  // A language tag such as "en-US"; nothing when the voice names none.
  std::optional<std::string> language;
};

// One SAPI 5 voice object. Codes are HRESULTs: negative means failure.
class SapiApi {
 public:
  virtual ~SapiApi() = default;
  // The installed voices, in the order the system lists them.
  virtual std::expected<std::vector<SapiVoice>, std::int32_t> voices() = 0;
  // Index into voices() of the voice in use.
  virtual std::expected<std::size_t, std::int32_t> current_voice() = 0;
  virtual std::int32_t set_voice(std::size_t index) = 0;
  // Asynchronous: returns once the text is queued. With purge, what is
  // queued or being said is dropped first.
  virtual std::int32_t speak(const std::u16string& text, bool purge) = 0;
  // -10 (slowest) to 10 (fastest), 0 the voice's normal rate.
  virtual std::int32_t set_rate(int rate) = 0;
  // 0 to 100.
  virtual std::int32_t set_volume(unsigned short volume) = 0;
};

// Which screen readers could be used right now.
struct ScreenReaderPresence {
  bool nvda = false;
  bool jaws = false;
  bool uia = false;
  bool operator==(const ScreenReaderPresence&) const = default;
};

// Opens the OS speech interfaces. The open calls run on the speech thread;
// each answers nothing when its software is missing or not running.
class WindowsSpeechApis {
 public:
  virtual ~WindowsSpeechApis() = default;
  // NVDA's client library beside the game, when NVDA answers.
  virtual std::unique_ptr<NvdaApi> open_nvda() = 0;
  // JAWS, when it is registered and running.
  virtual std::unique_ptr<JawsApi> open_jaws() = 0;
  // The game window's notifications, when the system has them, the window
  // exists and a screen reader has said that it runs.
  virtual std::unique_ptr<UiaNotifier> open_uia() = 0;
  virtual std::unique_ptr<SapiApi> open_sapi() = 0;
  // Called from the provider's watcher thread, never at the same time as
  // itself; must not need the speech thread's COM apartment.
  virtual ScreenReaderPresence presence() = 0;
};

// SAPI's "Language" attribute lists LCIDs in hexadecimal, separated by ";"
// ("409;9"): the first one, or nothing.
inline std::optional<std::uint32_t> first_sapi_language_id(std::string_view attribute) {
  const auto end = attribute.find(';');
  std::string_view first = attribute.substr(0, end);
  while (!first.empty() && first.front() == ' ') first.remove_prefix(1);
  while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
  if (first.empty() || first.size() > 8) return std::nullopt;
  std::uint32_t id = 0;
  for (char c : first) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    id = id * 16 + static_cast<std::uint32_t>(digit);
  }
  return id;
}

// How much a line the speech calls report matters. The platform layer does
// not log: the caller gives these lines to its own log.
enum class SpeechApiNote { Debug, Info, Warning };
using SpeechApiLog = std::function<void(SpeechApiNote note, const std::string& line)>;

#ifdef _WIN32
// Call on the speech thread: it initialises COM there (multithreaded) for as
// long as the result lives. Nothing when COM cannot be used at all. Lines
// worth logging (a client library that does not load, no voice) go to log,
// from the speech thread and from the thread that asks for presence().
std::unique_ptr<WindowsSpeechApis> make_windows_speech_apis(SpeechApiLog log);
#endif

}  // namespace orvex::platform
