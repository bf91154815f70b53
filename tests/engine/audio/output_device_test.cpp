// The device half of the output: the callback side (`DeviceRenderer`) and
// the start-up that opens the default device through the registered host
// layer, with a fake host in place of SDL.

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/audio/audio.h"
#include "engine/audio/commands.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/output/device_hook.h"
#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"

namespace orvex::audio {
namespace {

// A stereo sound whose channels differ, so that every channel layout shows.
SoundPtr ramp_sound() {
  auto s = std::make_shared<Sound>();
  s->channels = 2;
  s->sample_rate = 48000;
  for (int i = 0; i < 2000; ++i) {
    s->samples.push_back(0.4f * static_cast<float>(i % 100) / 100.0f);
    s->samples.push_back(-0.3f + 0.002f * static_cast<float>(i % 50));
  }
  return s;
}

void send_play(CommandChannel& channel, std::uint64_t id) {
  auto r = std::make_unique<PlayRequest>();
  r->id = id;
  r->status = std::make_shared<VoiceStatus>();
  r->sound = ramp_sound();
  ASSERT_TRUE(channel.send(cmd::Play{std::move(r)}));
}

// A mixer with its own channel and clock.
struct Mixer {
  std::shared_ptr<CommandChannel> channel = std::make_shared<CommandChannel>();
  std::shared_ptr<AudioClock> clock = std::make_shared<AudioClock>();
  std::unique_ptr<AudioEngine> engine;
  explicit Mixer(std::uint32_t rate) { engine = std::make_unique<AudioEngine>(channel, clock, rate); }
};

struct LayoutCase {
  std::uint16_t channels;
  SampleFormat format;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.channels << " channels " << sample_format_name(c.format);
}

class DeviceRendererLayout : public ::testing::TestWithParam<LayoutCase> {};

// The callback's output must equal the mixer's stereo output written in the
// stream's layout and format, across callbacks that do not line up with the
// mixer's blocks.
TEST_P(DeviceRendererLayout, WritesTheMixedStereoInTheStreamsLayoutAndFormat) {
  const auto [channels, format] = GetParam();
  constexpr std::size_t kCallFrames = 300;
  constexpr int kCalls = 3;

  Mixer reference(48000);
  send_play(*reference.channel, 1);
  std::vector<float> stereo(2 * kCallFrames * kCalls);
  reference.engine->fill(stereo, 2);

  Mixer device(48000);
  send_play(*device.channel, 1);
  DeviceRenderer renderer(std::move(device.engine), StreamConfig{channels, format, 48000});
  renderer.reserve(kCallFrames);
  const std::size_t bytes = sample_format_bytes(format);
  std::vector<std::byte> out(bytes * channels * kCallFrames * kCalls);
  for (int call = 0; call < kCalls; ++call)
    renderer.render(
        std::span(out).subspan(call * bytes * channels * kCallFrames, bytes * channels * kCallFrames),
        std::nullopt);

  bool any_sound = false;
  for (std::size_t f = 0; f < kCallFrames * kCalls; ++f) {
    const float l = stereo[2 * f];
    const float r = stereo[2 * f + 1];
    any_sound = any_sound || l != 0.0f;
    for (std::size_t c = 0; c < channels; ++c) {
      const float want = channels == 1 ? (l + r) * 0.5f : c == 0 ? l : c == 1 ? r : 0.0f;
      const std::byte* p = out.data() + (f * channels + c) * bytes;
      if (format == SampleFormat::F32) {
        float got;
        std::memcpy(&got, p, 4);
        ASSERT_EQ(got, want) << "frame " << f << " channel " << c;
      } else if (format == SampleFormat::S16) {
        std::int16_t got;
        std::memcpy(&got, p, 2);
        ASSERT_EQ(got, sample_to_s16(want)) << "frame " << f << " channel " << c;
      } else {
        std::uint16_t got;
        std::memcpy(&got, p, 2);
        ASSERT_EQ(got, sample_to_u16(want)) << "frame " << f << " channel " << c;
      }
    }
  }
  EXPECT_TRUE(any_sound);
  EXPECT_EQ(device.clock->frames_rendered.load(), reference.clock->frames_rendered.load());
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceRendererLayout,
                         ::testing::Values(LayoutCase{1, SampleFormat::F32}, LayoutCase{2, SampleFormat::F32},
                                           LayoutCase{6, SampleFormat::F32}, LayoutCase{1, SampleFormat::S16},
                                           LayoutCase{2, SampleFormat::S16}, LayoutCase{6, SampleFormat::U16},
                                           LayoutCase{2, SampleFormat::U16}),
                         testkit::CaseName{});

// A host may ask for more frames than it announced: the integer formats'
// scratch is not grown in the callback, the request is served in pieces
// and every byte is written as one long request would have it.
TEST(DeviceRenderer, ServesARequestLargerThanAnnouncedWithoutGrowing) {
  Mixer reference(48000);
  send_play(*reference.channel, 1);
  std::vector<float> stereo(2 * 3000);
  reference.engine->fill(stereo, 2);

  Mixer m(48000);
  send_play(*m.channel, 1);
  DeviceRenderer renderer(std::move(m.engine), StreamConfig{2, SampleFormat::S16, 48000});
  renderer.reserve(64);
  std::vector<std::byte> out(2 * 2 * 3000, std::byte{0x11});
  renderer.render(out, std::nullopt);
  for (std::size_t i = 0; i < stereo.size(); ++i) {
    std::int16_t got;
    std::memcpy(&got, out.data() + 2 * i, 2);
    ASSERT_EQ(got, sample_to_s16(stereo[i])) << "sample " << i;
  }
  EXPECT_EQ(m.clock->frames_rendered.load(), 3072u);
}

TEST(DeviceRenderer, MeasuresTheLatencyOnThe200thAnd2000thCallAndTheGameSideLogsIt) {
  testkit::LogCapture log;
  auto backend_lines = [&] {
    std::vector<std::string> out;
    for (const auto& l : log.lines())
      if (l.target == log::kAudioBackend && l.level == spdlog::level::info) out.push_back(l.text);
    return out;
  };
  {
    Mixer m(48000);
    DeviceRenderer renderer(std::move(m.engine), StreamConfig{2, SampleFormat::F32, 48000});
    std::vector<std::byte> out(4 * 2 * 4);
    for (int i = 0; i < 2000; ++i) renderer.render(out, std::nullopt);
    // The callback only publishes what it measured.
    EXPECT_TRUE(backend_lines().empty());
    renderer.log_measurements();
    renderer.log_measurements();
  }
  {
    Mixer m(48000);
    DeviceRenderer renderer(std::move(m.engine), StreamConfig{2, SampleFormat::F32, 48000});
    std::vector<std::byte> out(4 * 2 * 4);
    for (int i = 0; i < 200; ++i) renderer.render(out, DeviceTimestamps{10.0, 10.0125});
    renderer.log_measurements();
    // A playback time before the callback means the host has no usable times.
    for (int i = 200; i < 2500; ++i) renderer.render(out, DeviceTimestamps{10.0, 9.0});
    renderer.log_measurements();
  }
  EXPECT_EQ(backend_lines(),
            (std::vector<std::string>{"audio: output latency unknown (no device timestamps)",
                                      "audio: output latency unknown (no device timestamps)",
                                      "audio: output latency about 12.5 ms (device estimate)",
                                      "audio: output latency unknown (no device timestamps)"}));
}

// A decaying filter or envelope ends in the denormal range, where it may
// stay for good (rounding keeps it from reaching zero) and every operation
// on it is many times slower. After a loud start and a long silence
// rendered through the device callback, no state of the master compressor,
// a bus filter, a voice filter or an occlusion filter is denormal.
TEST(DeviceRenderer, ALongSilenceLeavesNoDenormalState) {
  Mixer m(48000);
  auto loud = std::make_shared<Sound>();
  loud->channels = 1;
  loud->sample_rate = 48000;
  for (int i = 0; i < 48000; ++i) loud->samples.push_back(0.9f * std::sin(0.05f * static_cast<float>(i)));
  m.channel->send(cmd::SetBusFilter{BUS_SFX, FilterSpec{FilterType::LowPass, 3000.0f, 0.707f, 0.0f}});
  auto r = std::make_unique<PlayRequest>();
  r->id = 1;
  r->status = std::make_shared<VoiceStatus>();
  r->sound = loud;
  r->looping = true;
  r->filter = FilterSpec{FilterType::LowPass, 2000.0f, 0.707f, 0.0f};
  r->occlusion = 0.5f;
  ASSERT_TRUE(m.channel->send(cmd::Play{std::move(r)}));
  DeviceRenderer renderer(std::move(m.engine), StreamConfig{2, SampleFormat::F32, 48000});
  std::vector<std::byte> out(4 * 2 * 480);
  for (int i = 0; i < 50; ++i) renderer.render(out, std::nullopt);
  // The voice goes on, silent: its filters are fed zeros from now on.
  m.channel->send(cmd::SetVolume{1, 0.0f, 0.0f});
  for (int i = 0; i < 40 * 100; ++i) renderer.render(out, std::nullopt);  // 40 s

  auto normal_or_zero = [](float x) { return std::fpclassify(x) != FP_SUBNORMAL; };
  const AudioEngine& e = renderer.engine();
  EXPECT_PRED1(normal_or_zero, e.compressor().envelope);
  const Voice* v = e.find_voice(1);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->occlusion_on);
  for (const Biquad* f : {&e.bus(BUS_SFX).filters[0], &e.bus(BUS_SFX).filters[1], &v->filters[0],
                          &v->occlusion_filters[0], &v->occlusion_filters[1]}) {
    for (float x : {f->x1, f->x2, f->y1, f->y2}) EXPECT_PRED1(normal_or_zero, x);
  }
}

// ------------------------------------------------------------ start-up

// The fake host: what it reports, how opening ends, and the stream it keeps.
class FakeStream;
struct FakeHost {
  std::optional<DeviceInfo> device;
  std::string open_error;  // empty: opening succeeds
  DeviceRenderer* renderer = nullptr;
  FakeStream* stream = nullptr;
  StreamConfig opened{};
  int opens = 0;
  int streams_alive = 0;
};
FakeHost g_host;

class FakeStream final : public DeviceStream {
 public:
  explicit FakeStream(DeviceRenderer& r) {
    g_host.renderer = &r;
    g_host.stream = this;
    ++g_host.streams_alive;
  }
  ~FakeStream() override {
    g_host.renderer = nullptr;
    g_host.stream = nullptr;
    --g_host.streams_alive;
  }
  std::uint32_t buffer_frames() const override { return 256; }
  std::optional<std::string> failure() const override { return error; }

