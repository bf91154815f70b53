// Runs the asset generator into a temporary folder (all sounds but most of
// the bonus jingles) and checks what the game relies on: every name is
// there exactly once, every file decodes with headroom, a throw's music
// outlasts the call, the hand and the answer window and its beats fall where
// the call and the hand do, loops are seamless, each kind of sound is evenly
// loud, and the shop's spoken clips end before the pauses that follow them.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/screens/shop.h"
#include "game/sound_names.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace assets = zumbel::assets;

constexpr std::uint32_t kTestBonusCount = 24;
constexpr float kMaxPeak = 0.70795f;  // -3 dBFS

struct Decoded {
  int channels = 0;
  int sample_rate = 0;
  std::vector<float> samples;
  std::int64_t frames() const {
    return channels == 0 ? 0 : static_cast<std::int64_t>(samples.size()) / channels;
  }
  double seconds() const { return static_cast<double>(frames()) / std::max(sample_rate, 1); }
  float peak() const {
    float p = 0.0f;
    for (float s : samples) p = std::max(p, std::abs(s));
    return p;
  }
};

std::optional<Decoded> decode(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
  if (file == nullptr) return std::nullopt;
  Decoded out;
  out.channels = info.channels;
  out.sample_rate = info.samplerate;
  out.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_count_t got = sf_readf_float(file, out.samples.data(), info.frames);
  sf_close(file);
  if (got != info.frames) return std::nullopt;
  return out;
}

std::string run_and_capture(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe.get())) > 0) out.append(buffer, n);
  return out;
}

#ifdef ZUMBEL_ASSETGEN
const std::string kGenerator = ZUMBEL_ASSETGEN;
#else
const std::string kGenerator;
#endif

// Scans a folder the way the sound library does: name = path relative to the
// folder without extension, "/" between folders; the value lists every file
// found under that name.
std::map<std::string, std::vector<fs::path>> scan(const fs::path& folder) {
  std::map<std::string, std::vector<fs::path>> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const auto& path = entry.path();
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".wav" && ext != ".ogg" && ext != ".oga" && ext != ".mp3" && ext != ".flac") continue;
    if (path.filename().string().starts_with(".")) continue;
    fs::path relative = fs::relative(path, folder);
    relative.replace_extension();
    names[relative.generic_string()].push_back(path);
  }
  return names;
}

// The generated folder is shared by every test of this suite, and by the
// test processes that ctest starts one per test: it lives next to the
// generator under a key of the generator's build time, is made in a private
// folder and renamed into place, so that parallel runs never see half of it.
class GeneratedSounds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (kGenerator.empty()) return;
    std::error_code ec;
    const auto built = fs::last_write_time(kGenerator, ec).time_since_epoch().count();
    const fs::path cache = fs::path(kGenerator).parent_path() / "test-sounds";
    const std::string key =
        std::to_string(static_cast<std::uint64_t>(built)) + "-" + std::to_string(kTestBonusCount);
    folder_ = new fs::path(cache / key);
    if (fs::exists(*folder_ / ".assetgen-stamp")) {
      status_ = 0;
      return;
    }
    // Sounds of an older generator are of no further use.
    for (const auto& entry : fs::directory_iterator(cache, ec)) {
      if (!entry.path().filename().string().starts_with(key)) fs::remove_all(entry.path(), ec);
    }
    const fs::path work =
        folder_->string() + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string command = "\"" + kGenerator + "\" --bonus-count " + std::to_string(kTestBonusCount) + " \"" +
                          work.string() + "\" > /dev/null";
    status_ = std::system(command.c_str());
    if (status_ != 0) return;
    fs::rename(work, *folder_, ec);
    // Another process got there first: use its folder.
    if (ec) fs::remove_all(work, ec);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (kGenerator.empty()) GTEST_SKIP() << "the generator's path was not given to this test program";
    ASSERT_EQ(status_, 0) << "assetgen failed";
  }

  static const fs::path& folder() { return *folder_; }

  static Decoded load(std::string_view name) {
    auto names = scan(folder());
    auto it = names.find(std::string(name));
    if (it == names.end() || it->second.empty()) {
      ADD_FAILURE() << "missing sound " << name;
      return {};
    }
    auto decoded = decode(it->second.front());
    if (!decoded) {
      ADD_FAILURE() << "cannot decode " << it->second.front();
      return {};
    }
    return *decoded;
  }

  static inline fs::path* folder_ = nullptr;
  static inline int status_ = -1;
};

