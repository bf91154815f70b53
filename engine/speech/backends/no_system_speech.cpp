// Systems without Speech Dispatcher and eSpeak NG (Windows): the system
// provider's Linux backends are never available there.
#include "engine/speech/backends/espeak_backend.h"
#include "engine/speech/backends/speechd_backend.h"

namespace orvex::speech {

std::unique_ptr<SpeechBackend> create_speechd_backend(const SpeechdOptions&) { return nullptr; }

std::unique_ptr<SpeechBackend> create_espeak_backend(SpeechAudioSink) { return nullptr; }

}  // namespace orvex::speech
