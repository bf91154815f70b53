#pragma once
// PLACEHOLDER: the speech thread handle (to be written by the speech work).
#include <string_view>
namespace orvex::speech {
class SpeechHandle {
 public:
  void speak(std::string_view, bool) {}
};
}  // namespace orvex::speech