  // Set by a test: the host reports this error on the running stream.
  std::optional<std::string> error;
};

std::optional<DeviceInfo> fake_probe(const std::optional<std::string>&) { return g_host.device; }

std::expected<std::unique_ptr<DeviceStream>, Error> fake_open(const DeviceInfo&, const StreamConfig& config,
                                                              DeviceRenderer& renderer) {
  g_host.opened = config;
  ++g_host.opens;
  if (!g_host.open_error.empty()) return fail(ErrorCode::StartFailed, g_host.open_error);
  return std::make_unique<FakeStream>(renderer);
}

const DeviceBackend kFakeBackend{fake_probe, fake_open, nullptr};

class DeviceStartup : public ::testing::Test {
 protected:
  DeviceStartup() {
    g_host = FakeHost{};
    set_device_backend(&kFakeBackend);
  }
  ~DeviceStartup() override { set_device_backend(nullptr); }

  std::shared_ptr<CommandChannel> channel = std::make_shared<CommandChannel>();
  std::shared_ptr<AudioClock> clock = std::make_shared<AudioClock>();
  testkit::LogCapture log;
};

struct FailureCase {
  const char* what;
  std::optional<DeviceInfo> device;
  std::string open_error;
  std::string warning;
  bool mixer_made;  // a mixer was made (and dropped, closing the channel)
};

class DeviceStartupFailure : public DeviceStartup, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DeviceStartupFailure, WarnsAndOpensNothing) {
  const FailureCase& c = GetParam();
  g_host.device = c.device;
  g_host.open_error = c.open_error;
  EXPECT_FALSE(open_device_output(channel, clock, std::nullopt)) << c.what;
  EXPECT_EQ(log.texts(spdlog::level::warn), std::vector<std::string>{c.warning}) << c.what;
  EXPECT_EQ(g_host.streams_alive, 0);
  EXPECT_EQ(channel->is_open(), !c.mixer_made) << c.what;
}

