// Cost of positional voices in one render block: N looping mono voices
// placed around the listener and slowly circling it, in each spatial mode
// (stereo panning, the head model, the binaural renderer over the KEMAR
// set at 48 kHz, read from assets/hrtf). The counter ns_per_voice_frame is
// the time of one block divided by N × 256. BM_Binaural/48 is the figure
// compared with OpenAL Soft's HRTF mixing (openal_hrtf_bench). A second
// group measures the binaural renderer alone for a still and a moving
// source (a moving one convolves twice to cross-fade), and the conversion
// of a callback's worth of samples.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/audio/commands.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/spatial/binaural.h"
#include "engine/audio/output/stream_config.h"
#include "source_paths.h"

namespace {

using namespace orvex::audio;

SoundPtr make_sound() {
  auto s = std::make_shared<Sound>();
  s->channels = 1;
  s->sample_rate = 48000;
  s->samples.resize(48000);
  for (std::size_t i = 0; i < s->samples.size(); ++i)
    s->samples[i] = 0.2f * std::sin(0.05f * static_cast<float>(i));
  return s;
}

// Made by the build from the SOFA set (tools/hrir).
const std::filesystem::path kHrtfFolder = std::filesystem::path(ORVEX_SOURCE_DIR) / "assets" / "hrtf";

bool wait_for_binaural(AudioEngine& engine) {
  engine.binaural_system()->set_folder(kHrtfFolder);
  engine.binaural_system()->poll(true);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!engine.binaural_system()->settled() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return engine.binaural_system()->ready();
}

void positional(benchmark::State& state, SpatialMode mode) {
  const auto voices = static_cast<std::size_t>(state.range(0));
  auto channel = std::make_shared<CommandChannel>();
  auto clock = std::make_shared<AudioClock>();
  AudioEngine engine(channel, clock, 48000);
  if (mode == SpatialMode::Binaural && !wait_for_binaural(engine)) {
    state.SkipWithError("no binaural data");
    return;
  }
  SpatialSettings settings;
  settings.mode = mode;
  channel->send(cmd::SetSpatial{settings});
  const SoundPtr sound = make_sound();
  for (std::size_t i = 0; i < voices; ++i) {
    auto r = std::make_unique<PlayRequest>();
    r->id = i + 1;
    r->status = std::make_shared<VoiceStatus>();
    r->sound = sound;
    r->looping = true;
    r->volume = 1.0f / static_cast<float>(voices);
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(voices);
    r->position = Vec3{3.0f * std::cos(a), 3.0f * std::sin(a), 0.0f};
    channel->send(cmd::Play{std::move(r)});
  }
  engine.render_block();
  float yaw = 0.0f;
  for (auto _ : state) {
    // The listener turns a little every block, so every voice moves.
    yaw += 0.002f;
    channel->send(cmd::SetListener{Listener{0.0f, 0.0f, 0.0f, yaw}});
    engine.render_block();
    benchmark::DoNotOptimize(engine.output_block().data());
  }
  const double voice_frames = static_cast<double>(voices * BLOCK_FRAMES);
  state.counters["ns_per_voice_frame"] = benchmark::Counter(
      voice_frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PositionalStereo(benchmark::State& s) { positional(s, SpatialMode::Stereo); }
void BM_PositionalHeadModel(benchmark::State& s) { positional(s, SpatialMode::Hrtf); }
void BM_PositionalBinaural(benchmark::State& s) { positional(s, SpatialMode::Binaural); }
BENCHMARK(BM_PositionalStereo)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK(BM_PositionalHeadModel)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK(BM_PositionalBinaural)->Arg(1)->Arg(16)->Arg(64);
void BM_Binaural(benchmark::State& s) { positional(s, SpatialMode::Binaural); }
BENCHMARK(BM_Binaural)->Arg(48);

void binaural_effect(benchmark::State& state, bool moving) {
  static auto hrtf = spatial::Hrtf::load(spatial::hrir_file_for(kHrtfFolder, 48000), 48000);
  if (!hrtf) {
    state.SkipWithError("cannot load binaural data");
    return;
  }
  spatial::BinauralEffect effect(**hrtf);
  std::vector<float> in(BLOCK_FRAMES, 0.1f), l(BLOCK_FRAMES), r(BLOCK_FRAMES);
  float a = 0.0f;
  for (auto _ : state) {
    if (moving) a += 0.01f;
    effect.apply(in.data(), Vec3{std::sin(a), 0.0f, -std::cos(a)}, 1.0f, l.data(), r.data());
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
}

void BM_BinauralEffectStill(benchmark::State& s) { binaural_effect(s, false); }
void BM_BinauralEffectMoving(benchmark::State& s) { binaural_effect(s, true); }
BENCHMARK(BM_BinauralEffectStill);
BENCHMARK(BM_BinauralEffectMoving);

void BM_ConvertS16(benchmark::State& state) {
  std::vector<float> in(2 * 512, 0.3f);
  std::vector<std::byte> out(in.size() * 2);
  for (auto _ : state) {
    convert_samples(in, SampleFormat::S16, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ConvertS16);

}  // namespace

BENCHMARK_MAIN();
