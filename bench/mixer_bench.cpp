// Cost of one render block: N looping voices of a mono 44.1 kHz sample at
// pitches spread over 0.8–1.25, with cubic interpolation only, with a
// per-voice low-pass as well, or as stereo voices. The counter
// ns_per_voice_frame is the time of one block divided by N × 256. The
// "_plain" variants render with lane rendering turned off (every voice one
// sample at a time), for comparison; the others put every voice on lanes,
// even a lone one, where the engine's default renders small groups plainly.

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/audio/commands.h"
#include "engine/audio/mixer/engine.h"

namespace {

using namespace orvex::audio;

enum class Config { Cubic, CubicLowpass, Stereo, CubicLowpassPlain, StereoPlain, CubicPlain };

SoundPtr make_sound(std::uint64_t channels) {
  auto s = std::make_shared<Sound>();
  const std::size_t frames = 44100;
  s->channels = channels;
  s->sample_rate = 44100;
  s->samples.resize(frames * channels);
  for (std::size_t i = 0; i < frames; ++i)
    for (std::uint64_t c = 0; c < channels; ++c)
      s->samples[i * channels + c] = 0.2f * std::sin(0.05f * static_cast<float>(i) + static_cast<float>(c));
  return s;
}

void render(benchmark::State& state, Config config) {
  const auto voices = static_cast<std::size_t>(state.range(0));
  auto channel = std::make_shared<CommandChannel>();
  auto clock = std::make_shared<AudioClock>();
  AudioEngine engine(channel, clock, 48000);
  const bool plain =
      config == Config::CubicLowpassPlain || config == Config::StereoPlain || config == Config::CubicPlain;
  // Lanes even for one voice, so that the two ways can be compared at every count.
  engine.set_lane_mode(plain ? AudioEngine::LaneMode::Off : AudioEngine::LaneMode::All);
  const SoundPtr sound = make_sound(config == Config::Stereo || config == Config::StereoPlain ? 2 : 1);
  for (std::size_t i = 0; i < voices; ++i) {
    auto r = std::make_unique<PlayRequest>();
    r->id = i + 1;
    r->status = std::make_shared<VoiceStatus>();
    r->sound = sound;
    r->looping = true;
    r->volume = 1.0f / static_cast<float>(voices);
    // Rates spread evenly over 0.8 … 1.25.
    const float t = voices > 1 ? static_cast<float>(i) / static_cast<float>(voices - 1) : 0.5f;
    r->speed = 0.8f * std::pow(1.25f / 0.8f, t);
    if (config == Config::CubicLowpass || config == Config::CubicLowpassPlain)
      r->filter = FilterSpec{FilterType::LowPass, 3000.0f, 0.707f, 0.0f};
    channel->send(cmd::Play{std::move(r)});
  }
  engine.render_block();
  for (auto _ : state) {
    engine.render_block();
    benchmark::DoNotOptimize(engine.output_block().data());
  }
  const double voice_frames = static_cast<double>(voices) * BLOCK_FRAMES;
  state.counters["ns_per_voice_frame"] = benchmark::Counter(
      voice_frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Render_cubic(benchmark::State& s) { render(s, Config::Cubic); }
void BM_Render_cubic_lowpass(benchmark::State& s) { render(s, Config::CubicLowpass); }
void BM_Render_stereo(benchmark::State& s) { render(s, Config::Stereo); }
void BM_Render_cubic_lowpass_plain(benchmark::State& s) { render(s, Config::CubicLowpassPlain); }
void BM_Render_stereo_plain(benchmark::State& s) { render(s, Config::StereoPlain); }
void BM_Render_cubic_plain(benchmark::State& s) { render(s, Config::CubicPlain); }

}  // namespace

BENCHMARK(BM_Render_cubic)->Name("BM_Render/cubic")->Arg(1)->Arg(2)->Arg(4)->Arg(16)->Arg(64)->Arg(128);
BENCHMARK(BM_Render_cubic_lowpass)->Name("BM_Render/cubic_lowpass")->Arg(1)->Arg(16)->Arg(64)->Arg(128);
BENCHMARK(BM_Render_stereo)->Name("BM_Render/stereo")->Arg(1)->Arg(2)->Arg(4)->Arg(16)->Arg(64)->Arg(128);
BENCHMARK(BM_Render_cubic_lowpass_plain)->Name("BM_Render/cubic_lowpass_plain")->Arg(128);
BENCHMARK(BM_Render_stereo_plain)->Name("BM_Render/stereo_plain")->Arg(1)->Arg(2)->Arg(4);
BENCHMARK(BM_Render_cubic_plain)->Name("BM_Render/cubic_plain")->Arg(1)->Arg(2)->Arg(4);

BENCHMARK_MAIN();
