// The spoken clips: the call, the hands and the number words in Japanese,
// the menu, shop, item, bonus-stage and score clips in English. Levels are
// set afterwards, with every other sound of their kind.
#include <algorithm>
#include <array>
#include <cmath>

#include "game/sound_names.h"
#include "tools/assetgen/sounds.h"

namespace zumbel::assetgen {
namespace {

using assets::kCallBeats;
using assets::kHandFrames;
using assets::kThrowBeatFrames;

// Japanese a little slower than the voice's default and with a wider pitch
// range, which keeps the short number words apart.
constexpr SpeechStyle kJapanese{160, 52, 65};
constexpr SpeechStyle kHand{150, 60, 70};
// English: the guide (menus, introduction, bonus stage, scores) is Flite's
// "slt"; the shopkeeper is "rms".
constexpr SpeechStyle kEnglish{160, 50, 50, "slt"};
constexpr SpeechStyle kEnglishBright{175, 50, 50, "slt"};
constexpr SpeechStyle kShop{160, 50, 50, "rms"};
constexpr SpeechStyle kShopBright{175, 50, 50, "rms"};

// Japanese is written in kana only: the voice reads kanji as "Chinese
// letter" and digits with the wrong counting words.
constexpr std::array<VoiceLine, 75> kLines = {{
    // The call; spoken syllable by syllable on the beat (see make_call).
    {"janken", "ja", "じゃんけんぽん", kJapanese},
    // The three hands, as the computer plays them and as the player answers.
    {"guu", "ja", "ぐー", kHand},
    {"choki", "ja", "ちょき", kHand},
    {"paa", "ja", "ぱー", kHand},
    // Number words: digits, tens and the large units the scores are read in.
    {"0", "ja", "ぜろ", kJapanese},
    {"1", "ja", "いち", kJapanese},
    {"2", "ja", "に", kJapanese},
    {"3", "ja", "さん", kJapanese},
    {"4", "ja", "よん", kJapanese},
    {"5", "ja", "ご", kJapanese},
    {"6", "ja", "ろく", kJapanese},
    {"7", "ja", "なな", kJapanese},
    {"8", "ja", "はち", kJapanese},
    {"9", "ja", "きゅう", kJapanese},
    {"10", "ja", "じゅう", kJapanese},
    {"20", "ja", "にじゅう", kJapanese},
    {"30", "ja", "さんじゅう", kJapanese},
    {"40", "ja", "よんじゅう", kJapanese},
    {"50", "ja", "ごじゅう", kJapanese},
    {"60", "ja", "ろくじゅう", kJapanese},
    {"70", "ja", "ななじゅう", kJapanese},
    {"80", "ja", "はちじゅう", kJapanese},
    {"90", "ja", "きゅうじゅう", kJapanese},
    {"100", "ja", "ひゃく", kJapanese},
    {"1000", "ja", "せん", kJapanese},
    {"10000", "ja", "まん", kJapanese},
    {"100000000", "ja", "おく", kJapanese},
    // The counter after an item count, and "none" for an empty row.
    {"ko", "ja", "こ", kJapanese},
    {"nasi", "ja", "なし", kJapanese},

    // Boot: the spoken introduction (Enter skips it).
    {"intoro", "en",
     "Welcome to Zumbel, the janken game. Listen to the call, janken pon, then to the computer's hand. "
     "Answer with the hand that beats it: left arrow for rock, down arrow for scissors, right arrow for "
     "paper. "
     "Not too early, not too late!",
     kEnglish},
    // Main menu: its entrance and the clips of its entries.
    {"topm", "en", "Main menu.", kEnglishBright},
    {"m1", "en", "Start game.", kEnglishBright},
    {"menuitem", "en", "Shop.", kEnglishBright},
    {"m2", "en", "Sound collection.", kEnglishBright},
    {"mij", "en", "Your items.", kEnglishBright},
    {"scoremenu", "en", "High scores.", kEnglishBright},
    {"m3", "en", "Exit.", kEnglishBright},
    // Shop.
    {"shop", "en", "Welcome to the shop!", kShopBright},
    {"points", "en", "Points:", kShop},
    {"shop1", "en", "Press any key to see what is for sale.", kShop},
    {"shop2", "en", "Do you want to buy it? Press any key to choose.", kShop},
    {"shop3", "en", "Yes.", kShopBright},
    {"shop4", "en", "No.", kShopBright},
    {"by1", "en", "Thank you very much!", kShopBright},
    {"by2", "en", "Good choice. Enjoy it!", kShopBright},
    {"motteru", "en", "You already have that one.", kShop},
    {"zero", "en", "You have no points. Win some levels and come back.", kShop},
    {"sasiage", "en", "Thank you for shopping so much. Please take a free bonus sound as a gift!",
     kShopBright},
    {"shopout", "en", "Thank you. Come again!", kShopBright},
    {"no", "en", "Sorry, you do not have enough points for that.", kShop},
    // The shop's items, as the list focuses them.
    {"i1", "en", "Speed down.", kEnglish},
    {"i2", "en", "Second chance.", kEnglish},
    {"i3", "en", "Pointer.", kEnglish},
    {"i4", "en", "Mega pointer.", kEnglish},
    {"i5", "en", "Bonus sound.", kEnglish},
    {"i6", "en", "Secret.", kEnglish},
    {"i7", "en", "Mega speed down.", kEnglish},
    {"i8", "en", "U F O bonus stage.", kEnglish},
    // The items screen's rows, each followed by its count.
    {"ii1", "en", "Speed down:", kEnglish},
    {"ii2", "en", "Second chance:", kEnglish},
    {"ii3", "en", "Pointer:", kEnglish},
    {"ii4", "en", "Mega pointer:", kEnglish},
    {"ii5", "en", "Mega speed down:", kEnglish},
    {"ii6", "en", "Bonus sounds:", kEnglish},
    // The UFO bonus stage.
    {"ug1", "en", "Welcome to the U F O stage!", kEnglishBright},
    {"ug2", "en",
     "Steer the U F O with the left and right arrows, then press space to drop it. "
     "Luck decides how many bonus sounds you win.",
     kEnglish},
    {"ug3", "en", "You win one bonus sound!", kEnglishBright},
    {"ug4", "en", "No luck this time.", kEnglish},
    {"ug5", "en", "Jackpot! Two bonus sounds!", kEnglishBright},
    {"ug6", "en", "Here comes the U F O.", kEnglish},
    {"ug7", "en", "Go!", kEnglishBright},
    {"ug8", "en", "Press space to hear how to play, or enter to start.", kEnglish},
    // Scores: the game-over form, and the result of saving a score.
    {"score1", "en", "Game over. Type your name for the high score table.", kEnglish},
    {"score_hi", "en", "New high score! Position", kEnglishBright},
    {"score_lo", "en", "Not a high score this time.", kEnglish},
}};

Audio to_audio(std::vector<float> samples) {
  Audio out;
  out.channels = 1;
  out.samples = std::move(samples);
  return out;
}

// The call lasts exactly three beats of a throw, one syllable on each, so
// that the hand that follows it lands on the fourth beat.
std::optional<Audio> make_call(Speaker& speaker) {
  static constexpr std::array<std::string_view, 3> kSyllables = {"じゃん", "けん", "ぽん"};
  static constexpr std::array<int, 3> kPitch = {55, 55, 68};
  Audio out = Audio::silence(1, kCallBeats * kThrowBeatFrames);
  for (std::size_t i = 0; i < kSyllables.size(); ++i) {
    SpeechStyle style = kJapanese;
    style.pitch = kPitch[i];
    auto syllable = speaker.say("ja", kSyllables[i], style);
    if (syllable.empty()) return std::nullopt;
    // A syllable never runs into the next beat.
    syllable.resize(std::min<std::size_t>(syllable.size(), static_cast<std::size_t>(kThrowBeatFrames - 441)));
    Audio part = to_audio(std::move(syllable));
    fade_out(part, 441);
    out.add(part.samples, static_cast<std::int64_t>(i) * kThrowBeatFrames, 1.0f);
  }
  set_length(out, kCallBeats * kThrowBeatFrames);
  return out;
}

}  // namespace

std::span<const VoiceLine> voice_lines() { return kLines; }

std::optional<Audio> make_voice(Speaker& speaker, const VoiceLine& line) {
  std::optional<Audio> out;
  if (line.name == "janken") {
    out = make_call(speaker);
  } else {
    auto samples = speaker.say(line.language, line.text, line.style);
    if (samples.empty()) return std::nullopt;
    out = to_audio(std::move(samples));
    if (std::find(assets::kHandNames.begin(), assets::kHandNames.end(), line.name) !=
        assets::kHandNames.end()) {
      // Every hand lasts the same: the answer window is as long as the
      // hand clip.
      if (out->frames() > kHandFrames) {
        set_length(*out, kHandFrames);
        fade_out(*out, 882);
      }
      set_length(*out, kHandFrames);
    }
  }
  return out;
}

FileFormat format_for(std::string_view name) {
  for (const auto& loop : assets::kLoopedSounds) {
    if (loop.name == name) return FileFormat::Wav;
  }
  if (name == "janken") return FileFormat::Wav;
  for (auto hand : assets::kHandNames) {
    if (hand == name) return FileFormat::Wav;
  }
  return FileFormat::Vorbis;
}

}  // namespace zumbel::assetgen
