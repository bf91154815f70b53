/*
 * Turns text into mono float samples at kRate. Speaker::open starts espeak-ng and hands out the
 * owning Speaker, whose destruction shuts that library down. say sends "en" to Flite through
 * say_english and other languages to espeak-ng, which delivers its samples through the collect
 * callback. Both routes then run trim at the engine's own rate, followed by resample. Failure
 * comes back as an empty vector, which callers must test for.
 */
#include "tools/assetgen/voice.h"

#include <espeak-ng/speak_lib.h>
#include <flite/flite.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>

#include "tools/assetgen/synth.h"

extern "C" {
// Declared with C linkage so that the names match the symbols in Flite's voice libraries.
cst_voice* register_cmu_us_slt(const char* voxdir);
cst_voice* register_cmu_us_rms(const char* voxdir);
}

namespace zumbel::assetgen {
namespace {

// Flite's voices, registered once for the process.
cst_voice* english_voice(std::string_view name) {
  // Both voices are registered on the first call, whichever is asked for. A name other than "rms"
  // falls back to slt.
  static cst_voice* const slt = [] {
    flite_init();
    return register_cmu_us_slt(nullptr);
  }();
  static cst_voice* const rms = [] {
    flite_init();
    return register_cmu_us_rms(nullptr);
  }();
  return name == "rms" ? rms : slt;
}

// espeak-ng calls this for each block of samples. user_data is the vector that say passed to
// espeak_Synth, a null wav carries no samples, and returning 0 lets synthesis go on.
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
  // Relative to the peak, with a floor for quiet clips: a peak of 0.5 gives 0.006, and below a
  // peak of about 0.083 the floor of 0.001 takes over.
  const float threshold = std::max(peak * 0.012f, 0.001f);
  auto first = std::find_if(samples.begin(), samples.end(), [&](float s) { return std::abs(s) > threshold; });
  auto last =
      std::find_if(samples.rbegin(), samples.rend(), [&](float s) { return std::abs(s) > threshold; });
  auto begin = static_cast<std::int64_t>(first - samples.begin());
  // One past the last audible sample: with 10 samples and index 7 the last audible one, this is 8.
  auto end = static_cast<std::int64_t>(samples.rend() - last);
  const auto margin_before = static_cast<std::int64_t>(0.004 * rate);
  const auto margin_after = static_cast<std::int64_t>(0.012 * rate);
  begin = std::max<std::int64_t>(0, begin - margin_before);
  end = std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), end + margin_after);
  std::vector<float> out(samples.begin() + begin, samples.begin() + end);
  const auto fade_in_frames =
      std::min<std::int64_t>(static_cast<std::int64_t>(0.004 * rate), static_cast<std::int64_t>(out.size()));
  // At 15 ms the fade is longer than the 12 ms margin, so it also softens about the last 3 ms of
  // audible sound.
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
  // On success the call returns the sample rate, which say needs later for trim and resample; an
  // error is negative.
  if (rate <= 0) return std::nullopt;
  espeak_SetSynthCallback(collect);
  Speaker speaker;
  speaker.owner_ = true;
  speaker.sample_rate_ = rate;
  return speaker;
}

Speaker::Speaker(Speaker&& other) noexcept
    : owner_(other.owner_), sample_rate_(other.sample_rate_), language_(std::move(other.language_)) {
  // Only one object may own the library. Otherwise destroying the moved-from Speaker, as when open
  // returns, would terminate espeak-ng under the new one.
  other.owner_ = false;
}

Speaker::~Speaker() {
  if (owner_) espeak_Terminate();
}

// The stretch is set on every call because the voice object is shared and would keep the last
// clip's value. A rate of 160 gives about 1.09, slightly slower; the rate must not be zero.
std::vector<float> Speaker::say_english(std::string_view text, const SpeechStyle& style) {
  cst_voice* voice = english_voice(style.english_voice);
  if (voice == nullptr) return {};
  // The voices' noise excitation draws from the C library's generator:
  // seeding it here makes each clip the same whatever was spoken before.
  std::srand(1);
  // Flite's speed is a stretch of every duration; 175 words per minute is
  // its own pace.
  feat_set_float(voice->features, "duration_stretch", 175.0f / static_cast<float>(style.rate));
  // A string_view need not end in a null, which the C function requires.
  std::string copy(text);
  cst_wave* wave = flite_text_to_wave(copy.c_str(), voice);
  if (wave == nullptr) return {};
  std::vector<float> samples(static_cast<std::size_t>(std::max(wave->num_samples, 0)));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(wave->samples[i]) / 32768.0f;
  // Read before delete_wave frees the structure.
  const int rate = wave->sample_rate;
  delete_wave(wave);
  return resample(trim(std::move(samples), rate), rate);
}

std::vector<float> Speaker::say(std::string_view language, std::string_view text, const SpeechStyle& style) {
  if (language == "en") return say_english(text, style);
  // The chosen voice stays set in the library, so it is selected again only when the language
  // changes. language_ is updated after success only, so a failed choice is tried again next time.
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
  // The size includes the closing null, and the last argument reaches collect as user_data. If no
  // samples arrive, raw stays empty and so does the result.
  espeak_Synth(copy.c_str(), copy.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &raw);
  espeak_Synchronize();

  std::vector<float> samples(raw.size());
  std::transform(raw.begin(), raw.end(), samples.begin(),
                 [](short s) { return static_cast<float>(s) / 32768.0f; });
  return resample(trim(std::move(samples), sample_rate_), sample_rate_);
}

}  // namespace zumbel::assetgen
