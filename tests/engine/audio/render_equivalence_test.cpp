// The mixer renders steady sample voices several at a time, one voice per
// vector lane, and everything else one sample at a time. These tests render
// the same scenes both ways (the engine can be told to keep to the plain
// path) and check that the outputs agree within float rounding, and check
// one voice against a per-sample computation written out here.
//
// Tolerance: the two paths do the same operations in the same order, so a
// build for baseline x86-64 gives identical outputs; but the lane code may
// also be built for processors with fused multiply-add, which rounds a
// product and a sum once instead of twice. Each output sample passes through
// about thirty float operations (cubic, envelope, biquad, pan, bus and master
// gains), each off by at most half an ulp (6e-8 relative), and the biquads
// used here feed back little error (cutoffs of 300 Hz and above at 48 kHz).
// With outputs below 1.0 the scenes here differ by at most about 8e-7; 4e-6
// leaves room without hiding real faults: a tap read one frame off, a lost
// envelope step or a filter history slip changes samples by 1e-3 or more
// with these sounds.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/commands.h"
#include "engine/audio/dsp.h"
#include "engine/audio/mixer/engine.h"
#include "tests/support/case_name.h"

namespace orvex::audio {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr float kTolerance = 4e-6f;
constexpr int kBlocks = 300;

// A compressor that leaves levels below the soft clip untouched.
constexpr CompressorSettings kTransparent{1.0f, 0.0f, 0.003f, 0.125f, 0.0f, 1.0f};

// A sound with several partials and some seeded noise, so that every tap
// of the interpolation matters.
SoundPtr make_sound(std::size_t frames, std::uint64_t channels, std::uint32_t rate, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  auto s = std::make_shared<Sound>();
  s->channels = channels;
  s->sample_rate = rate;
  s->samples.resize(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const float x = static_cast<float>(i);
    for (std::uint64_t c = 0; c < channels; ++c) {
      const float phase = static_cast<float>(c) * 0.7f;
      s->samples[i * channels + c] = 0.35f * std::sin(0.031f * x + phase) + 0.2f * std::sin(0.43f * x) +
                                     0.1f * std::sin(2.1f * x) + noise(gen);
    }
  }
  return s;
}

// A sound of `frames` frames whose storage has room for many more, all
// holding a loud constant: a read past the end of the sound picks it up
// instead of whatever the heap holds there.
SoundPtr tiny_sound(std::size_t frames, std::uint64_t channels, unsigned seed) {
  const SoundPtr signal = make_sound(frames, channels, kRate, seed);
  auto s = std::make_shared<Sound>(*signal);
  s->samples.assign(64 * frames * channels, 0.7f);
  std::copy(signal->samples.begin(), signal->samples.end(), s->samples.begin());
  s->samples.resize(frames * channels);
  return s;
}

struct Sounds {
  SoundPtr mono44 = make_sound(22050, 1, 44100, 1);
  SoundPtr mono48 = make_sound(24000, 1, kRate, 2);
  SoundPtr stereo48 = make_sound(20000, 2, kRate, 3);
  SoundPtr mono_short = make_sound(3000, 1, kRate, 4);
  SoundPtr mono_tiny = tiny_sound(64, 1, 5);
  SoundPtr stereo_tiny = tiny_sound(64, 2, 6);
};

// Sends play requests (ids from 1, as the front end numbers them) and
// commands to one engine.
class Sender {
 public:
  explicit Sender(CommandChannel& channel) : channel_(channel) {}

  std::uint64_t play(SoundPtr sound, const std::function<void(PlayRequest&)>& set) {
    auto r = std::make_unique<PlayRequest>();
    r->id = next_id_++;
    r->status = std::make_shared<VoiceStatus>();
    r->sound = std::move(sound);
    set(*r);
    const std::uint64_t id = r->id;
    channel_.send(cmd::Play{std::move(r)});
    return id;
  }
  template <class C>
  void send(C command) {
    channel_.send(AudioCommand{std::move(command)});
  }

