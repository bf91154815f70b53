#pragma once
// speech-dispatcher through libspeechd. Every libspeechd call runs on a
// worker thread of the connection and is waited for with a bound; a call
// that does not return in time marks the connection hung, and the worker is
// left behind to finish (or not) on its own.

#include <chrono>
#include <memory>

#include "engine/speech/backend.h"

namespace orvex::speech {

struct SpeechdOptions {
  bool autospawn = true;
  std::chrono::milliseconds call_timeout{1500};
  std::chrono::milliseconds connect_timeout{3000};
};

// Connects; nothing when no daemon answers in time.
std::unique_ptr<SpeechBackend> create_speechd_backend(const SpeechdOptions& options);

// Workers of hung connections that have not finished yet. While one exists,
// no new connection is tried (each would hang the same way).
int speechd_abandoned_workers();

}  // namespace orvex::speech
