#pragma once
// The Windows speech backends, best first: NVDA through its controller
// client, JAWS through its automation object, any screen reader that listens
// to UI Automation notifications from the game window, and SAPI 5 voices.
// The OS calls live in the platform layer behind the small interfaces of
// engine/platform/speech_apis.h, so the choice between the backends is the
// same code in tests and in the game. Screen readers list no voices: the
// player chose theirs.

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

#include "engine/platform/speech_apis.h"
#include "engine/speech/backend.h"

namespace orvex::speech {

// The OS interfaces the provider is written against.
using platform::JawsApi;
using platform::kHresultNotImplemented;
using platform::NvdaApi;
using platform::SapiApi;
using platform::SapiVoice;
using platform::ScreenReaderPresence;
using platform::UiaNotifier;
using platform::UiaProcessing;
using platform::WindowsSpeechApis;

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