const DeviceInfo kStereoFloat{"Fake", {{2, SampleFormat::F32, 48000, 48000}}, std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceStartupFailure,
    ::testing::Values(
        FailureCase{"no device", std::nullopt, "", "audio: no output device; running without one", false},
        FailureCase{"no range and no default",
                    DeviceInfo{"Fake", {{0, SampleFormat::F32, 48000, 48000}}, std::nullopt}, "",
                    "audio: no output device; running without one", false},
        FailureCase{"unsupported format",
                    DeviceInfo{"Fake", {{2, SampleFormat::S32, 48000, 48000}}, std::nullopt}, "",
                    "audio: unsupported sample format i32; running without a device", false},
        FailureCase{"build refused", kStereoFloat, "build_output_stream: busy",
                    "audio: build_output_stream: busy; running without a device", true},
        FailureCase{"play refused", kStereoFloat, "play: stalled",
                    "audio: play: stalled; running without a device", true}),
    testkit::CaseName{});

TEST_F(DeviceStartup, WithoutARegisteredHostThereIsNoDevice) {
  set_device_backend(nullptr);
  EXPECT_FALSE(open_device_output(channel, clock, std::nullopt));
  EXPECT_EQ(log.texts(spdlog::level::warn),
            std::vector<std::string>{"audio: no output device; running without one"});
}