TEST_F(GeneratedSounds, WritesEveryNameOnceAndNothingElse) {
  const auto expected = assets::all_sound_names(kTestBonusCount);
  const auto found = scan(folder());
  std::set<std::string> expected_set(expected.begin(), expected.end());
  EXPECT_EQ(expected_set.size(), expected.size()) << "the name list holds duplicates";
  for (const auto& name : expected) {
    auto it = found.find(name);
    ASSERT_NE(it, found.end()) << "missing sound " << name;
    EXPECT_EQ(it->second.size(), 1u) << name << " exists with several extensions";
  }
  for (const auto& [name, paths] : found)
    EXPECT_TRUE(expected_set.contains(name)) << "unexpected sound " << name;

  // Everything the boot screen preloads is generated.
  for (auto name : assets::kPreloadNames) EXPECT_TRUE(expected_set.contains(std::string(name))) << name;
  // The engine's interface sounds live in the ui sub-folder.
  EXPECT_TRUE(fs::exists(folder() / "ui" / "move.ogg") || fs::exists(folder() / "ui" / "move.wav"));
  // A complete run leaves its stamp.
  EXPECT_TRUE(fs::exists(folder() / ".assetgen-stamp"));
}

TEST_F(GeneratedSounds, ListModeNamesTheSameSounds) {
  std::string listed = run_and_capture("\"" + kGenerator + "\" --list");
  std::string expected;
  for (const auto& name : assets::all_sound_names()) expected += name + "\n";
  EXPECT_EQ(listed, expected);
  // All 999 jingles are named.
  EXPECT_NE(listed.find("\nb999\n"), std::string::npos);
  EXPECT_EQ(listed.find("\nb1000\n"), std::string::npos);
}

TEST_F(GeneratedSounds, EveryFileDecodesAt44100WithHeadroom) {
  for (const auto& [name, paths] : scan(folder())) {
    auto decoded = decode(paths.front());
    ASSERT_TRUE(decoded.has_value()) << name;
    EXPECT_EQ(decoded->sample_rate, assets::kSampleRate) << name;
    EXPECT_GT(decoded->frames(), 0) << name;
    EXPECT_LE(decoded->peak(), kMaxPeak) << name << " peaks above -3 dBFS";
    EXPECT_GT(decoded->peak(), 0.01f) << name << " is silent";
  }
}

double rate_of(int speed) { return std::clamp(speed, 100, 200000) / 44100.0; }

TEST_F(GeneratedSounds, ThrowMusicOutlastsCallHandAndAnswerWindow) {
  const Decoded call = load("janken");
  // The call lasts whole beats, so the hand starts on a beat at any rate.
  EXPECT_EQ(call.frames(), assets::kCallBeats * assets::kThrowBeatFrames);
  double longest_hand = 0.0;
  for (auto hand : assets::kHandNames) {
    const Decoded clip = load(hand);
    EXPECT_EQ(clip.frames(), assets::kHandFrames) << hand;
    longest_hand = std::max(longest_hand, clip.seconds());
  }

  // (throw speed, level speed): normal levels, random mode at its fastest
  // and slowest, and speeds lowered by items down to the floor.
  const std::vector<std::pair<int, int>> cases = {
      {44100, 44100}, {45100, 45100}, {144100, 144100}, {300000, 300000}, {84099, 44100},
      {84099, 54100}, {20000, 44100}, {22050, 44100},   {100, 44100},     {50, 44100},
  };
  for (int n = 1; n <= 5; ++n) {
    const std::string name = "bgm" + std::to_string(n);
    const Decoded music = load(name);
    // One throw is a whole number of beats, so throws chain on the beat.
    EXPECT_EQ(music.frames(), assets::kThrowBeats * assets::kThrowBeatFrames) << name;
    for (auto [throw_speed, level_speed] : cases) {
      const double e = rate_of(throw_speed);
      const double f = rate_of(level_speed);
      const double deadline = call.seconds() / e + longest_hand / e + 0.25 / f;
      const double next_throw = music.seconds() / e;
      EXPECT_GE(next_throw, deadline)
          << name << " at throw speed " << throw_speed << ", level speed " << level_speed;
    }
  }
  // The level start is also whole beats at the throw's tempo.
  EXPECT_EQ(load("start2").frames() % assets::kThrowBeatFrames, 0);
}

