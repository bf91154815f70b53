#include "tools/assetgen/voice.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/assetgen/synth.h"

namespace zumbel::assetgen {
namespace {

int collect(short* wav, int count, espeak_EVENT* events) {
  auto* out = static_cast<std::vector<short>*>(events->user_data);
  if (wav != nullptr && count > 0 && out != nullptr) out->insert(out->end(), wav, wav + count);
  return 0;
}

// Cuts leading and trailing silence (keeping a few milliseconds before the
// first and after the last audible sample) and fades both ends.
std::vector<float> trim(std::vector<float> samples, double rate) {
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  if (peak <= 0.0f) return {};
  const float threshold = std::max(peak * 0.012f, 0.001f);
  auto first = std::find_if(samples.begin(), samples.end(), [&](float s) { return std::abs(s) > threshold; });
  auto last =
      std::find_if(samples.rbegin(), samples.rend(), [&](float s) { return std::abs(s) > threshold; });
  auto begin = static_cast<std::int64_t>(first - samples.begin());
  auto end = static_cast<std::int64_t>(samples.rend() - last);
  const auto margin_before = static_cast<std::int64_t>(0.004 * rate);
  const auto margin_after = static_cast<std::int64_t>(0.012 * rate);
  begin = std::max<std::int64_t>(0, begin - margin_before);
  end = std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), end + margin_after);
  std::vector<float> out(samples.begin() + begin, samples.begin() + end);
  const auto fade_in_frames =
      std::min<std::int64_t>(static_cast<std::int64_t>(0.004 * rate), static_cast<std::int64_t>(out.size()));
  const auto fade_out_frames =
      std::min<std::int64_t>(static_cast<std::int64_t>(0.015 * rate), static_cast<std::int64_t>(out.size()));
  for (std::int64_t i = 0; i < fade_in_frames; ++i)
    out[static_cast<std::size_t>(i)] *= static_cast<float>(i) / static_cast<float>(fade_in_frames);
  for (std::int64_t i = 0; i < fade_out_frames; ++i) {
    out[out.size() - 1 - static_cast<std::size_t>(i)] *=
        static_cast<float>(i) / static_cast<float>(fade_out_frames);
  }
  return out;
}

}  // namespace

std::optional<Speaker> Speaker::open() {
  // Without DONT_EXIT the library ends the process when its data is missing.
  int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (rate <= 0) return std::nullopt;
  espeak_SetSynthCallback(collect);
  Speaker speaker;
  speaker.owner_ = true;
  speaker.sample_rate_ = rate;
  return speaker;
}

Speaker::Speaker(Speaker&& other) noexcept
    : owner_(other.owner_), sample_rate_(other.sample_rate_), language_(std::move(other.language_)) {
  other.owner_ = false;
}

Speaker::~Speaker() {
  if (owner_) espeak_Terminate();
}

std::vector<float> Speaker::say(std::string_view language, std::string_view text, const SpeechStyle& style) {
  if (language_ != language) {
    std::string lang(language);
    espeak_VOICE wanted{};
    wanted.languages = lang.c_str();
    if (espeak_SetVoiceByProperties(&wanted) != EE_OK) return {};
    language_ = lang;
  }
  espeak_SetParameter(espeakRATE, style.rate, 0);
  espeak_SetParameter(espeakPITCH, style.pitch, 0);
  espeak_SetParameter(espeakRANGE, style.range, 0);

  std::vector<short> raw;
  std::string copy(text);
  espeak_Synth(copy.c_str(), copy.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &raw);
  espeak_Synchronize();

  std::vector<float> samples(raw.size());
  std::transform(raw.begin(), raw.end(), samples.begin(),
                 [](short s) { return static_cast<float>(s) / 32768.0f; });
  samples = trim(std::move(samples), sample_rate_);
  if (sample_rate_ * 2 == static_cast<int>(kRate)) return upsample_2x(samples);
  if (sample_rate_ == static_cast<int>(kRate)) return samples;
  // Any other rate: linear interpolation is enough for speech.
  std::vector<float> out;
  const double step = sample_rate_ / kRate;
  for (double pos = 0.0; pos + 1.0 < static_cast<double>(samples.size()); pos += step) {
    auto i = static_cast<std::size_t>(pos);
    auto frac = static_cast<float>(pos - static_cast<double>(i));
    out.push_back(samples[i] + (samples[i + 1] - samples[i]) * frac);
  }
  return out;
}

}  // namespace zumbel::assetgen
