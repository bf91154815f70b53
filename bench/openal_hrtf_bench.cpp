// OpenAL Soft's HRTF mixing, measured beside the engine's binaural renderer
// (output_bench's BM_Binaural): a loopback device at 48 kHz, stereo float,
// HRTF on; N looping mono sources at distance 3 around the listener, who
// turns a little every 256-frame block, so that every source moves. The
// counter ns_per_voice_frame is the CPU time of one block divided by
// N × 256, as in output_bench. Sources use the cubic resampler.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

namespace {

constexpr ALCsizei kRate = 48000;
constexpr ALCsizei kBlock = 256;

// The constructor stops at the first step that fails and leaves the reason in error, so the object
// is usable only while error is empty. The destructor releases whatever had been made by then.
struct Loopback {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  LPALCRENDERSAMPLESSOFT render = nullptr;
  std::string error;

  Loopback() {
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open || !render) {
      error = "no ALC_SOFT_loopback";
      return;
    }
    device = open(nullptr);
    if (!device) {
      error = "cannot open a loopback device";
      return;
    }
    // Key and value pairs ended by a zero. The render call is given only a frame count, so rate,
    // channels and sample type are settled here and must match the float stereo buffer it fills.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,
                            kRate,
                            ALC_HRTF_SOFT,
                            ALC_TRUE,
                            0};
    context = alcCreateContext(device, attrs);
    if (!context || !alcMakeContextCurrent(context)) {
      error = "cannot create a context";
      return;
    }
    ALCint status = 0;
    // Asking for HRTF is only a request: a context can come up without it, and the benchmark would
    // then time ordinary stereo mixing.
    alcGetIntegerv(device, ALC_HRTF_STATUS_SOFT, 1, &status);
    if (status != ALC_HRTF_ENABLED_SOFT)
      error = "HRTF is not enabled (status " + std::to_string(status) + ")";
  }
  ~Loopback() {
    // A context must not be current when it is destroyed, and the device is closed only after its
    // context is gone.
    alcMakeContextCurrent(nullptr);
    if (context) alcDestroyContext(context);
    if (device) alcCloseDevice(device);
  }
};

void BM_OpenAlHrtf(benchmark::State& state) {
  const auto voices = static_cast<std::size_t>(state.range(0));
  Loopback al;
  if (!al.error.empty()) {
    state.SkipWithError(al.error.c_str());
    return;
  }
  // The same looping sound as output_bench.
  std::vector<float> samples(kRate);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.2f * std::sin(0.05f * static_cast<float>(i));
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO_FLOAT32, samples.data(),
               static_cast<ALsizei>(samples.size() * sizeof(float)), kRate);

  ALint cubic = -1;
  ALint resamplers = 0;
  alGetIntegerv(AL_NUM_RESAMPLERS_SOFT, &resamplers);
  auto name_of = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
  // The search goes on after a match, so the last name containing Cubic wins. Without the name
  // function or a match, cubic stays -1 and the sources keep the default resampler.
  for (ALint i = 0; name_of && i < resamplers; ++i)
    if (std::string(name_of(AL_RESAMPLER_NAME_SOFT, i)).find("Cubic") != std::string::npos) cubic = i;

  std::vector<ALuint> sources(voices);
  alGenSources(static_cast<ALsizei>(voices), sources.data());
  for (std::size_t i = 0; i < voices; ++i) {
    // With 48 voices, source 12 gets a quarter turn and stands at about (0, 0, 3), behind a
    // listener who starts out facing negative z.
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(voices);
    alSourcei(sources[i], AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(sources[i], AL_LOOPING, AL_TRUE);
    alSourcef(sources[i], AL_GAIN, 1.0f / static_cast<float>(voices));
    alSource3f(sources[i], AL_POSITION, 3.0f * std::cos(a), 0.0f, 3.0f * std::sin(a));
    if (cubic >= 0) alSourcei(sources[i], AL_SOURCE_RESAMPLER_SOFT, cubic);
  }
  alSourcePlayv(static_cast<ALsizei>(voices), sources.data());
  // OpenAL holds on to the first error until it is read, so this one check covers the AL calls
  // above.
  if (alGetError() != AL_NO_ERROR) {
    state.SkipWithError("OpenAL setup failed");
    return;
  }
  std::vector<float> out(2 * kBlock);
  // One block outside the timed loop keeps first-render work out of the figure.
  al.render(al.device, out.data(), kBlock);
  float yaw = 0.0f;
  for (auto _ : state) {
    yaw += 0.002f;
    const ALfloat orientation[] = {std::sin(yaw), 0.0f, -std::cos(yaw), 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);
    al.render(al.device, out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(cubic >= 0 ? "cubic" : "default resampler");
  // Sources go first, since a buffer still attached to one cannot be deleted.
  alDeleteSources(static_cast<ALsizei>(voices), sources.data());
  alDeleteBuffers(1, &buffer);
  const double voice_frames = static_cast<double>(voices * kBlock);
  // Inverting the rate gives time per unit: 48 voices make 12288 voice frames, so a block of
  // 122.88 microseconds reads as 10.
  state.counters["ns_per_voice_frame"] = benchmark::Counter(
      voice_frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenAlHrtf)->Arg(48)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