TEST_F(GeneratedSounds, ThrowMusicGrowsInIntensity) {
  auto rms = [](const Decoded& d) {
    double sum = 0.0;
    for (float s : d.samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(d.samples.size(), 1)));
  };
  double previous = 0.0;
  for (int n = 1; n <= 5; ++n) {
    double level = rms(load("bgm" + std::to_string(n)));
    EXPECT_GT(level, previous) << "bgm" << n;
    previous = level;
  }
}

TEST_F(GeneratedSounds, LoopsAreWholeBeatsAndJoinWithoutAStep) {
  for (const auto& loop : assets::kLoopedSounds) {
    const Decoded d = load(loop.name);
    ASSERT_GT(d.frames(), loop.loop_start_frame) << loop.name;
    const std::int64_t length = d.frames() - loop.loop_start_frame;
    EXPECT_EQ(length % loop.beat_frames, 0) << loop.name;
    // The jump from the last frame back to the loop start is no larger
    // than the steps between neighbouring frames on either side of it.
    constexpr std::int64_t kNear = 32;
    ASSERT_GT(length, 2 * kNear) << loop.name;
    float local_step = 0.0f;
    float seam = 0.0f;
    for (int ch = 0; ch < d.channels; ++ch) {
      auto at = [&](std::int64_t frame) {
        return d.samples[static_cast<std::size_t>(frame * d.channels + ch)];
      };
      for (std::int64_t k = 1; k < kNear; ++k) {
        local_step =
            std::max(local_step, std::abs(at(loop.loop_start_frame + k) - at(loop.loop_start_frame + k - 1)));
        local_step = std::max(local_step, std::abs(at(d.frames() - k) - at(d.frames() - k - 1)));
      }
      seam = std::max(seam, std::abs(at(loop.loop_start_frame) - at(d.frames() - 1)));
    }
    EXPECT_LE(seam, 2.0f * local_step + 1e-4f) << loop.name;
  }
  // The menu's loop starts after its introduction.
  EXPECT_GT(load("menu").frames(), assets::kMenuLoopStartFrame);
}

TEST_F(GeneratedSounds, JinglesAreShortAndDistinct) {
  std::vector<Decoded> jingles;
  for (std::uint32_t id = 1; id <= kTestBonusCount; ++id) {
    jingles.push_back(load(assets::bonus_sound_name(id)));
    const auto& j = jingles.back();
    EXPECT_GE(j.seconds(), 1.0) << "b" << id;
    EXPECT_LE(j.seconds(), 3.0) << "b" << id;
  }
  for (std::size_t a = 0; a < jingles.size(); ++a) {
    for (std::size_t b = a + 1; b < jingles.size(); ++b) {
      const auto& x = jingles[a];
      const auto& y = jingles[b];
      const std::size_t n = std::min(x.samples.size(), y.samples.size());
      double difference = 0.0;
      double energy = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        difference += std::pow(static_cast<double>(x.samples[i]) - y.samples[i], 2.0);
        energy += std::pow(static_cast<double>(x.samples[i]), 2.0);
      }
      EXPECT_GT(difference, 0.1 * energy) << "b" << a + 1 << " sounds like b" << b + 1;
    }
  }
}

TEST_F(GeneratedSounds, GenerationIsDeterministic) {
  const fs::path again = folder().string() + "-again";
  // Music, effects on instruments and made here, a jingle and an English
  // voice, rendered alone on one thread, must match the full run.
  const std::vector<std::string> names = {"bgm3",   "coin", "menu",
                                          "wait25", "m1",   assets::bonus_sound_name(7)};
  std::string command = "\"" + kGenerator + "\" --jobs 1";
  for (const auto& name : names) command += " --only " + name;
  command += " \"" + again.string() + "\" > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto first = scan(folder());
  const auto second = scan(again);
  for (const auto& name : names) {
    ASSERT_TRUE(first.contains(name) && second.contains(name)) << name;
    auto a = decode(first.at(name).front());
    auto b = decode(second.at(name).front());
    ASSERT_TRUE(a && b) << name;
    EXPECT_TRUE(a->samples == b->samples) << name << " differs";
  }
  std::error_code ec;
  fs::remove_all(again, ec);
}

