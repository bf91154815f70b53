#pragma once
// The Windows speech backends, best first: NVDA through its controller
// client, JAWS through its automation object, any screen reader that listens
// to UI Automation notifications from the game window, and SAPI 5 voices.
// The OS calls live in the platform layer behind the small interfaces below,
// so the choice between the backends is the same code in tests and in the
// game. Screen readers list no voices: the player chose theirs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/speech/backend.h"

namespace orvex::speech {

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

// Backend names, as logged and shown.
inline constexpr const char* kNvdaName = "NVDA";
inline constexpr const char* kJawsName = "JAWS";
inline constexpr const char* kUiaName = "UI Automation";
inline constexpr const char* kSapiName = "SAPI 5";

struct WindowsSpeechOptions {
  // How often the watcher thread looks for screen readers that started or
  // quit; zero runs no watcher (tests call poll_availability themselves).
  std::chrono::milliseconds watch_interval{2000};
  // SAPI's speaking rate; nothing keeps the rate the player set for the
  // system voice.
  std::optional<int> sapi_rate;
};

// UTF-8 to UTF-16; nothing for text that is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// SAPI's "Language" attribute lists LCIDs in hexadecimal, separated by ";"
// ("409;9"): the first one, or nothing.
std::optional<std::uint32_t> first_sapi_language_id(std::string_view attribute);

class WindowsSpeechProvider final : public SpeechProvider {
 public:
  WindowsSpeechProvider(std::unique_ptr<WindowsSpeechApis> apis, WindowsSpeechOptions options,
                        AvailabilityCallback on_availability);
  ~WindowsSpeechProvider() override;

  std::unique_ptr<SpeechBackend> create_best() override;

  // Compares the screen readers present now with the last look and reports
  // each change through the availability callback. The watcher calls it.
  void poll_availability();

 private:
  void watch(std::stop_token stop);

  std::unique_ptr<WindowsSpeechApis> apis_;
  WindowsSpeechOptions options_;
  AvailabilityCallback on_availability_;
  std::mutex presence_mutex_;
  ScreenReaderPresence last_presence_;
  std::mutex watch_mutex_;
  std::condition_variable_any watch_wake_;
  // Last, so it stops before anything it uses goes away.
  std::jthread watcher_;
};

// A provider factory over the given APIs, made on the speech thread when it
// starts (COM is initialised there). Nothing from make_apis means COM could
// not be set up.
ProviderFactory windows_provider_factory(std::function<std::unique_ptr<WindowsSpeechApis>()> make_apis,
                                         WindowsSpeechOptions options = {});

}  // namespace orvex::speech
