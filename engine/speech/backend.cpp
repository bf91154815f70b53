/*
 * Turns a numeric speech error code into a fixed name for use in text, with no state and no
 * failure path for odd numbers.
 */
#include "engine/speech/backend.h"

#include <fmt/format.h>

namespace orvex::speech {

std::string error_name(int code) {
  switch (code) {
    case 0:
      return "Success";
    case 1:
      return "NotInitialized";
    case 2:
      return "InvalidParam";
    case 3:
      return "NotImplemented";
    case 4:
      return "NoVoices";
    case 5:
      return "VoiceNotFound";
    case 6:
      return "SpeakFailure";
    case 7:
      return "MemoryFailure";
    case 8:
      return "RangeOutOfBounds";
    case 9:
      return "Internal";
    case 10:
      return "NotSpeaking";
    case 11:
      return "NotPaused";
    case 12:
      return "AlreadyPaused";
    case 13:
      return "InvalidUtf8";
    case 14:
      return "InvalidOperation";
    case 15:
      return "AlreadyInitialized";
    case 16:
      return "BackendNotAvailable";
    case 18:
      return "InvalidAudioFormat";
    case 19:
      return "InternalBackendLimitExceeded";
    case 20:
      return "BackendEnteredUndefinedState";
    case 21:
      return "LibraryLoadFailed";
    case 22:
      return "LibraryInvalid";
    case 23:
      return "IncompatibleAbi";
    // Negative numbers, numbers above 23 and the gap at 17 end up here, and the number is kept in
    // the text: 17 gives "Unknown(17)". A new code needs its own case above, or it is reported
    // this way.
    default:
      return fmt::format("Unknown({})", code);
  }
}

}  // namespace orvex::speech