// One line of `assetgen --measure`.
struct Measured {
  std::string kind;
  double lufs = 0.0;
  double peak_dbfs = 0.0;
  double seconds = 0.0;
};

std::map<std::string, Measured> measure(const fs::path& folder) {
  std::map<std::string, Measured> out;
  std::istringstream lines(run_and_capture("\"" + kGenerator + "\" --measure \"" + folder.string() + "\""));
  std::string name;
  Measured m;
  while (lines >> name >> m.kind >> m.lufs >> m.peak_dbfs >> m.seconds) out[name] = m;
  return out;
}

TEST(SoundMeasure, ReadsTheLoudnessOfAKnownTone) {
  if (kGenerator.empty()) GTEST_SKIP() << "the generator's path was not given to this test program";
  // A 997 Hz sine of peak 0.1 (-20 dBFS) measures -23.0 LUFS by EBU R128.
  const orvex::testkit::TempDir scratch("assetgen-measure");
  const fs::path& folder = scratch.path();
  SF_INFO info{};
  info.samplerate = assets::kSampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open((folder / "tone.wav").string().c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  std::vector<float> tone(static_cast<std::size_t>(3 * assets::kSampleRate));
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.1f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(i) /
                                                 assets::kSampleRate));
  }
  sf_writef_float(file, tone.data(), static_cast<sf_count_t>(tone.size()));
  sf_close(file);
  const auto measured = measure(folder);
  ASSERT_TRUE(measured.contains("tone"));
  EXPECT_NEAR(measured.at("tone").lufs, -23.0, 0.1);
  EXPECT_NEAR(measured.at("tone").peak_dbfs, -20.0, 0.05);
  EXPECT_NEAR(measured.at("tone").seconds, 3.0, 1e-3);
}

TEST_F(GeneratedSounds, EachKindIsEvenlyLoud) {
  const auto measured = measure(folder());
  ASSERT_EQ(measured.size(), assets::all_sound_names(kTestBonusCount).size());
  // Every piece of music, the jingles included, within 2 LU of the others;
  // voices and effects alike.
  std::map<std::string, std::pair<double, double>> range;  // kind -> (quietest, loudest)
  for (const auto& [name, m] : measured) {
    ASSERT_TRUE(std::isfinite(m.lufs)) << name;
    auto [it, fresh] = range.emplace(m.kind, std::pair{m.lufs, m.lufs});
    it->second.first = std::min(it->second.first, m.lufs);
    it->second.second = std::max(it->second.second, m.lufs);
  }
  for (const char* kind : {"music", "voice", "effect", "interface"}) {
    ASSERT_TRUE(range.contains(kind)) << kind;
    EXPECT_LE(range[kind].second - range[kind].first, 2.0)
        << kind << " from " << range[kind].first << " to " << range[kind].second << " LUFS";
  }
  // The interface clicks stay under the voices they go with.
  EXPECT_LT(range["interface"].second, range["voice"].first);
  for (auto name : assets::kMusicNames) EXPECT_EQ(measured.at(std::string(name)).kind, "music") << name;
  EXPECT_EQ(measured.at("b1").kind, "music");
  EXPECT_EQ(measured.at("janken").kind, "voice");
  EXPECT_EQ(measured.at("coin").kind, "effect");
}

TEST_F(GeneratedSounds, ShopClipsEndBeforeTheirPauses) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"motteru", zumbel::OWNED_PAUSE},
      {"zero", zumbel::NO_POINTS_PAUSE},
      {"sasiage", zumbel::GIFT_PAUSE},
  };
  for (const auto& [name, pause] : cases) {
    const Decoded clip = load(name);
    EXPECT_GT(clip.seconds(), 0.3) << name;
    // Some room is left: the next step starts right after the pause.
    EXPECT_LT(clip.seconds(), pause - 0.2) << name << " lasts " << clip.seconds() << " s";
  }
}

