// Spoken clips through espeak-ng, synthesised in this process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zumbel::assetgen {

struct SpeechStyle {
  int rate = 175;  // words per minute
  int pitch = 50;  // 0 … 100
  int range = 50;  // pitch range 0 … 100
};

// The library keeps global state: one Speaker at a time, used from one thread.
class Speaker {
 public:
  // Initialises espeak-ng; nothing when its data cannot be loaded.
  static std::optional<Speaker> open();
  ~Speaker();
  Speaker(Speaker&& other) noexcept;
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;
  Speaker& operator=(Speaker&&) = delete;

  // Speaks UTF-8 text with the voice of a language ("ja", "en") and returns
  // mono samples at 44100 Hz, silence trimmed from both ends and short
  // fades applied; empty when the language has no voice.
  std::vector<float> say(std::string_view language, std::string_view text, const SpeechStyle& style = {});

 private:
  Speaker() = default;
  bool owner_ = false;
  int sample_rate_ = 22050;
  std::string language_;
};

}  // namespace zumbel::assetgen
