/*
 * Computes filter coefficients and runs the master compressor with its soft clipper. A Biquad
 * stores its settings, and recompute turns them into normalised coefficients that process_block
 * reads, so changing a setting such as freq has no effect until recompute runs. The compressor
 * follows the louder channel with one envelope, converts the excess over the threshold into a gain
 * and clips the result. Its settings must pass through configure first, because process divides by
 * values that are clamped there.
 */
#include "engine/audio/dsp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvex::audio {

void Biquad::configure(std::optional<FilterType> new_type, float new_freq, float new_q, float new_gain_db,
                       float sample_rate) {
  bool was_on = type.has_value();
  type = new_type;
  freq = new_freq;
  q = new_q;
  gain_db = new_gain_db;
  // Samples from before the filter was switched off would otherwise leak into the first output. A
  // running filter keeps its history so that a change does not restart it from silence.
  if (!was_on) reset_history();
  recompute(sample_rate);
}

void Biquad::recompute(float sample_rate) {
  if (!type) {
    // These coefficients give y = x, so process passes its input through while the filter is off.
    b0 = 1.0f;
    b1 = b2 = a1 = a2 = 0.0f;
    return;
  }
  const double fs = sample_rate;
  // Keeps the frequency below half the sample rate, where sin(w0) stays positive: 20000 Hz at a
  // rate of 22050 becomes 10804.5 Hz.
  const double f = std::clamp(static_cast<double>(freq), 10.0, 0.49 * fs);
  const double qq = std::max(static_cast<double>(q), 0.01);
  // Divides by 40, not 20, because the peak filter reaches a squared at its centre: 12 dB gives a
  // of about 1.995 and a centre gain of about 3.98.
  const double a = std::pow(10.0, static_cast<double>(gain_db) / 40.0);
  const double w0 = 2.0 * std::numbers::pi * f / fs;
  const double cw = std::cos(w0);
  const double sw = std::sin(w0);
  const double alpha = sw / (2.0 * qq);
  double nb0 = 1, nb1 = 0, nb2 = 0, na0 = 1, na1 = 0, na2 = 0;
  switch (*type) {
    case FilterType::LowPass:
      nb0 = (1 - cw) / 2;
      nb1 = 1 - cw;
      nb2 = (1 - cw) / 2;
      na0 = 1 + alpha;
      na1 = -2 * cw;
      na2 = 1 - alpha;
      break;
    case FilterType::HighPass:
      nb0 = (1 + cw) / 2;
      nb1 = -(1 + cw);
      nb2 = (1 + cw) / 2;
      na0 = 1 + alpha;
      na1 = -2 * cw;
      na2 = 1 - alpha;
      break;
    case FilterType::BandPass:
      nb0 = alpha;
      nb1 = 0;
      nb2 = -alpha;
      na0 = 1 + alpha;
      na1 = -2 * cw;
      na2 = 1 - alpha;
      break;
    case FilterType::Notch:
      nb0 = 1;
      nb1 = -2 * cw;
      nb2 = 1;
      na0 = 1 + alpha;
      na1 = -2 * cw;
      na2 = 1 - alpha;
      break;
    case FilterType::Peak:
      nb0 = 1 + alpha * a;
      nb1 = -2 * cw;
      nb2 = 1 - alpha * a;
      na0 = 1 + alpha / a;
      na1 = -2 * cw;
      na2 = 1 - alpha / a;
      break;
    case FilterType::LowShelf: {
      const double sa = 2 * std::sqrt(a) * alpha;
      nb0 = a * ((a + 1) - (a - 1) * cw + sa);
      nb1 = 2 * a * ((a - 1) - (a + 1) * cw);
      nb2 = a * ((a + 1) - (a - 1) * cw - sa);
      na0 = (a + 1) + (a - 1) * cw + sa;
      na1 = -2 * ((a - 1) + (a + 1) * cw);
      na2 = (a + 1) + (a - 1) * cw - sa;
      break;
    }
    case FilterType::HighShelf: {
      const double sa = 2 * std::sqrt(a) * alpha;
      nb0 = a * ((a + 1) + (a - 1) * cw + sa);
      nb1 = -2 * a * ((a - 1) + (a + 1) * cw);
      nb2 = a * ((a + 1) + (a - 1) * cw - sa);
      na0 = (a + 1) - (a - 1) * cw + sa;
      na1 = 2 * ((a - 1) - (a + 1) * cw);
      na2 = (a + 1) - (a - 1) * cw - sa;
      break;
    }
    case FilterType::AllPass:
      nb0 = 1 - alpha;
      nb1 = -2 * cw;
      nb2 = 1 + alpha;
      na0 = 1 + alpha;
      na1 = -2 * cw;
      na2 = 1 - alpha;
      break;
  }
  // Dividing by na0 here saves a division per sample. The work is done in double since 1 - cw
  // loses most of its digits in float at low frequencies.
  b0 = static_cast<float>(nb0 / na0);
  b1 = static_cast<float>(nb1 / na0);
  b2 = static_cast<float>(nb2 / na0);
  a1 = static_cast<float>(na1 / na0);
  a2 = static_cast<float>(na2 / na0);
}

