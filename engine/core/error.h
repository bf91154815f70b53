#pragma once
// The engine's one error type: a code a caller can act on and a message for
// the log. Functions that can fail return std::expected<T, Error>; Status is
// the form for those that return nothing else.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace orvex {

enum class ErrorCode : int {
  Internal,
  InvalidParam,
  NotImplemented,
  // Files and the system.
  Io,
  StartFailed,
  // What a file holds: damaged, cut short or not of its kind (InvalidData),
  // or well formed in a codec or version this engine does not read
  // (UnsupportedFormat).
  InvalidData,
  UnsupportedFormat,
  // Speech backends.
  NotInitialized,
  NoVoices,
  VoiceNotFound,
  SpeakFailure,
  RangeOutOfBounds,
  InvalidUtf8,
  BackendNotAvailable,
  BackendEnteredUndefinedState,
  LibraryLoadFailed,
};

namespace detail {
// In the order of ErrorCode.
inline constexpr std::array<std::string_view, 16> kErrorCodeNames = {
    "Internal",
    "InvalidParam",
    "NotImplemented",
    "Io",
    "StartFailed",
    "InvalidData",
    "UnsupportedFormat",
    "NotInitialized",
    "NoVoices",
    "VoiceNotFound",
    "SpeakFailure",
    "RangeOutOfBounds",
    "InvalidUtf8",
    "BackendNotAvailable",
    "BackendEnteredUndefinedState",
    "LibraryLoadFailed",
};
static_assert(kErrorCodeNames.size() == std::to_underlying(ErrorCode::LibraryLoadFailed) + 1,
              "every error code has a name");
}  // namespace detail

// The name log lines use: "SpeakFailure", "BackendNotAvailable", ...;
// "Unknown(<n>)" for a value outside the enumeration.
inline std::string error_name(ErrorCode code) {
  const auto index = static_cast<std::size_t>(std::to_underlying(code));
  if (index < detail::kErrorCodeNames.size()) return std::string(detail::kErrorCodeNames[index]);
  return "Unknown(" + std::to_string(index) + ")";
}

struct Error {
  ErrorCode code = ErrorCode::Internal;
  // What happened, for the log; may be empty when the code says it all.
  std::string message;

  Error() = default;
  // Implicit, so a bare code can stand for an error without a message.
  Error(ErrorCode c, std::string m = {}) : code(c), message(std::move(m)) {}
  bool operator==(const Error&) const = default;
};

// The code's name, then the message when there is one.
inline std::string describe(const Error& error) {
  if (error.message.empty()) return error_name(error.code);
  return error_name(error.code) + ": " + error.message;
}

using Status = std::expected<void, Error>;

// A failed result of any std::expected<T, Error>.
inline std::unexpected<Error> fail(ErrorCode code, std::string message = {}) {
  return std::unexpected(Error(code, std::move(message)));
}

// Success when ok, else an error with the given code.
inline Status status(bool ok, ErrorCode failure) {
  if (ok) return {};
  return fail(failure);
}

}  // namespace orvex
