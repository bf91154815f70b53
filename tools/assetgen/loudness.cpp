#include "tools/assetgen/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "game/sound_names.h"

namespace zumbel::assetgen {

SoundKind kind_of(std::string_view name) {
  if (name.starts_with("ui/") || name == "msel") return SoundKind::Interface;
  for (auto n : assets::kJapaneseVoiceNames) {
    if (n == name) return SoundKind::Voice;
  }
  for (auto n : assets::kEnglishVoiceNames) {
    if (n == name) return SoundKind::Voice;
  }
  for (auto n : assets::kEffectNames) {
    if (n == name) return SoundKind::Effect;
  }
  // The named pieces and the bonus jingles.
  return SoundKind::Music;
}

std::string_view kind_name(SoundKind kind) {
  switch (kind) {
    case SoundKind::Music:
      return "music";
    case SoundKind::Voice:
      return "voice";
    case SoundKind::Effect:
      return "effect";
    case SoundKind::Interface:
      return "interface";
  }
  return "?";
}

double target_loudness(SoundKind kind) {
  switch (kind) {
    case SoundKind::Music:
      return -18.0;
    case SoundKind::Voice:
      return -20.0;
    case SoundKind::Effect:
      return -18.0;
    case SoundKind::Interface:
      // Interface clicks sit well below the voices they accompany.
      return -25.0;
  }
  return -18.0;
}

double level_offset(std::string_view name) {
  // The throws rise a little in level with their intensity, and stay
  // within 1 LU of the other music.
  if (name.size() == 4 && name.starts_with("bgm") && name[3] >= '1' && name[3] <= '5')
    return 0.45 * (name[3] - '3');
  return 0.0;
}

double integrated_loudness(const Audio& audio) {
  if (audio.channels <= 0 || audio.frames() == 0) return -std::numeric_limits<double>::infinity();
  ebur128_state* state =
      ebur128_init(static_cast<unsigned>(audio.channels), static_cast<unsigned long>(kRate), EBUR128_MODE_I);
  if (state == nullptr) return -std::numeric_limits<double>::infinity();
  ebur128_add_frames_float(state, audio.samples.data(), static_cast<std::size_t>(audio.frames()));
  const auto block = static_cast<std::int64_t>(0.4 * kRate);
  if (audio.frames() < block) {
    std::vector<float> pad(static_cast<std::size_t>((block - audio.frames()) * audio.channels), 0.0f);
    ebur128_add_frames_float(state, pad.data(), static_cast<std::size_t>(block - audio.frames()));
  }
  double loudness = -std::numeric_limits<double>::infinity();
  if (ebur128_loudness_global(state, &loudness) != EBUR128_SUCCESS)
    loudness = -std::numeric_limits<double>::infinity();
  ebur128_destroy(&state);
  return loudness;
}

double peak_dbfs(const Audio& audio) {
  float p = audio.peak();
  return p > 0.0f ? 20.0 * std::log10(p) : -std::numeric_limits<double>::infinity();
}

namespace {

// Gain per frame that keeps every sample at or below `ceiling`: it falls
// linearly over a few milliseconds before a peak and rises back over
// `release` after it, so the gain never steps. In a loop the gain wraps
// around from the end to the loop start, so the join stays smooth.
void limit(Audio& audio, float ceiling, std::int64_t loop_start) {
  const std::int64_t n = audio.frames();
  const int ch = audio.channels;
  const auto lookahead = static_cast<std::int64_t>(0.003 * kRate);
  const auto release = static_cast<std::int64_t>(0.08 * kRate);
  std::vector<float> gain(static_cast<std::size_t>(n), 1.0f);
  bool any = false;
  for (std::int64_t i = 0; i < n; ++i) {
    float p = 0.0f;
    for (int c = 0; c < ch; ++c)
      p = std::max(p, std::abs(audio.samples[static_cast<std::size_t>(i * ch + c)]));
    if (p > ceiling) {
      gain[static_cast<std::size_t>(i)] = ceiling / p;
      any = true;
    }
  }
  if (!any) return;
  const bool loop = loop_start >= 0 && loop_start < n;
  const float down = 1.0f / static_cast<float>(lookahead);
  const float up = 1.0f / static_cast<float>(release);
  auto at = [&](std::int64_t i) -> float& { return gain[static_cast<std::size_t>(i)]; };
  // Backwards: the gain reaches each peak's value before the peak.
  for (int pass = 0; pass < (loop ? 2 : 1); ++pass) {
    for (std::int64_t i = n - 1; i >= (loop ? loop_start : 0); --i) {
      std::int64_t after = i + 1 < n ? i + 1 : (loop ? loop_start : -1);
      if (after >= 0) at(i) = std::min(at(i), at(after) + down);
    }
  }
  if (loop) {
    for (std::int64_t i = loop_start - 1; i >= 0; --i) at(i) = std::min(at(i), at(i + 1) + down);
  }
  // Forwards: it comes back up slowly after.
  for (std::int64_t i = 1; i < (loop ? loop_start : n); ++i) at(i) = std::min(at(i), at(i - 1) + up);
  for (int pass = 0; pass < (loop ? 2 : 0); ++pass) {
    for (std::int64_t i = loop_start; i < n; ++i) {
      std::int64_t before = i > loop_start ? i - 1 : n - 1;
      at(i) = std::min(at(i), at(before) + up);
    }
  }
  for (std::int64_t i = 0; i < n; ++i) {
    for (int c = 0; c < ch; ++c) {
      float& s = audio.samples[static_cast<std::size_t>(i * ch + c)];
      // Rounding must not leave a sample a hair above the ceiling.
      s = std::clamp(s * at(i), -ceiling, ceiling);
    }
  }
}

void scale(Audio& audio, double db) {
  const auto g = static_cast<float>(std::pow(10.0, db / 20.0));
  for (float& s : audio.samples) s *= g;
}

}  // namespace

void normalise_loudness(Audio& audio, double target, float ceiling, std::int64_t loop_start) {
  for (int round = 0; round < 6; ++round) {
    double now = integrated_loudness(audio);
    if (!std::isfinite(now)) return;
    double error = target - now;
    if (round > 0 && std::abs(error) < 0.05) break;
    scale(audio, error);
    limit(audio, ceiling, loop_start);
  }
}

}  // namespace zumbel::assetgen
