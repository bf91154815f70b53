// Damaged assets through the whole game: sound files that are cut off,
// empty or not sound at all, and a locales folder with broken and unreadable
// files. The game must start, warn once per damaged file, play only what
// decoded, and speak with what it could read.

#include <sndfile.h>

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "tests/faults/fault_fixture.h"
#include "tests/support/environment.h"

namespace faults {
namespace {

using orvex::testkit::TempDir;

constexpr int kRate = screen_test::kWavRate;

// A WAV clip of `frames` frames cut after `keep_bytes` bytes of sample data
// plus half a sample, so the last frame is incomplete.
std::string truncated_wav(const TempDir& scratch, int frames, std::size_t keep_bytes) {
  const auto path = scratch.path() / "whole.wav";
  screen_test::write_wav(path, static_cast<double>(frames) / kRate);
  const std::string whole = read_bytes(path);
  const std::size_t header = whole.size() - 2 * static_cast<std::size_t>(frames);
  return whole.substr(0, header + keep_bytes + 1);
}

// The first two thirds of a two-second Ogg Vorbis file of noise (noise
// spreads the audio over many pages, so whole pages remain before the cut).
std::string truncated_vorbis(const TempDir& scratch) {
  const auto path = scratch.path() / "whole.ogg";
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
  if (file == nullptr) return {};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  std::vector<float> frames(2 * 2 * 44100);
  for (float& x : frames) x = noise(rng);
  sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
  sf_close(file);
  const std::string whole = read_bytes(path);
  return whole.substr(0, whole.size() * 2 / 3);
}

// A WAV whose data chunk claims far more bytes than the file holds.
std::string lying_wav(const TempDir& scratch, int frames) {
  const auto path = scratch.path() / "liar.wav";
  screen_test::write_wav(path, static_cast<double>(frames) / kRate);
  std::string bytes = read_bytes(path);
  const auto data = bytes.find("data");
  if (data == std::string::npos) return bytes;
  for (int i = 0; i < 4; ++i)
    bytes[data + 4 + static_cast<std::size_t>(i)] = static_cast<char>(i == 3 ? 0x7f : 0xf0);
  return bytes;
}

bool sane(const orvex::audio::Sound& sound) {
  if (sound.frames() == 0) return false;
  return std::all_of(sound.samples.begin(), sound.samples.end(),
                     [](float x) { return std::isfinite(x) && std::fabs(x) <= 2.0f; });
}

TEST(SoundFaults, DamagedFilesWarnOnceAndNeverPlayWhileTheGameGoesOn) {
  TempDir scratch;
  GameOptions options;
  for (const char* name : {"janken", "guu", "menu", "choki", "start"}) options.sounds.erase(name);
  options.sound_files["janken.wav"] = truncated_wav(scratch, 800, 998);  // 499 whole frames
  options.sound_files["guu.wav"] = "";
  options.sound_files["menu.wav"] = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  options.sound_files["choki.wav"] = lying_wav(scratch, 800);
  const std::string vorbis = truncated_vorbis(scratch);
  ASSERT_FALSE(vorbis.empty());
  options.sound_files["start.ogg"] = vorbis;
  FaultGame game(options);
  game.boot_to_menu();

  auto& library = game.ctx().audio.library();
  // The empty and the foreign file never load; the menu stays silent.
  EXPECT_EQ(library.get("guu"), nullptr);
  EXPECT_EQ(library.get("menu"), nullptr);
  EXPECT_FALSE(game.session().music.has_value());
  // The cut-off files keep only what they really hold.
  const auto janken = library.get("janken");
  ASSERT_NE(janken, nullptr);
  EXPECT_EQ(janken->frames(), 499u);
  const auto choki = library.get("choki");
  ASSERT_NE(choki, nullptr);
  EXPECT_EQ(choki->frames(), 800u);
  EXPECT_TRUE(sane(*choki));
  const auto start = library.get("start");
  ASSERT_NE(start, nullptr);
  EXPECT_GT(start->frames(), 44100u / 2);
  EXPECT_LT(start->frames(), 2u * 44100u);
  EXPECT_TRUE(sane(*start));

  // A game with these sounds: the throw follows the call as long as it
  // really is, and the silent hand can still be answered.
  const auto* th = game.start_game();
  ASSERT_NE(th, nullptr);
  auto* round = game.top<zumbel::RoundScreen>();
  const double e = zumbel::rate(round->level_speed());
  EXPECT_NEAR(th->hand_at - th->started_at, 499.0 / kRate / e, 1e-4);
  ASSERT_TRUE(game.until([&] { return game.current_throw() && game.ctx().audio.now() >= th->guard_end; }));
  const zumbel::Hand hand = game.current_throw()->hand;
  const Key answer = hand == zumbel::Hand::Guu     ? Key::ArrowRight
                     : hand == zumbel::Hand::Choki ? Key::ArrowLeft
                                                   : Key::ArrowDown;
  game.press(answer);
  EXPECT_EQ(game.session().score, 1);
  game.run_for(1.0);
  EXPECT_EQ(game.top_name(), "game");
  EXPECT_FALSE(game.said("lost-late"));

  // Each broken file was reported once, however often the game asked for it.
  for (const char* file : {"guu.wav", "menu.wav"}) {
    const auto path = (game.assets() / "sounds" / file).string();
    EXPECT_EQ(game.log().warnings_starting("audio: cannot decode " + path + ": ").size(), 1u) << file;
  }
  // Nothing garbage reached the mixer.
  ASSERT_FALSE(game.played().empty());
  for (const auto& sound : game.played()) {
    EXPECT_TRUE(sane(*sound));
  }
}

// The main menu's first entry as heard: its label, role and position.
std::string first_entry(FaultGame& game) {
  for (const auto& line : game.spoken()) {
    if (line.find("1 of 9") != std::string::npos) return line;
  }
  return {};
}

TEST(LocaleFaults, BrokenAndUnreadableFilesAreSkippedAndWhatParsedIsSpoken) {
  if (!orvex::testkit::can_make_symlinks(fs::temp_directory_path())) {
    GTEST_SKIP() << "the unreadable files are links to nothing, and this system makes no links here";
  }
  GameOptions options;
  options.locale_files = {
      {"en.ftl", std::string(screen_test::kMessages) + "menu-title = Main menu\n"
                                                       "this line is not a message\n"
                                                       "menu-start = Play\n"
                                                       "menu-shop = { $unclosed\n"
                                                       "menu-learn = Learn \xff\xfe the sounds\n"
                                                       "menu-exit = Leave\n"},
      {"xx_YY.ftl", "menu-start = Not a language\n"},
  };
  options.prepare_assets = [](const fs::path& assets) {
    const auto locales = assets / "locales";
    // A link to nothing cannot be opened, whoever runs the test.
    fs::create_symlink(assets / "missing.ftl", locales / "es.ftl");
    fs::create_directories(locales / "pt");
    fs::create_symlink(assets / "missing.ftl", locales / "pt" / "main.ftl");
    fs::create_directories(locales / "pt" / "folder.ftl");
  };
  // Spanish is asked for but cannot be read: the game falls back.
  options.env = {{"ORVEX_LANG", "es"}};
  FaultGame game(options);
  game.boot_to_menu();

  EXPECT_EQ(game.ctx().messages.languages(), std::vector<std::string>{"en"});
  EXPECT_EQ(game.ctx().messages.current(), "en");
  const auto locales = (game.assets() / "locales").string();
  EXPECT_EQ(game.log().warnings_starting("i18n: " + locales + "/es.ftl: ").size(), 1u);
  EXPECT_EQ(game.log().warnings_starting("i18n: " + locales + "/pt/main.ftl: ").size(), 1u);
  EXPECT_EQ(game.log().count(spdlog::level::warn, "i18n: xx_YY is not a language id"), 1);
  EXPECT_GE(game.log().warnings_starting("i18n: " + locales + "/en.ftl: parse error").size(), 2u);

  // Messages after the broken lines still parse; the broken one is read as
  // its id; the engine's own texts fill in the rest.
  EXPECT_EQ(first_entry(game).rfind("Play", 0), 0u) << first_entry(game);
  EXPECT_EQ(game.ctx().messages.tr("menu-exit"), "Leave");
  EXPECT_EQ(game.ctx().messages.tr("menu-shop"), "menu-shop");
  // Moving over every entry, the odd bytes included, keeps the game running.
  for (int i = 0; i < 9; ++i) game.press(Key::ArrowDown);
  game.run_for(0.5);
  EXPECT_EQ(game.top_name(), "menu");
}

TEST(LocaleFaults, NoReadableLocaleLeavesTheEngineTextsAndIds) {
  if (!orvex::testkit::can_make_symlinks(fs::temp_directory_path())) {
    GTEST_SKIP() << "the unreadable files are links to nothing, and this system makes no links here";
  }
  GameOptions options;
  options.locale_files.clear();
  options.prepare_assets = [](const fs::path& assets) {
    fs::create_symlink(assets / "missing.ftl", assets / "locales" / "en.ftl");
  };
  FaultGame game(options);
  game.boot_to_menu();
  const auto locales = (game.assets() / "locales").string();
  EXPECT_EQ(game.log().count(spdlog::level::warn, "i18n: no locales found in " + locales), 1);
  EXPECT_EQ(game.ctx().messages.current(), "en");
  // The game's own ids are read out as they are; positions come from the
  // engine's English texts.
  EXPECT_EQ(first_entry(game).rfind("menu-start", 0), 0u) << first_entry(game);
  game.press(Key::ArrowDown);
  game.run_for(0.5);
  EXPECT_EQ(game.top_name(), "menu");
}

}  // namespace
}  // namespace faults