TEST_F(DeviceStartup, MonoSixteenBitHostGivesA44kMixerAndAveragedOutput) {
  g_host.device = DeviceInfo{"Speaker", {{1, SampleFormat::S16, 44100, 44100}}, std::nullopt};
  auto opened = open_device_output(channel, clock, std::nullopt);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->name, "Speaker");
  EXPECT_EQ(opened->config, (StreamConfig{1, SampleFormat::S16, 44100}));
  EXPECT_EQ(clock->sample_rate, 44100u);
  ASSERT_NE(g_host.renderer, nullptr);
  EXPECT_EQ(g_host.renderer->engine().sample_rate(), 44100u);
  EXPECT_EQ(log.texts(spdlog::level::info),
            (std::vector<std::string>{"audio: device Speaker at 44100 Hz, 1 ch",
                                      "audio: device buffer 256 frames, about 5.8 ms of output latency"}));

  // Commands sent by the game reach the mixer that now lives in the stream.
  send_play(*channel, 7);
  std::vector<std::byte> out(2 * 512);
  g_host.renderer->render(out, std::nullopt);
  EXPECT_EQ(clock->frames_rendered.load(), 512u);
  EXPECT_NE(g_host.renderer->engine().find_voice(7), nullptr);

  opened.reset();
  EXPECT_EQ(g_host.streams_alive, 0);
  EXPECT_FALSE(channel->is_open());
}

// ------------------------------------------------------------ Audio

bool eventually_finished(const SoundHandle& handle) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!handle.finished()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

SoundPtr short_sound() {
  auto s = std::make_shared<Sound>();
  s->channels = 1;
  s->sample_rate = 48000;
  s->samples.assign(2400, 0.1f);  // 50 ms
  return s;
}

