#pragma once
// Input events as the recording captures them: key presses (with the repeat
// flag), key releases and raw text, in arrival order.

#include <string>
#include <variant>

#include "engine/input/keys.h"

namespace orvex::input {

struct RecordedDown {
  Key key{};
  bool repeat = false;
  bool operator==(const RecordedDown&) const = default;
};
struct RecordedUp {
  Key key{};
  bool operator==(const RecordedUp&) const = default;
};
struct RecordedText {
  std::string text;
  bool operator==(const RecordedText&) const = default;
};
// Kinds `Down`, `Up` and `Text`.
using RecordedEvent = std::variant<RecordedDown, RecordedUp, RecordedText>;

}  // namespace orvex::input
