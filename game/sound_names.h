// Every sound name the game plays, shared by the asset generator, the game
// and the tests, plus the timing facts the generated music is built on.
// Header only, so that including it links nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zumbel::assets {

inline constexpr int kSampleRate = 44100;

// The names the boot screen decodes in the background, in the order it asks
// for them.
inline constexpr std::array<std::string_view, 70> kPreloadNames = std::to_array<std::string_view>({
    "go",      "start", "start2", "final", "looz", "janken", "guu",      "choki", "paa",       "wait25",
    "in",      "out",   "bgm1",   "bgm2",  "bgm3", "bgm4",   "bgm5",     "msel",  "ui/move",   "ui/confirm",
    "ui/back", "menu",  "topm",   "m1",    "m2",   "m3",     "menuitem", "mij",   "scoremenu", "score1",
    "a1",      "a2",    "a3",     "a4",    "a5",   "aa2",    "aa3",      "aa4",   "ii1",       "ii2",
    "ii3",     "ii4",   "ii5",    "ii6",   "ko",   "nasi",   "points",   "0",     "1",         "2",
    "3",       "4",     "5",      "6",     "7",    "8",      "9",        "10",    "20",        "30",
    "40",      "50",    "60",     "70",    "80",   "90",     "100",      "1000",  "10000",     "100000000",
});

// Clips spoken by the Japanese voice: the call, the three hands, the number
// words and the counter words that follow a number.
inline constexpr auto kJapaneseVoiceNames = std::to_array<std::string_view>({
    "janken", "guu", "choki", "paa", "0",    "1",     "2",         "3",  "4",    "5",
    "6",      "7",   "8",     "9",   "10",   "20",    "30",        "40", "50",   "60",
    "70",     "80",  "90",    "100", "1000", "10000", "100000000", "ko", "nasi",
});

// Clips spoken by the English voice: menu, shop, items, bonus stage, scores.
inline constexpr auto kEnglishVoiceNames = std::to_array<std::string_view>({
    "intoro", "topm",  "m1",    "m2",     "m3",       "menuitem", "mij",  "scoremenu", "shop",    "shop1",
    "shop2",  "shop3", "shop4", "by1",    "by2",      "motteru",  "zero", "sasiage",   "shopout", "no",
    "points", "i1",    "i2",    "i3",     "i4",       "i5",       "i6",   "i7",        "i8",      "ii1",
    "ii2",    "ii3",   "ii4",   "ii5",    "ii6",      "ug1",      "ug2",  "ug3",       "ug4",     "ug5",
    "ug6",    "ug7",   "ug8",   "score1", "score_hi", "score_lo",
});

inline constexpr auto kMusicNames = std::to_array<std::string_view>({
    "loadbgm",
    "menu",
    "bgm1",
    "bgm2",
    "bgm3",
    "bgm4",
    "bgm5",
    "ufobgm",
    "fanfa",
    "final",
    "looz",
    "start",
    "start2",
    "go",
});

inline constexpr auto kEffectNames = std::to_array<std::string_view>({
    "ui/move", "ui/confirm", "ui/back", "msel", "in", "out", "coin", "ufo1", "ufo2", "ufook", "ufook2",
    "ufobad",  "exit",       "a1",      "a2",   "a3", "a4",  "a5",   "aa2",  "aa3",  "aa4",   "wait25",
});

// Bonus sounds are "b1" … "b999": level clears draw ids up to 700, the shop's
// bonus item and the bonus stage draw up to 999.
inline constexpr std::uint32_t kBonusSoundCount = 999;

inline std::string bonus_sound_name(std::uint32_t id) { return "b" + std::to_string(id); }

// Sounds that the game plays looping, with the frame their loop starts at
// (the loop always runs to the end of the file).
struct LoopedSound {
  std::string_view name;
  std::int64_t loop_start_frame;
  // Loop lengths are whole beats of this many frames (at kSampleRate).
  std::int64_t beat_frames;
};

// The menu music loops from frame 182400, so its first 182400 frames are an
// introduction of 8 beats of 22800 frames (116.05 beats per minute).
inline constexpr std::int64_t kMenuLoopStartFrame = 182400;
inline constexpr std::int64_t kMenuBeatFrames = 22800;

inline constexpr std::array<LoopedSound, 4> kLoopedSounds = {{
    {"loadbgm", 0, 22050},
    {"menu", kMenuLoopStartFrame, kMenuBeatFrames},
    {"ufobgm", 0, 20000},
    {"ufo1", 0, 4410},
}};

// One throw's music ("bgm1" … "bgm5") is two bars of four beats of 18900
// frames (140 beats per minute). The call "janken" lasts exactly the first
// three beats, so the computer's hand starts on the fourth beat whatever the
// playback rate; the rest of the throw leaves room for the hand and the
// answer window.
inline constexpr std::int64_t kThrowBeatFrames = 18900;
inline constexpr std::int64_t kCallBeats = 3;
inline constexpr std::int64_t kThrowBeats = 8;
// Each hand clip lasts exactly this long: the answer window is as wide as
// the hand clip, so every hand gives the player the same time.
inline constexpr std::int64_t kHandFrames = 26460;  // 0.6 s

inline constexpr std::array<std::string_view, 3> kHandNames = {"guu", "choki", "paa"};

// Every sound name the generator writes, without duplicates, bonus sounds
// last ("b1" up to "b<bonus_count>").
inline std::vector<std::string> all_sound_names(std::uint32_t bonus_count = kBonusSoundCount) {
  std::vector<std::string> names;
  auto add = [&names](std::string_view name) {
    for (const auto& existing : names) {
      if (existing == name) return;
    }
    names.emplace_back(name);
  };
  for (auto name : kJapaneseVoiceNames) add(name);
  for (auto name : kEnglishVoiceNames) add(name);
  for (auto name : kMusicNames) add(name);
  for (auto name : kEffectNames) add(name);
  for (std::uint32_t id = 1; id <= bonus_count; ++id) names.push_back(bonus_sound_name(id));
  return names;
}

}  // namespace zumbel::assets
