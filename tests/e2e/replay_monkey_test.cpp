// A whole run recorded the way ORVEX_RECORD records it and replayed with the
// recording player; and a monkey that throws thousands of random keys and
// frame lengths at the game from boot.

#include <random>

#include "engine/input/recording.h"
#include "tests/e2e/play_fixture.h"

namespace {

using namespace e2e;

// What a run left behind: every line spoken, every sound with its start,
// the save file and the screen on top.
struct Outcome {
  std::vector<std::string> spoken;
  std::vector<std::pair<std::string, double>> sounds;
  nlohmann::json save;
  std::string top;
  std::int64_t score = 0;
};

Outcome outcome_of(Player& p) {
  Outcome out;
  out.spoken = p.spoken();
  for (const auto& h : p.heard()) out.sounds.emplace_back(h.name, h.start);
  out.save = p.save_document();
  out.top = p.top_name();
  out.score = p.session().score;
  return out;
}

TEST(Replay, ARecordedGameReplaysToTheSameOutcome) {
  orvex::testkit::TempDir folder;
  const auto path = folder.path() / "runs" / "game.json";
  Outcome original;
  {
    Player p(StartOptions().with_env("ORVEX_RECORD", path.string()));
    ASSERT_TRUE(p.app().recording().has_value());
    ASSERT_NO_FATAL_FAILURE(p.boot_to_menu());
    ASSERT_NO_FATAL_FAILURE(p.open("start", "game"));
    ASSERT_NO_FATAL_FAILURE(p.win_throws(3));
    ASSERT_NO_FATAL_FAILURE(p.answer(false));
    ASSERT_NO_FATAL_FAILURE(p.await_menu());
    ASSERT_NO_FATAL_FAILURE(p.skip_entrance());
    original = outcome_of(p);
  }  // dropping the program writes the recording
  ASSERT_EQ(original.score, 3);
  ASSERT_EQ(original.top, "menu");

  auto recording = orvex::input::load_recording(path);
  ASSERT_TRUE(recording.has_value()) << recording.error().message;
  orvex::input::RecordingPlayer player(*recording);
  Player replayed(StartOptions().with_seed(player.seed()));
  ASSERT_NO_FATAL_FAILURE(replayed.wait_for_preload());
  std::size_t frames = 0;
  while (auto dt = player.feed_next(replayed.ctx().input)) {
    replayed.tick(*dt);
    ++frames;
  }
  EXPECT_EQ(frames, recording->frames.size());
  const Outcome again = outcome_of(replayed);
  EXPECT_EQ(again.spoken, original.spoken);
  EXPECT_EQ(again.sounds, original.sounds);
  EXPECT_EQ(again.save, original.save);
  EXPECT_EQ(again.top, original.top);
  EXPECT_EQ(again.score, original.score);
}

// Every key the game reads somewhere, and a few it reads nowhere.
const std::vector<Key>& monkey_keys() {
  static const std::vector<Key> keys = {
      Key::ArrowUp,   Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight, Key::Enter,  Key::Space,
      Key::Escape,    Key::Home,      Key::End,       Key::Digit1,     Key::Digit2, Key::Digit3,
      Key::Digit4,    Key::Digit5,    Key::Digit6,    Key::Digit7,     Key::Digit8, Key::Digit9,
      Key::Digit0,    Key::KeyK,      Key::KeyW,      Key::KeyZ,       Key::KeyJ,   Key::KeyR,
      Key::Backspace, Key::Tab,       Key::KeyA,      Key::ShiftLeft,  Key::F5,     Key::NumpadEnter,
      Key::Delete,    Key::PageDown};
  return keys;
}

// The save file, when there is one, is a JSON object whose progress the
// game's own reader accepts.
void expect_save_reads_back(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder / "save.json")) return;
  const nlohmann::json doc = read_json_file(folder / "save.json");
  ASSERT_TRUE(doc.is_object()) << doc.dump();
  if (doc.contains("save")) {
    ASSERT_TRUE(zumbel::save::parse_save(doc["save"]).has_value()) << doc.dump();
  }
}

TEST(Monkey, ThousandsOfRandomKeysNeverBreakTheGame) {
  constexpr int kSteps = 12000;
  std::mt19937_64 rng(20261213);
  orvex::testkit::TempDir data;
  auto start = [&](std::uint64_t seed) {
    auto p = std::make_unique<Player>(StartOptions().with_seed(seed).in_folder(data.path()));
    p->wait_for_preload();
    return p;
  };
  auto p = start(1);
  std::vector<Key> held;
  std::set<std::string> screens;
  int restarts = 0;
  for (int step = 0; step < kSteps; ++step) {
    const auto roll = rng() % 100;
    const auto& keys = monkey_keys();
    if (roll < 55 || held.empty()) {
      const Key key = keys[rng() % keys.size()];
      p->app().key_down(key, std::find(held.begin(), held.end(), key) != held.end());
      if (std::find(held.begin(), held.end(), key) == held.end()) held.push_back(key);
    } else if (roll < 92) {
      const std::size_t i = rng() % held.size();
      p->app().key_up(held[i]);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      const char letter = static_cast<char>('a' + rng() % 26);
      p->app().text_input(std::string(1, letter));
    }
    // Mostly steady frames, some short, a few long ones past the clamp.
    const auto pace = rng() % 10;
    const double dt = pace < 7   ? kFrameDt
                      : pace < 9 ? std::uniform_real_distribution<double>(0.0005, 0.05)(rng)
                                 : std::uniform_real_distribution<double>(0.05, 0.4)(rng);
    const std::string before = p->top_name();
    p->tick(dt);
    screens.insert(p->top_name());

    if (p->quit()) {
      // Only the main menu's goodbye ends the program, and it keeps its
      // screen.
      ASSERT_EQ(before, "menu") << "step " << step;
      ASSERT_EQ(p->top_name(), "menu") << "step " << step;
      ASSERT_TRUE(p->said(p->tr("goodbye"))) << "step " << step;
      ASSERT_NO_FATAL_FAILURE(expect_save_reads_back(data.path()));
      p.reset();
      held.clear();
      ++restarts;
      p = start(rng());
      continue;
    }
    ASSERT_GE(p->depth(), 1u) << "step " << step << " after " << before;
    // No looping sound outlives its screen: each plays at most once, the
    // loading music only while loading, at most the menu music under the
    // bonus stage's music and its UFO.
    auto loops = p->looping_voices();
    std::sort(loops.begin(), loops.end());
    const bool doubled = std::adjacent_find(loops.begin(), loops.end()) != loops.end();
    const bool stray_loading = p->top_name() != "boot" && std::ranges::count(loops, "loadbgm") > 0;
    ASSERT_TRUE(loops.size() <= 3 && !doubled && !stray_loading)
        << "step " << step << " on " << p->top_name() << ": " << testing::PrintToString(loops);
    ASSERT_NO_FATAL_FAILURE(expect_save_reads_back(data.path())) << "step " << step;
  }
  ASSERT_NO_FATAL_FAILURE(expect_save_reads_back(data.path()));
  // The run went beyond the menu, or the test would prove little.
  EXPECT_TRUE(screens.contains("game")) << testing::PrintToString(screens);
  EXPECT_GE(screens.size(), 5u) << testing::PrintToString(screens);
  RecordProperty("restarts", restarts);
  RecordProperty("screens", static_cast<int>(screens.size()));
}

}  // namespace
