#pragma once
// The built-in voice: espeak-ng in-process. Text is synthesised on the
// calling (speech) thread into memory and handed to the sink as mono float
// samples at ESPEAK_SAMPLE_RATE. espeak-ng has global state: every backend
// of this kind shares one initialisation and must be used from one thread.

#include <memory>

#include "engine/speech/backend.h"
#include "engine/speech/backends/system_provider.h"

namespace orvex::speech {

// Nothing when espeak-ng or its data cannot be initialised.
std::unique_ptr<SpeechBackend> create_espeak_backend(SpeechAudioSink sink);

}  // namespace orvex::speech
