/*
 * Turns a play request into a playable source and then renders that source a run of frames at a
 * time. make_source converts the request's seconds to frames once, and the render functions carry
 * the running state (read position, phase, noise state) in the source itself, so a call continues
 * where the previous one stopped. The rate glides linearly from r0 towards r1 within a call.
 * render_sample is also the plain counterpart of render_lanes, so its arithmetic and the lane
 * code's must change together.
 */
#include "engine/audio/mixer/sources.h"

#include <numbers>

namespace orvex::audio::mixer {

Source make_source(const PlayRequest& req, double rate) {
  switch (req.kind) {
    case SourceKind::Sample: {
      SampleSource s;
      const Sound* sound = req.sound.get();
      const double sr = sound ? static_cast<double>(sound->sample_rate) : 0.0;
      s.samples = sound ? sound->samples.data() : nullptr;
      s.channels = sound ? static_cast<std::uint32_t>(std::min<std::uint64_t>(sound->channels, 1u << 16)) : 0;
      s.frames = sound ? sound->frames() : 0;
      // Source frames per output frame at normal speed: a 44100 Hz sound on a 48000 Hz output
      // gives 0.91875. set_loop multiplies by the output rate to get the sound's rate back.
      s.sound_ratio = sr > 0.0 ? sr / rate : 1.0;
      const double frames = static_cast<double>(s.frames);
      s.loop_start = std::clamp(static_cast<double>(req.loop_start) * sr, 0.0, frames);
      s.loop_end = req.loop_end > 0.0f ? std::min(static_cast<double>(req.loop_end) * sr, frames) : frames;
      s.position = std::clamp(static_cast<double>(req.offset) * sr, 0.0, frames);
      // Sample times count in frames of the sound, not of the output: offset 0.5 s and duration 2
      // s at 44100 Hz give position 22050 and end 110250. A faster playback rate therefore reaches
      // the end sooner.
      s.end = req.duration ? std::min(s.position + static_cast<double>(*req.duration) * sr, frames) : frames;
      return s;
    }
    case SourceKind::Tone: {
      ToneSource s;
      s.waveform = req.waveform;
      s.frequency.set(std::clamp(req.tone_frequency, 0.0f, MAX_TONE_FREQUENCY));
      if (req.duration) s.duration_frames = to_frame(*req.duration, rate);
      return s;
    }
    case SourceKind::Noise: {
      NoiseSource s;
      s.colour = req.colour;
      if (req.duration) s.duration_frames = to_frame(*req.duration, rate);
      return s;
    }
  }
  return SampleSource{};
}

void set_loop(SampleSource& s, float loop_start, float loop_end, double rate) {
  const double sr = s.sound_ratio * rate;
  const double frames = static_cast<double>(s.frames);
  s.loop_start = std::clamp(static_cast<double>(loop_start) * sr, 0.0, frames);
  s.loop_end = loop_end > 0.0f ? std::min(static_cast<double>(loop_end) * sr, frames) : frames;
}

// When the source ends early, or has nothing to play, the remaining frames of `out` are left as
// they were.
bool render_sample(SampleSource& v, bool looping, bool stereo, float* out, std::size_t offset, std::size_t n,
                   float r0, float r1) {
  if (v.frames == 0 || v.channels == 0 || v.samples == nullptr) return true;
  const double frames = static_cast<double>(v.frames);
  const double end = std::min(frames, v.end);
  const LoopRegion loop = loop_region(v.loop_start, v.loop_end, end, frames);
  const double loop_start = loop.start;
  const double loop_end = loop.end;
  // At least 1, because loop_region keeps the end a frame past the start, so the fmod calls below
  // never divide by zero.
  const double loop_len = loop_end - loop_start;
  const std::int64_t last = static_cast<std::int64_t>(v.frames) - 1;
  const std::size_t ch = v.channels;
  const float* s = v.samples;
  const double dr = static_cast<double>(r1) - r0;
  const double inv_n = 1.0 / static_cast<double>(n);
  double pos = v.position;
  bool ended = false;

  for (std::size_t k = 0; k < n; ++k) {
    if (looping) {
      // The overshoot is kept: with a loop from 100 to 150, position 163.25 becomes 113.25.
      if (pos >= loop_end) pos = loop_start + std::fmod(pos - loop_start, loop_len);
    } else if (pos >= end) {
      ended = true;
      break;
    }
    // pos is never negative here, so truncation is floor.
    const std::int64_t i = static_cast<std::int64_t>(pos);
    const float t = static_cast<float>(pos - static_cast<double>(i));
    const std::size_t o = offset + k;
    if (i >= 1 && i + 2 <= last && (!looping || static_cast<double>(i + 2) < loop_end)) {
      // Every tap inside the sound and before the loop end: read directly.
      const float* p = s + (i - 1) * static_cast<std::int64_t>(ch);
      if (ch == 1) {
        out[o] = catmull_rom(p[0], p[1], p[2], p[3], t);
      } else if (stereo) {
        out[2 * o] = catmull_rom(p[0], p[ch], p[2 * ch], p[3 * ch], t);
        out[2 * o + 1] = catmull_rom(p[1], p[ch + 1], p[2 * ch + 1], p[3 * ch + 1], t);
      } else {
        float sum = 0.0f;
        for (std::size_t c = 0; c < ch; ++c)
          sum += catmull_rom(p[c], p[ch + c], p[2 * ch + c], p[3 * ch + c], t);
        out[o] = sum / static_cast<float>(ch);
      }
      pos += r0 + dr * static_cast<double>(k) * inv_n;
      continue;
    }
    // Near an edge the taps are placed one by one. With a loop from 100 to 150 and i = 149, taps
    // 150 and 151 read 100 and 101; at i = 0 the tap before the sound reads frame 0.
    std::int64_t taps[4] = {i - 1, i, i + 1, i + 2};
    for (auto& tap : taps) {
      if (looping && static_cast<double>(tap) >= loop_end)
        tap = static_cast<std::int64_t>(
            std::floor(loop_start + std::fmod(static_cast<double>(tap) - loop_start, loop_len)));
      tap = std::clamp<std::int64_t>(tap, 0, last);
    }
    auto at = [&](std::size_t c) {
      return catmull_rom(s[taps[0] * ch + c], s[taps[1] * ch + c], s[taps[2] * ch + c], s[taps[3] * ch + c],
                         t);
    };
    if (stereo) {
      out[2 * o] = at(0);
      out[2 * o + 1] = at(1);
    } else if (ch == 1) {
      out[o] = at(0);
    } else {
      float sum = 0.0f;
      for (std::size_t c = 0; c < ch; ++c) sum += at(c);
      out[o] = sum / static_cast<float>(ch);
    }
    // The step uses the rate at the start of the frame, so r1 itself is not reached: r0 = 1, r1 =
    // 2 and n = 4 step by 1, 1.25, 1.5 and 1.75.
    pos += r0 + dr * static_cast<double>(k) * inv_n;
  }
  v.position = pos;
  // The last step may land on the end after the loop's own check, so the end is reported now, not
  // a call later.
  if (!looping && pos >= end) ended = true;
  return ended;
}

void render_tone(ToneSource& v, float* out, std::size_t offset, std::size_t n, float r0, float r1,
                 float block_time, double rate) {
  // Read before step() moves the frequency on. The glide advances once per call, whatever n is.
  const float f0 = v.frequency.current;
  const float f1 = v.frequency.step(block_time);
  const double inv_n = 1.0 / static_cast<double>(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double p = v.phase;
    double w = 0.0;
    switch (v.waveform) {
      case Waveform::Sine:
        w = std::sin(2.0 * std::numbers::pi * p);
        break;
      case Waveform::Square:
        w = p < 0.5 ? 1.0 : -1.0;
        break;
      case Waveform::Saw:
        w = 2.0 * p - 1.0;
        break;
      case Waveform::Triangle:
        // Starts at its peak: phase 0 gives 1, 0.5 gives -1 and 0.75 gives 0.
        w = 4.0 * std::fabs(p - 0.5) - 1.0;
        break;
    }
    out[offset + k] = static_cast<float>(0.5 * w);
    const double x = static_cast<double>(k) * inv_n;
    v.phase += (f0 + (f1 - f0) * x) * (r0 + (r1 - r0) * x) / rate;
    // Back into 0 to 1, even when one step spans several cycles, as high frequencies and rates can
    // make it.
    v.phase -= std::floor(v.phase);
  }
}

void render_noise(NoiseSource& v, float* out, std::size_t offset, std::size_t n) {
  auto& b = v.pink;
  for (std::size_t k = 0; k < n; ++k) {
    // A xorshift generator: a state of zero would stay zero, while a non-zero one never becomes
    // zero.
    std::uint32_t st = v.state;
    st ^= st << 13;
    st ^= st >> 17;
    st ^= st << 5;
    v.state = st;
    const float w = static_cast<float>(2.0 * static_cast<double>(st) / 4294967296.0 - 1.0);
    float value = w;
    if (v.colour == NoiseColour::Pink) {
      b[0] = 0.99886f * b[0] + 0.0555179f * w;
      b[1] = 0.99332f * b[1] + 0.0750759f * w;
      b[2] = 0.969f * b[2] + 0.153852f * w;
      b[3] = 0.8665f * b[3] + 0.3104856f * w;
      b[4] = 0.55f * b[4] + 0.5329522f * w;
      b[5] = -0.7616f * b[5] - 0.016898f * w;
      value = 0.11f * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w);
      // Stored after the sum, which thus uses the previous frame's white value.
      b[6] = 0.115926f * w;
    } else if (v.colour == NoiseColour::Brown) {
      // Dividing by 1.02 makes the running sum leak: a constant input of 1 settles at 1 and does
      // not grow without limit.
      v.brown = (v.brown + 0.02f * w) / 1.02f;
      value = 3.5f * v.brown;
    }
    out[offset + k] = 0.5f * value;
  }
}

}  // namespace orvex::audio::mixer