// Onsets: the rise of high-passed energy in 5 ms steps. Returns the step
// nearest `at` (in frames) where the rise within `search` frames of it is
// largest, and that rise.
struct Onsets {
  static constexpr std::int64_t kHop = 220;
  std::vector<double> flux;

  explicit Onsets(const Decoded& d) {
    const std::int64_t hops = d.frames() / kHop;
    std::vector<double> energy(static_cast<std::size_t>(hops), 0.0);
    double previous = 0.0;
    for (std::int64_t i = 0; i < hops * kHop; ++i) {
      double mono = 0.0;
      for (int c = 0; c < d.channels; ++c) mono += d.samples[static_cast<std::size_t>(i * d.channels + c)];
      const double high = mono - previous;
      previous = mono;
      energy[static_cast<std::size_t>(i / kHop)] += high * high;
    }
    // Silence comes before the first step.
    flux.assign(energy.size(), 0.0);
    for (std::size_t k = 0; k < energy.size(); ++k)
      flux[k] = std::max(0.0, energy[k] - (k > 0 ? energy[k - 1] : 0.0));
  }
  std::pair<std::int64_t, double> strongest_near(std::int64_t at, std::int64_t search) const {
    std::int64_t best = -1;
    double value = -1.0;
    for (std::int64_t k = (at - search) / kHop; k <= (at + search) / kHop; ++k) {
      if (k < 0 || k >= static_cast<std::int64_t>(flux.size())) continue;
      if (flux[static_cast<std::size_t>(k)] > value) {
        value = flux[static_cast<std::size_t>(k)];
        best = k;
      }
    }
    return {best * kHop, value};
  }
  double mean() const {
    double sum = 0.0;
    for (double f : flux) sum += f;
    return flux.empty() ? 0.0 : sum / static_cast<double>(flux.size());
  }
};

TEST_F(GeneratedSounds, ThrowMusicBeatsLandOnTheCallAndTheHand) {
  // The call's syllables start on beats 0, 1 and 2, the hand on beat 3 and
  // the next bar on beat 4: each must carry an onset well above the piece's
  // average, within 15 ms of the beat. A grid shifted by a third of
  // a beat must not pass, or the check could not fail.
  const auto beat = assets::kThrowBeatFrames;
  const std::int64_t tolerance = assets::kSampleRate * 15 / 1000;
  const std::int64_t search = assets::kSampleRate * 60 / 1000;
  auto lands = [&](const Onsets& onsets, std::int64_t at) {
    auto [where, rise] = onsets.strongest_near(at, search);
    return std::abs(where - at) <= tolerance && rise > 3.0 * onsets.mean();
  };
  for (int n = 1; n <= 5; ++n) {
    const std::string name = "bgm" + std::to_string(n);
    const Onsets onsets(load(name));
    int shifted_hits = 0;
    for (std::int64_t b = 0; b <= 4; ++b) {
      auto [where, rise] = onsets.strongest_near(b * beat, search);
      EXPECT_TRUE(lands(onsets, b * beat))
          << name << " has no onset on beat " << b << ": the strongest near it is "
          << static_cast<double>(where - b * beat) * 1000.0 / assets::kSampleRate << " ms away, "
          << rise / onsets.mean() << " times the average";
      shifted_hits += lands(onsets, b * beat + beat / 3) ? 1 : 0;
    }
    EXPECT_LE(shifted_hits, 1) << name << ": the onset check also passes off the beat";
  }
}

TEST_F(GeneratedSounds, RejectsUnknownNamesAndBadOptions) {
  const std::string base = "\"" + kGenerator + "\" ";
  const std::string out = " \"" + (folder().string() + "-bad") + "\" 2> /dev/null";
  EXPECT_NE(std::system((base + "--only nosuchsound" + out).c_str()), 0);
  EXPECT_NE(std::system((base + "--bonus-count 1000" + out).c_str()), 0);
  EXPECT_NE(std::system((base + "--quality 2" + out).c_str()), 0);
  EXPECT_NE(std::system((base + "2> /dev/null").c_str()), 0);
  EXPECT_FALSE(fs::exists(folder().string() + "-bad"));
}

}  // namespace
