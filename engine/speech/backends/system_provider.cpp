#include "engine/speech/backends/system_provider.h"

#include "engine/speech/backends/espeak_backend.h"
#include "engine/speech/backends/speechd_backend.h"

namespace orvex::speech {

SystemSpeechProvider::SystemSpeechProvider(SystemSpeechOptions options) : options_(std::move(options)) {}

std::unique_ptr<SpeechBackend> SystemSpeechProvider::create_best() {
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
  if (options_.use_espeak) {
    if (auto backend = create_espeak_backend(options_.sink)) return backend;
  }
  return nullptr;
}

ProviderFactory system_provider_factory(SystemSpeechOptions options) {
  // The system layer reports no availability changes of its own: the
  // thread's periodic looks and WindowReady find newly started services.
  return [options = std::move(options)](
             AvailabilityCallback) -> std::expected<std::unique_ptr<SpeechProvider>, int> {
    return std::make_unique<SystemSpeechProvider>(options);
  };
}

}  // namespace orvex::speech
