// The output device through SDL, on SDL's own silent and capturing drivers
// ("dummy" and "disk"), so that no sound card is needed. Each test picks the
// driver through SDL_AUDIODRIVER before the audio layer starts; SDL's audio
// subsystem is shut down again whenever the last stream closes.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/audio/audio.h"
#include "engine/audio/commands.h"
#include "engine/audio/output/device_hook.h"
#include "engine/audio/mixer/engine.h"
#include "engine/sdl/sdl_audio.h"
#include "tests/support/environment.h"
#include "tests/support/log_capture.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using audio::AudioClock;
using audio::CommandChannel;

// Sets the SDL audio variables for one test and restores them after.
class SdlAudioDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    sdl::install_sdl_audio();
  }
  void TearDown() override {
    audio::set_device_backend(nullptr);
    for (const auto& [name, value] : saved_) {
      if (value)
        testkit::set_env(name.c_str(), value->c_str());
      else
        testkit::unset_env(name.c_str());
    }
  }
  static void use(const char* driver) { testkit::set_env("SDL_AUDIODRIVER", driver); }

  template <class F>
  static bool eventually(F done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::shared_ptr<CommandChannel> channel = std::make_shared<CommandChannel>();
  std::shared_ptr<AudioClock> clock = std::make_shared<AudioClock>();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SdlAudioDriver, AHostWithoutAnyDriverHasNoOutputDevice) {
  use("no-such-driver");
  testkit::LogCapture w;
  EXPECT_FALSE(audio::open_device_output(channel, clock, std::nullopt));
  EXPECT_EQ(w.texts(spdlog::level::warn, log::kAudio),
            std::vector<std::string>{"audio: no output device; running without one"});
  EXPECT_TRUE(channel->is_open());
}

// Starting SDL's audio connects to the sound server; the probe's start
// serves the open that follows it, and nothing stays started after.
TEST_F(SdlAudioDriver, TheProbeKeepsAudioStartedForTheOpenAndNoLonger) {
  use("dummy");
  ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  const audio::DeviceBackend* backend = audio::device_backend();
  ASSERT_NE(backend, nullptr);
  {
    // A probe whose device is never opened.
    auto unused = backend->probe(std::nullopt);
    ASSERT_TRUE(unused);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  }
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);

  auto device = backend->probe(std::nullopt);
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->host);
  audio::DeviceRenderer renderer(std::make_unique<audio::AudioEngine>(channel, clock, 48000),
                                 audio::StreamConfig{2, audio::SampleFormat::F32, 48000});
  auto stream = backend->open(*device, audio::StreamConfig{2, audio::SampleFormat::F32, 48000}, renderer);
  ASSERT_TRUE(stream) << stream.error().message;
  // The stream shares the probe's start rather than making its own.
  EXPECT_EQ(device->host.use_count(), 2);
  device.reset();
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  stream->reset();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(SdlAudioDriver, TheSilentDriverRunsTheMixerFromItsCallback) {
  use("dummy");
  auto opened = audio::open_device_output(channel, clock, std::nullopt);
  ASSERT_TRUE(opened);
  // SDL cannot describe the dummy device, so the float stereo default is
  // used and SDL converts it.
  EXPECT_EQ(opened->config, (audio::StreamConfig{2, audio::SampleFormat::F32, 48000}));
  EXPECT_EQ(clock->sample_rate, 48000u);
  EXPECT_LE(opened->stream->buffer_frames(), 512u);
  EXPECT_TRUE(eventually([&] { return clock->frames_rendered.load() >= 2048; }));
  opened.reset();
  // Closed: the mixer went with the stream.
  EXPECT_FALSE(channel->is_open());
}

TEST_F(SdlAudioDriver, TheCapturingDriverRecordsWhatTheMixerPlays) {
  const fs::path file =
      fs::temp_directory_path() /
      ("orvex-sdl-disk-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
       ".raw");
  use("disk");
  testkit::set_env("SDL_DISKAUDIOFILE", file.string().c_str());
#ifdef _WIN32
  // SDL on Windows returns every variable in one shared buffer, and the disk
  // driver reads the delay after the file name: the file would be named
  // after the delay. It runs at the device's pace instead.
  testkit::unset_env("SDL_DISKAUDIODELAY");
#else
  testkit::set_env("SDL_DISKAUDIODELAY", "0");
#endif
  {
    auto opened = audio::open_device_output(channel, clock, std::nullopt);
    ASSERT_TRUE(opened);
    // A centred tone, sent before the stream runs far.
    auto request = std::make_unique<audio::PlayRequest>();
    request->id = 1;
    request->status = std::make_shared<audio::VoiceStatus>();
    request->kind = audio::SourceKind::Tone;
    request->tone_frequency = 440.0f;
    request->volume = 0.25f;
    ASSERT_TRUE(channel->send(audio::cmd::Play{std::move(request)}));
    // The stream may already have run far when the command goes out (the
    // driver renders as fast as it can): count from there.
    const std::uint64_t sent_at = clock->frames_rendered.load();
    ASSERT_TRUE(eventually([&] { return clock->frames_rendered.load() >= sent_at + 8192; }));
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<float> samples;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  in.close();  // an open file cannot be removed on Windows
  fs::remove(file);
  ASSERT_GE(samples.size(), 2u * 4096u);
  float peak = 0.0f;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    ASSERT_EQ(samples[i], samples[i + 1]) << "frame " << i / 2;  // centred: left equals right
    peak = std::max(peak, std::fabs(samples[i]));
  }
  EXPECT_GT(peak, 0.1f);
  EXPECT_LT(peak, 0.5f);
}

TEST_F(SdlAudioDriver, ModeZeroWithoutADeviceRunsPacedAndTheGameNoticesNothing) {
  use("no-such-driver");
  testkit::LogCapture w;
  audio::Audio a = audio::Audio::create(0, audio::HEADLESS_RATE, std::nullopt, audio::SoundLibrary{});
  EXPECT_EQ(w.texts(spdlog::level::warn, log::kAudio),
            std::vector<std::string>{"audio: no output device; running without one"});
  EXPECT_TRUE(a.headless());
  EXPECT_FALSE(a.is_stepped());
  EXPECT_FALSE(a.device_name());
  auto tone = a.play_tone(audio::Waveform::Sine, 440.0f, [] {
    audio::PlayOptions o;
    o.duration = 0.05f;
    return o;
  }());
  ASSERT_TRUE(tone);
  EXPECT_TRUE(eventually([&] { return tone->finished(); }));
}

TEST_F(SdlAudioDriver, ModeZeroOpensTheSilentDriversDevice) {
  use("dummy");
  audio::Audio a = audio::Audio::create(0, audio::HEADLESS_RATE, std::nullopt, audio::SoundLibrary{});
  EXPECT_FALSE(a.headless());
  ASSERT_TRUE(a.device_name());
  EXPECT_EQ(a.sample_rate(), 48000u);
  EXPECT_TRUE(eventually([&] { return a.now() > 0.05; }));
  // A running device is not taken for a lost one: the frame loop's check
  // leaves it playing.
  testkit::LogCapture w;
  for (int i = 0; i < 10; ++i) a.collect_garbage();
  EXPECT_FALSE(a.headless());
  EXPECT_TRUE(a.device_name());
  EXPECT_TRUE(w.texts(spdlog::level::warn, log::kAudio).empty());
  const double before = a.now();
  EXPECT_TRUE(eventually([&] { return a.now() > before + 0.05; }));
}

}  // namespace
}  // namespace orvex
