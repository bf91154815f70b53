// Runs the asset generator into a temporary folder (all sounds but most of
// the bonus jingles) and checks what the game relies on: every name is
// there exactly once, every file decodes with headroom, a throw's music
// outlasts the call, the hand and the answer window, and loops are seamless.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/assetgen/sound_names.h"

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
  const std::vector<std::string> names = {"bgm3", "coin", "menu", assets::bonus_sound_name(7)};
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
    EXPECT_EQ(a->samples, b->samples) << name;
  }
  std::error_code ec;
  fs::remove_all(again, ec);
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