 private:
  CommandChannel& channel_;
  std::uint64_t next_id_ = 1;
};

// A scene sends its commands before each block it is given.
using Scene = std::function<void(Sender&, int block, const Sounds&)>;

struct Rendered {
  std::vector<float> output;
  std::uint64_t lane_voice_blocks = 0;
};

Rendered render_scene(const Scene& scene, const Sounds& sounds, AudioEngine::LaneMode lanes) {
  auto channel = std::make_shared<CommandChannel>();
  auto clock = std::make_shared<AudioClock>();
  AudioEngine engine(channel, clock, kRate);
  engine.set_lane_mode(lanes);
  channel->send(cmd::SetCompressor{kTransparent});
  Sender sender(*channel);
  Rendered run;
  for (int b = 0; b < kBlocks; ++b) {
    scene(sender, b, sounds);
    engine.render_block();
    channel->collect();
    const auto& out = engine.output_block();
    run.output.insert(run.output.end(), out.begin(), out.end());
  }
  run.lane_voice_blocks = engine.lane_voice_blocks();
  return run;
}

// Voices at rates 0.5, 1 and 2 and odd ones, short loops that wrap inside
// blocks, offsets, and voices that end in the middle of a block.
void rates_and_loops(Sender& s, int block, const Sounds& snd) {
  if (block == 0) {
    const float speeds[] = {0.5f, 1.0f, 2.0f};
    for (float speed : speeds) {
      s.play(snd.mono48, [&](PlayRequest& r) {
        r.speed = speed;
        r.looping = true;
        r.loop_start = 0.05f;
        r.loop_end = 0.08f;  // 1440 frames: wraps every few blocks at every speed
        r.volume = 0.2f;
      });
    }
    const float odd[] = {0.83f, 1.17f, 1.61f, 0.37f};
    for (float speed : odd) {
      s.play(snd.mono44, [&](PlayRequest& r) {
        r.speed = speed;
        r.looping = true;
        r.offset = 0.01f * speed;
        r.volume = 0.15f;
        r.pan = speed - 1.0f;
      });
    }
    // Non-looping voices ending at frames that are not block boundaries.
    s.play(snd.mono_short, [](PlayRequest& r) {
      r.volume = 0.3f;
      r.speed = 1.3f;
    });
    s.play(snd.mono44, [](PlayRequest& r) {
      r.volume = 0.3f;
      r.duration = 0.137f;
      r.offset = 0.02f;
      r.speed = 0.91f;
    });
  }
  if (block == 40) {
    s.play(snd.mono48, [](PlayRequest& r) {
      r.speed = 1.0f;
      r.offset = 0.3f;  // 9600 frames from the end of the sound
      r.volume = 0.25f;
    });
  }
}

// Low-, high- and band-pass voice filters, retuned by glides and switched
// on and off while the voices play.
void filters_retuning(Sender& s, int block, const Sounds& snd) {
  if (block == 0) {
    const FilterType types[] = {FilterType::LowPass, FilterType::HighPass, FilterType::BandPass,
                                FilterType::LowPass, FilterType::Peak};
    for (int i = 0; i < 5; ++i) {
      s.play(i % 2 ? snd.mono44 : snd.mono48, [&](PlayRequest& r) {
        r.looping = true;
        r.speed = 0.9f + 0.07f * static_cast<float>(i);
        r.volume = 0.18f;
        r.filter = FilterSpec{types[i], 800.0f + 900.0f * static_cast<float>(i),
                              0.6f + 0.3f * static_cast<float>(i), 4.0f};
      });
    }
    s.play(snd.mono48, [](PlayRequest& r) {
      r.looping = true;
      r.speed = 1.21f;
      r.volume = 0.2f;
    });
  }
  if (block == 10) {
    s.send(cmd::GlideFilter{1, FilterSpec{FilterType::LowPass, 300.0f, 0.707f, 0.0f}, 0.4f});
    s.send(cmd::GlideFilter{2, FilterSpec{FilterType::HighPass, 6000.0f, 1.2f, 0.0f}, 0.25f});
    s.send(cmd::GlideFilter{4, FilterSpec{FilterType::LowPass, 12000.0f, 0.9f, 0.0f}, 0.6f});
  }
  if (block == 60) {
    s.send(cmd::SetFilter{3, std::nullopt});
    s.send(cmd::GlideFilter{6, FilterSpec{FilterType::LowPass, 2500.0f, 0.707f, 0.0f}, 0.3f});
  }
  if (block == 90) {
    s.send(cmd::SetFilter{3, FilterSpec{FilterType::HighPass, 400.0f, 0.707f, 0.0f}});
    s.send(cmd::GlideFilter{1, FilterSpec{FilterType::LowPass, 5000.0f, 0.707f, 0.0f}, 0.2f});
  }
}

// Fades in and out, volume and pitch glides, pan laws, a pause and starts
// inside a block.
void envelopes_and_pans(Sender& s, int block, const Sounds& snd) {
  if (block == 0) {
    s.play(snd.mono44, [](PlayRequest& r) {
      r.looping = true;
      r.fade_in = 0.3f;
      r.volume = 0.3f;
      r.pan = -0.4f;
    });
    s.play(snd.mono48, [](PlayRequest& r) {
      r.looping = true;
      r.speed = 1.07f;
      r.volume = 0.3f;
      r.pan = 0.6f;
      r.linear_pan = true;
      r.filter = FilterSpec{FilterType::LowPass, 3000.0f, 0.707f, 0.0f};
    });
    // Starts 100 and 37 frames into later blocks.
    s.play(snd.mono44, [](PlayRequest& r) {
      r.looping = true;
      r.at = (5.0 * 256.0 + 100.0) / kRate;
      r.speed = 0.77f;
      r.volume = 0.25f;
      r.fade_in = 0.05f;
    });
    s.play(snd.mono48, [](PlayRequest& r) {
      r.at = (12.0 * 256.0 + 37.0) / kRate;
      r.speed = 1.5f;
      r.volume = 0.25f;
      r.filter = FilterSpec{FilterType::HighPass, 500.0f, 0.707f, 0.0f};
    });
  }
  if (block == 30) {
    s.send(cmd::SetVolume{1, 0.1f, 0.2f});
    s.send(cmd::SetPitch{2, 3.0f, 0.5f});
    s.send(cmd::SetPan{1, 0.8f, 0.3f});
  }
  if (block == 80) {
    s.send(cmd::SetSpeed{3, 1.9f, 0.15f});
    s.send(cmd::SetDetune{4, -40.0f, 0.1f});
    s.send(cmd::Stop{2, 0.4f});
  }
  if (block == 100) s.send(cmd::SetPaused{3, true});
  if (block == 110) s.send(cmd::SetPaused{3, false});
  if (block == 150) s.send(cmd::Stop{1, 0.0f});
}

// Two-channel sounds as stereo voices: each channel through its own filter,
// balance panning, loops that wrap, a voice ending inside a block.
void stereo_voices(Sender& s, int block, const Sounds& snd) {
  if (block == 0) {
    for (int i = 0; i < 6; ++i) {
      s.play(snd.stereo48, [&](PlayRequest& r) {
        r.looping = i != 5;
        r.speed = 0.5f + 0.31f * static_cast<float>(i);
        r.loop_start = 0.1f;
        r.loop_end = 0.13f + 0.02f * static_cast<float>(i);
        r.volume = 0.12f;
        if (i % 2 == 0)
          r.filter = FilterSpec{FilterType::LowPass, 1500.0f + 700.0f * static_cast<float>(i), 0.8f, 0.0f};
        if (i == 3) r.filter = FilterSpec{FilterType::HighPass, 700.0f, 0.707f, 0.0f};
        if (i % 3 == 1) r.pan = 0.3f * static_cast<float>(i) - 0.9f;
        if (i == 4) r.fade_in = 0.2f;
      });
    }
  }
  if (block == 50) {
    s.send(cmd::GlideFilter{1, FilterSpec{FilterType::LowPass, 600.0f, 0.707f, 0.0f}, 0.3f});
    s.send(cmd::SetPitch{2, -5.0f, 0.2f});
    s.send(cmd::SetPan{2, 0.7f, 0.4f});
  }
  if (block == 120) s.send(cmd::Stop{3, 0.25f});
}

// Many voices with seeded random settings, including the kinds that never
// use lanes (stereo, tremolo, occlusion, positional), across several buses.
void many_voices(Sender& s, int block, const Sounds& snd) {
  if (block % 3 != 0 || block > 180) return;
  std::mt19937 gen(static_cast<unsigned>(block) + 17u);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const int count = block == 0 ? 40 : 1;
  for (int i = 0; i < count; ++i) {
    const float pick = u(gen);
    const SoundPtr sound = pick < 0.4f ? snd.mono44 : pick < 0.8f ? snd.mono48 : snd.stereo48;
    std::array<float, 12> x{};
    for (auto& v : x) v = u(gen);
    const std::uint64_t id = s.play(sound, [&](PlayRequest& r) {
      r.bus = static_cast<BusIndex>(x[0] * 4.0f);
      r.volume = 0.02f + 0.03f * x[1];
      r.speed = 0.6f + 1.2f * x[2];
      r.looping = x[3] < 0.7f;
      if (x[4] < 0.5f) r.at = (static_cast<double>(block) * 256.0 + 255.0 * x[5]) / kRate;
      if (x[6] < 0.6f)
        r.filter = FilterSpec{x[7] < 0.5f ? FilterType::LowPass : FilterType::HighPass,
                              300.0f + 8000.0f * x[8], 0.5f + x[9], 0.0f};
      if (x[10] < 0.4f) r.pan = 2.0f * x[11] - 1.0f;
      if (x[10] > 0.9f) r.tremolo = Tremolo{4.0f, 0.5f};
      if (x[10] > 0.85f && x[10] <= 0.9f) r.occlusion = 0.5f;
      if (x[9] > 0.9f) r.position = Vec3{x[5] * 4.0f - 2.0f, 1.0f, 0.0f};
      if (x[8] > 0.8f) r.fade_in = 0.1f;
    });
    if (block > 0 && x[3] > 0.5f)
      s.send(cmd::GlideFilter{id - 20, FilterSpec{FilterType::LowPass, 900.0f, 0.7f, 0.0f}, 0.2f});
    if (block > 30 && x[2] > 0.7f) s.send(cmd::Stop{id - 30, 0.05f * x[5]});
  }
}

// Loop starts beyond the end of a 64-frame sound, given at the start and
// by SetLooping while the voice loops: every read stays inside the sound.
void loop_start_past_the_end(Sender& s, int block, const Sounds& snd) {
  if (block == 0) {
    s.play(snd.mono_tiny, [](PlayRequest& r) {
      r.looping = true;
      r.volume = 0.3f;
    });
    s.play(snd.stereo_tiny, [](PlayRequest& r) {
      r.looping = true;
      r.volume = 0.3f;
      r.speed = 0.7f;
    });
    s.play(snd.mono_tiny, [](PlayRequest& r) {
      r.looping = true;
      r.loop_start = 10.0f;
      r.volume = 0.2f;
      r.speed = 1.3f;
    });
    // Steady voices, so that the lanes have work.
    for (float speed : {0.9f, 1.1f})
      s.play(snd.mono48, [&](PlayRequest& r) {
        r.looping = true;
        r.volume = 0.1f;
        r.speed = speed;
      });
  }
  if (block == 3) {
    s.send(cmd::SetLooping{1, true, 10.0f, 0.0f});
    s.send(cmd::SetLooping{2, true, 10.0f, 20.0f});
  }
  if (block == 40) s.send(cmd::SetLooping{1, true, 1.0e30f, 0.0f});
}

struct SceneCase {
  std::string name;
  Scene scene;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class RenderEquivalence : public ::testing::TestWithParam<SceneCase> {};

TEST_P(RenderEquivalence, LanesMatchThePlainPath) {
  if (!AudioEngine::lane_rendering_available()) GTEST_SKIP() << "built without lane rendering";
  const Sounds sounds;
  using Mode = AudioEngine::LaneMode;
  const Rendered plain = render_scene(GetParam().scene, sounds, Mode::Off);
  const Rendered fast = render_scene(GetParam().scene, sounds, Mode::All);
  // The default: small groups the plain way, the others on lanes, in the
  // same blocks.
  const Rendered mixed = render_scene(GetParam().scene, sounds, Mode::Auto);
  // The scene really used both paths, and has sound to compare.
  EXPECT_EQ(plain.lane_voice_blocks, 0u);
  EXPECT_GT(fast.lane_voice_blocks, 100u);
  EXPECT_LE(mixed.lane_voice_blocks, fast.lane_voice_blocks);
  for (const Rendered* other : {&fast, &mixed}) {
    ASSERT_EQ(plain.output.size(), other->output.size());
    float peak = 0.0f;
    float worst = 0.0f;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < plain.output.size(); ++i) {
      peak = std::max(peak, std::fabs(plain.output[i]));
      const float diff = std::fabs(plain.output[i] - other->output[i]);
      if (!(diff <= worst)) {
        worst = diff;
        worst_at = i;
      }
    }
    const char* mode = other == &fast ? "every voice on lanes" : "small groups plain";
    EXPECT_GT(peak, 0.1f);
    EXPECT_LT(peak, 0.95f);  // below the soft clip, where the output is linear
    EXPECT_LE(worst, kTolerance) << mode << ": frame " << worst_at / 2 << (worst_at % 2 ? " right" : " left");
  }
}

// A lone voice is cheaper the plain way than in a lane pass of its own; a
// group large enough takes lanes.
TEST(LaneGroups, ALoneVoiceRendersThePlainWayAndAGroupOnLanes) {
  if (!AudioEngine::lane_rendering_available()) GTEST_SKIP() << "built without lane rendering";
  const Sounds sounds;
  struct Case {
    const char* name;
    int voices;
    bool stereo;
    bool lanes;
  };
  for (const Case c : {Case{"one mono", 1, false, false}, Case{"two mono", 2, false, true},
                       Case{"one stereo", 1, true, false}, Case{"two stereo", 2, true, false},
                       Case{"three stereo", 3, true, true}}) {
    auto channel = std::make_shared<CommandChannel>();
    auto clock = std::make_shared<AudioClock>();
    AudioEngine engine(channel, clock, kRate);
    Sender sender(*channel);
    for (int v = 0; v < c.voices; ++v) {
      sender.play(c.stereo ? sounds.stereo48 : sounds.mono44, [&](PlayRequest& r) {
        r.looping = true;
        r.volume = 0.2f;
      });
    }
    for (int b = 0; b < 20; ++b) engine.render_block();
    EXPECT_EQ(engine.lane_voice_blocks() > 0, c.lanes) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, RenderEquivalence,
                         ::testing::Values(SceneCase{"RatesAndLoops", rates_and_loops},
                                           SceneCase{"FiltersRetuning", filters_retuning},
                                           SceneCase{"EnvelopesAndPans", envelopes_and_pans},
                                           SceneCase{"StereoVoices", stereo_voices},
                                           SceneCase{"ManyVoices", many_voices},
                                           SceneCase{"LoopStartPastTheEnd", loop_start_past_the_end}),
                         testkit::CaseName{});

// One looping voice with a low-pass, computed here sample by sample: read
// position, wrap, Catmull-Rom over looped taps, volume and a direct-form-I
// biquad with the cookbook low-pass coefficients.
TEST(RenderReference, LoopingFilteredVoiceMatchesAPerSampleComputation) {
  const Sounds sounds;
  const Sound& snd = *sounds.mono44;
  constexpr float kSpeed = 1.1f, kVolume = 0.5f, kCutoff = 2000.0f, kQ = 0.707f;
  constexpr float kLoopStart = 0.1f, kLoopEnd = 0.2f;

  auto channel = std::make_shared<CommandChannel>();
  auto clock = std::make_shared<AudioClock>();
  AudioEngine engine(channel, clock, kRate);
  // The lane kernel, even for this one voice (the plain path is compared
  // with it above).
  engine.set_lane_mode(AudioEngine::LaneMode::All);
  channel->send(cmd::SetCompressor{kTransparent});
  Sender sender(*channel);
  sender.play(sounds.mono44, [&](PlayRequest& r) {
    r.speed = kSpeed;
    r.volume = kVolume;
    r.looping = true;
    r.loop_start = kLoopStart;
    r.loop_end = kLoopEnd;
    r.filter = FilterSpec{FilterType::LowPass, kCutoff, kQ, 0.0f};
  });

  // Cookbook low-pass, in double, divided by a0.
  const double w0 = 2.0 * std::numbers::pi * kCutoff / kRate;
  const double alpha = std::sin(w0) / (2.0 * kQ);
  const double a0 = 1.0 + alpha;
  const float b0 = static_cast<float>((1.0 - std::cos(w0)) / 2.0 / a0);
  const float b1 = static_cast<float>((1.0 - std::cos(w0)) / a0);
  const float b2 = b0;
  const float a1 = static_cast<float>(-2.0 * std::cos(w0) / a0);
  const float a2 = static_cast<float>((1.0 - alpha) / a0);

  const double sr = snd.sample_rate;
  const double loop_start = static_cast<double>(kLoopStart) * sr;
  const double loop_end = static_cast<double>(kLoopEnd) * sr;
  const double loop_len = loop_end - loop_start;
  const auto last = static_cast<std::int64_t>(snd.frames()) - 1;
  const float rate = static_cast<float>(static_cast<double>(kSpeed) * sr / kRate);
  auto tap = [&](std::int64_t i) {
    if (static_cast<double>(i) >= loop_end)
      i = static_cast<std::int64_t>(
          std::floor(loop_start + std::fmod(static_cast<double>(i) - loop_start, loop_len)));
    return snd.samples[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, last))];
  };

