// Spoken clips, synthesised in this process: Japanese through espeak-ng,
// English through Flite.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zumbel::assetgen {

struct SpeechStyle {
  int rate = 175;  // words per minute
  int pitch = 50;  // 0 … 100 (espeak-ng only)
  int range = 50;  // pitch range 0 … 100 (espeak-ng only)
  // The Flite voice for English: "slt" (female) or "rms" (male).
  std::string_view english_voice = "slt";
};

// Both libraries keep global state: one Speaker at a time, used from one
// thread.
class Speaker {
 public:
  // Initialises espeak-ng and Flite; nothing when espeak-ng's data cannot
  // be loaded.
  static std::optional<Speaker> open();
  ~Speaker();
  Speaker(Speaker&& other) noexcept;
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;
  Speaker& operator=(Speaker&&) = delete;

  // Speaks UTF-8 text in a language ("ja" with espeak-ng, "en" with Flite) and returns
  // mono samples at 44100 Hz, silence trimmed from both ends and short
  // fades applied; empty when the language has no voice.
  std::vector<float> say(std::string_view language, std::string_view text, const SpeechStyle& style = {});

 private:
  Speaker() = default;
  bool owner_ = false;
  int sample_rate_ = 22050;
  std::string language_;
  std::vector<float> say_english(std::string_view text, const SpeechStyle& style);
};

}  // namespace zumbel::assetgen