float Biquad::dc_gain() const { return (b0 + b1 + b2) / (1.0f + a1 + a2); }

// Quadratic inside the knee, linear above it, and both meet at its end. With ratio 4 and knee 10,
// 5 dB over gives 0.9375 dB of reduction, and 10 dB over gives 3.75 dB by either formula.
float Compressor::reduction_db(float over, float knee_db, float ratio) {
  if (over <= 0.0f) return 0.0f;
  if (knee_db > 0.0f && over < knee_db) return (1.0f - 1.0f / ratio) * over * over / (2.0f * knee_db);
  return (over - knee_db / 2.0f) * (1.0f - 1.0f / ratio);
}

float Compressor::makeup_for(const CompressorSettings& s) {
  const float r = reduction_db(-s.threshold_db, s.knee_db, s.ratio);
  // Returns 60 percent, in dB, of the reduction a 0 dB level would get: 10 dB of reduction gives a
  // factor of about 2, or 6 dB.
  return static_cast<float>(std::pow(1.0 / std::pow(10.0, -static_cast<double>(r) / 20.0), 0.6));
}

void Compressor::configure(const CompressorSettings& raw) {
  settings = raw;
  // Keeps the makeup gain finite (a threshold far below any level would
  // otherwise overflow it and turn silence into not-a-number).
  settings.threshold_db = std::clamp(raw.threshold_db, -96.0f, 96.0f);
  // The lower bounds on the times and the ratio keep the divisions in process and reduction_db
  // away from zero.
  settings.attack = std::max(raw.attack, 0.0001f);
  settings.release = std::max(raw.release, 0.001f);
  settings.knee_db = std::max(raw.knee_db, 0.0f);
  settings.ratio = std::max(raw.ratio, 1.0f);
  envelope = 0.0f;
  makeup = makeup_for(settings);
}

// The curve leaves 0.95 with slope 1, so there is no kink: an input of 1.0 gives about 0.982.
float soft_clip(float y) {
  const float m = std::fabs(y);
  if (m <= 0.95f) return y;
  // In float the curve rounds to exactly 1.0 for large inputs; the clipper
  // promises magnitudes below 1, so stop at the float just under it.
  const float c = std::min(0.95f + 0.05f * (1.0f - std::exp(-(m - 0.95f) / 0.05f)), 0.99999994f);
  return y < 0.0f ? -c : c;
}

void Compressor::process(float* stereo, std::size_t frames, float sample_rate, float* beside, float weight) {
  // One-pole coefficients: an attack of 0.003 s at 48000 Hz is 144 frames and gives exp(-1/144),
  // about 0.993 of the old envelope kept per frame.
  const float c_attack = std::exp(-1.0f / (settings.attack * sample_rate));
  const float c_release = std::exp(-1.0f / (settings.release * sample_rate));
  const float threshold = settings.threshold_db;
  // The level in dB is only needed above the threshold; below it the gain is
  // the makeup alone, and the logarithm per frame is skipped.
  const float onset = std::pow(10.0f, threshold / 20.0f);
  // A sample that is not a number or infinite would stay in the envelope
  // for the rest of the run and end all compression; it is silence here,
  // whatever produced it, and an envelope that went bad starts over.
  if (!(envelope >= 0.0f && envelope <= std::numeric_limits<float>::max())) envelope = 0.0f;
  for (std::size_t k = 0; k < frames; ++k) {
    float& l = stereo[2 * k];
    float& r = stereo[2 * k + 1];
    if (!(std::fabs(l) <= std::numeric_limits<float>::max())) l = 0.0f;
    if (!(std::fabs(r) <= std::numeric_limits<float>::max())) r = 0.0f;
    // One peak for both channels gives them the same gain, so the stereo image does not shift
    // under compression.
    float peak = std::max(std::fabs(l), std::fabs(r));
    if (beside) {
      peak = std::max(std::fabs(l * weight + beside[2 * k]), std::fabs(r * weight + beside[2 * k + 1]));
      if (!(peak <= std::numeric_limits<float>::max())) peak = 0.0f;
    }
    const float c = envelope < peak ? c_attack : c_release;
    envelope = peak * (1.0f - c) + envelope * c;
    float g = makeup;
    const float level = std::max(envelope, 1e-6f);
    if (level > onset) {
      const float over = 20.0f * std::log10(level) - threshold;
      if (over > 0.0f) g *= std::pow(10.0f, -reduction_db(over, settings.knee_db, settings.ratio) / 20.0f);
    }
    l = soft_clip(l * g);
    r = soft_clip(r * g);
    if (beside) {
      beside[2 * k] *= g;
      beside[2 * k + 1] *= g;
    }
  }
}

}  // namespace orvex::audio