TEST_F(DeviceStartup, ModeZeroPlaysThroughTheDevice) {
  g_host.device = DeviceInfo{"Fake", {{2, SampleFormat::F32, 44100, 44100}}, std::nullopt};
  Audio audio = Audio::create(0, HEADLESS_RATE, std::nullopt, SoundLibrary{});
  EXPECT_EQ(audio.device_name(), "Fake");
  EXPECT_FALSE(audio.headless());
  EXPECT_FALSE(audio.is_stepped());
  EXPECT_EQ(audio.sample_rate(), 44100u);
  ASSERT_NE(g_host.renderer, nullptr);

  auto handle = audio.play_samples(short_sound(), PlayOptions{});
  ASSERT_TRUE(handle);
  // The frame loop does not drive a device.
  audio.advance(1.0);
  EXPECT_EQ(audio.now(), 0.0);
  std::vector<std::byte> out(4 * 2 * 512);
  for (int i = 0; i < 8; ++i) g_host.renderer->render(out, std::nullopt);
  EXPECT_TRUE(handle->finished());
  EXPECT_DOUBLE_EQ(audio.now(), 8.0 * 512.0 / 44100.0);
}

// The device fails while the game runs: the error is logged and the mixer,
// with its voices and clock, moves to the default device, or to the pacing
// thread when none opens. A voice scheduled before the loss keeps its frame.
struct LossCase {
  const char* what;
  std::optional<DeviceInfo> device_after;  // the default device once the old one is gone
  std::string open_error;
  std::vector<std::string> warnings;
  bool reopened;
};

class DeviceLoss : public DeviceStartup, public ::testing::WithParamInterface<LossCase> {};

TEST_P(DeviceLoss, MovesTheMixerOnWithoutLosingTheVoicesTimes) {
  const LossCase& c = GetParam();
  g_host.device = DeviceInfo{"Speakers", {{2, SampleFormat::F32, 44100, 44100}}, std::nullopt};
  Audio audio = Audio::create(0, HEADLESS_RATE, std::nullopt, SoundLibrary{});
  ASSERT_NE(g_host.stream, nullptr);
  PlayOptions later;
  later.at = 3600.0;  // an hour on: still waiting whatever runs the mixer
  auto waiting = audio.play_samples(short_sound(), later);
  ASSERT_TRUE(waiting);
  std::vector<std::byte> out(4 * 2 * 512);
  for (int i = 0; i < 5; ++i) g_host.renderer->render(out, std::nullopt);
  const std::uint64_t frames_before = audio.clock().frames_rendered.load();
  audio.collect_garbage();  // a healthy stream: nothing happens
  EXPECT_EQ(g_host.opens, 1);

  g_host.stream->error = "device unplugged";
  g_host.device = c.device_after;
  g_host.open_error = c.open_error;
  audio.collect_garbage();

  std::vector<std::string> errors;
  for (const auto& l : log.lines())
    if (l.level == spdlog::level::err && l.target == log::kAudioBackend) errors.push_back(l.text);
  EXPECT_EQ(errors, std::vector<std::string>{"audio: stream error: device unplugged"}) << c.what;
  EXPECT_EQ(log.texts(spdlog::level::warn), c.warnings) << c.what;
  EXPECT_EQ(audio.headless(), !c.reopened) << c.what;
  EXPECT_FALSE(audio.is_stepped());
  EXPECT_EQ(g_host.streams_alive, c.reopened ? 1 : 0) << c.what;
  // The mixer's rate stays: the host converts.
  EXPECT_EQ(audio.sample_rate(), 44100u);
  const std::uint64_t start = 3600ull * 44100ull;
  if (c.reopened) {
    EXPECT_EQ(audio.device_name(), c.device_after->name);
    EXPECT_EQ(g_host.opened.rate, 44100u);
    ASSERT_NE(g_host.renderer, nullptr);
    g_host.renderer->render(out, std::nullopt);
    EXPECT_EQ(audio.clock().frames_rendered.load(), frames_before + 512);
    const Voice* v = g_host.renderer->engine().find_voice(waiting->id());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->start_frame, start);
  } else {
    EXPECT_FALSE(audio.device_name());
    bool found = false;
    audio.inspect_engine([&](const AudioEngine& e) {
      const Voice* v = e.find_voice(waiting->id());
      found = v != nullptr && v->start_frame == start;
      EXPECT_EQ(e.sample_rate(), 44100u);
    });
    EXPECT_TRUE(found) << c.what;
    EXPECT_GE(audio.clock().frames_rendered.load(), frames_before);
    // Sounds still run their course, now at the pace of the thread.
    auto handle = audio.play_samples(short_sound(), PlayOptions{});
    ASSERT_TRUE(handle);
    EXPECT_TRUE(eventually_finished(*handle)) << c.what;
  }
  EXPECT_FALSE(waiting->finished());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceLoss,
    ::testing::Values(
        LossCase{"headphones become the default",
                 DeviceInfo{"Headphones", {{2, SampleFormat::F32, 48000, 48000}}, std::nullopt},
                 "",
                 {},
                 true},
        LossCase{"no device left", std::nullopt, "", {"audio: no output device; running without one"}, false},
        LossCase{"the default refuses to open",
                 kStereoFloat,
                 "build_output_stream: busy",
                 {"audio: build_output_stream: busy; running without a device"},
                 false}),
    testkit::CaseName{});

