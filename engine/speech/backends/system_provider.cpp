#include "engine/speech/backends/system_provider.h"

#ifdef _WIN32
#include "engine/core/log.h"
#include "engine/platform/speech_apis.h"
#include "engine/speech/backends/windows_provider.h"
#else
#include "engine/speech/backends/espeak_backend.h"
#include "engine/speech/backends/speechd_backend.h"
#endif

namespace orvex::speech {

#ifdef _WIN32
namespace {

// What the Windows speech calls report, in the speech log.
void log_speech_api(platform::SpeechApiNote note, const std::string& line) {
  switch (note) {
    case platform::SpeechApiNote::Debug:
      ORVEX_DEBUG(log::kSpeech, "{}", line);
      break;
    case platform::SpeechApiNote::Info:
      ORVEX_INFO(log::kSpeech, "{}", line);
      break;
    case platform::SpeechApiNote::Warning:
      ORVEX_WARN(log::kSpeech, "{}", line);
      break;
  }
}

}  // namespace
#endif

SystemSpeechProvider::SystemSpeechProvider(SystemSpeechOptions options) : options_(std::move(options)) {}

std::unique_ptr<SpeechBackend> SystemSpeechProvider::create_best() {
  if (auto service = create_best_service()) return service;
#ifndef _WIN32
  if (options_.use_espeak) {
    if (auto backend = create_espeak_backend(options_.sink)) return backend;
  }
#endif
  return nullptr;
}

std::unique_ptr<SpeechBackend> SystemSpeechProvider::create_best_service() {
#ifndef _WIN32
  if (options_.use_speech_dispatcher) {
    SpeechdOptions speechd;
    // The daemon is started for us once; later looks (every few seconds
    // while the built-in voice speaks) only find one the player started.
    speechd.autospawn = options_.speechd_autospawn && !spawn_tried_;
    spawn_tried_ = true;
    speechd.call_timeout = options_.speechd_call_timeout;
    speechd.connect_timeout = options_.speechd_connect_timeout;
    if (auto backend = create_speechd_backend(speechd)) return backend;
  }
#endif
  return nullptr;
}

ProviderFactory system_provider_factory(SystemSpeechOptions options) {
#ifdef _WIN32
  // Windows speaks through the player's screen reader or a SAPI 5 voice.
  (void)options;
  return windows_provider_factory([] { return platform::make_windows_speech_apis(&log_speech_api); });
#else
  // The system layer reports no availability changes of its own: the
  // thread's periodic looks and WindowReady find newly started services.
  return [options = std::move(options)](
             AvailabilityCallback) -> std::expected<std::unique_ptr<SpeechProvider>, Error> {
    return std::make_unique<SystemSpeechProvider>(options);
  };
#endif
}

}  // namespace orvex::speech