  double pos = 0.0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  float worst = 0.0f;
  int wraps = 0;
  for (int b = 0; b < kBlocks; ++b) {
    engine.render_block();
    const auto& out = engine.output_block();
    for (std::size_t k = 0; k < BLOCK_FRAMES; ++k) {
      if (pos >= loop_end) {
        pos = loop_start + std::fmod(pos - loop_start, loop_len);
        ++wraps;
      }
      const auto i = static_cast<std::int64_t>(std::floor(pos));
      const float t = static_cast<float>(pos - static_cast<double>(i));
      const float p0 = tap(i - 1), p1 = tap(i), p2 = tap(i + 1), p3 = tap(i + 2);
      const float cubic =
          p1 +
          0.5f * t *
              (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
      const float x = cubic * kVolume;
      const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      worst = std::max({worst, std::fabs(out[2 * k] - y), std::fabs(out[2 * k + 1] - y)});
      pos += rate;
    }
  }
  EXPECT_GT(wraps, 10);
  if (AudioEngine::lane_rendering_available()) {
    EXPECT_GT(engine.lane_voice_blocks(), 200u);
  }
  // The cubic is written here in a rearranged (algebraically equal) form
  // and the coefficients are computed apart from the engine; the difference
  // is a few ulps of the 0.5-level signal (about 3e-7 measured).
  EXPECT_LE(worst, 2e-6f);
}

}  // namespace
}  // namespace orvex::audio