// After a reopen a voice scheduled across the loss sounds on its exact frame.
TEST_F(DeviceStartup, AScheduledVoiceStartsOnItsFrameAcrossAReopen) {
  g_host.device = DeviceInfo{"Speakers", {{2, SampleFormat::F32, 48000, 48000}}, std::nullopt};
  Audio audio = Audio::create(0, HEADLESS_RATE, std::nullopt, SoundLibrary{});
  ASSERT_NE(g_host.stream, nullptr);
  PlayOptions o;
  o.at = 10000.0 / 48000.0;
  ASSERT_TRUE(audio.play_samples(short_sound(), o));
  std::vector<float> heard;
  auto pull = [&](int calls) {
    std::vector<float> out(2 * 700);
    for (int i = 0; i < calls; ++i) {
      g_host.renderer->render(std::as_writable_bytes(std::span(out)), std::nullopt);
      heard.insert(heard.end(), out.begin(), out.end());
    }
  };
  pull(4);
  g_host.stream->error = "device unplugged";
  audio.collect_garbage();
  ASSERT_NE(g_host.stream, nullptr);
  EXPECT_EQ(g_host.opens, 2);
  pull(20);
  std::size_t first = heard.size() / 2;
  for (std::size_t k = 0; k < heard.size() / 2; ++k) {
    if (heard[2 * k] != 0.0f) {
      first = k;
      break;
    }
  }
  EXPECT_EQ(first, 10000u);
}

TEST_F(DeviceStartup, ADeviceThatCannotBeOpenedFallsBackToPacedUnnoticed) {
  g_host.device = kStereoFloat;
  g_host.open_error = "build_output_stream: gone";
  Audio audio = Audio::create(0, HEADLESS_RATE, std::nullopt, SoundLibrary{});
  EXPECT_EQ(log.texts(spdlog::level::warn),
            std::vector<std::string>{"audio: build_output_stream: gone; running without a device"});
  EXPECT_FALSE(audio.device_name());
  EXPECT_TRUE(audio.headless());
  EXPECT_FALSE(audio.is_stepped());
  EXPECT_EQ(audio.sample_rate(), HEADLESS_RATE);
  // Commands still go through and sounds run their course.
  auto handle = audio.play_samples(short_sound(), PlayOptions{});
  ASSERT_TRUE(handle);
  EXPECT_TRUE(eventually_finished(*handle));
  EXPECT_GT(audio.now(), 0.0);
}

TEST_F(DeviceStartup, ModeZeroWithoutADeviceAndModeOneRunPaced) {
  for (int mode : {0, 1}) {
    Audio audio = Audio::create(mode, HEADLESS_RATE, std::nullopt, SoundLibrary{});
    EXPECT_TRUE(audio.headless());
    EXPECT_FALSE(audio.is_stepped());
    auto handle = audio.play_samples(short_sound(), PlayOptions{});
    ASSERT_TRUE(handle);
    EXPECT_TRUE(eventually_finished(*handle)) << "mode " << mode;
  }
  // Only mode 0 looked for a device.
  EXPECT_EQ(log.texts(spdlog::level::warn),
            std::vector<std::string>{"audio: no output device; running without one"});
}

}  // namespace
}  // namespace orvex::audio
