#pragma once
// The backend held while nothing can speak: it accepts every call, says
// nothing and never fails, so the speech thread always has a backend to
// call. It lists no voices.

#include <memory>

#include "engine/speech/backend.h"

namespace orvex::speech {

// The name the none backend reports and the handle shows.
inline constexpr const char* kNoneBackendName = "none";

std::unique_ptr<SpeechBackend> make_none_backend();

}  // namespace orvex::speech
