#pragma once
// The rules that sit on top of a single throw: what a won throw scores, how
// levels speed up, when a bonus sound is due and which one, and the closing
// sounds of a lost game. The round screen applies them; they are kept here as
// plain functions so that every rule can be checked on its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/numbers.h"

namespace zumbel {

// Throws per level: the sixth start of a throw clears the level instead.
inline constexpr std::uint32_t THROWS_PER_LEVEL = 5;
// Added to the speed at every level clear.
inline constexpr std::int32_t SPEED_PER_LEVEL = 1000;
// Points won by a level clear.
inline constexpr std::int32_t POINTS_PER_CLEAR = 1;
// A bonus sound plays after this many level clears.
inline constexpr std::uint32_t CLEARS_PER_BONUS = 3;
// Bonus ids are drawn from 0 to this; 0 becomes BONUS_ID_FOR_ZERO.
inline constexpr std::uint32_t MAX_BONUS_ID = 700;
inline constexpr std::uint32_t BONUS_ID_FOR_ZERO = 75;
// The silence between "looz" and "final" at the end of a game.
inline constexpr float FINAL_PAUSE = 3.0f;

// Sounds of the scoring rules.
inline constexpr std::string_view GCP_SOUND = "aa2";
inline constexpr std::string_view POINTER_SOUND = "aa3";
inline constexpr std::string_view MEGA_POINTER_SOUND = "aa4";
inline constexpr std::string_view LOST_SOUND = "looz";
inline constexpr std::string_view FINAL_SOUND = "final";

// The score of a won throw: 1, 2 with the pointer, 3 with the mega-pointer,
// 6 with both.
std::int64_t throw_gain(bool pointer_on, std::uint32_t mega_pointer_levels);

// The speed level `level` (1-based) is played at when no item changed it.
std::int32_t speed_of_level(std::uint32_t level);

// Maps a number drawn uniformly from 0 to MAX_BONUS_ID onto a bonus id.
std::uint32_t bonus_id_from_draw(std::int64_t drawn);
// Draws a bonus id from the program's random generator.
std::uint32_t draw_bonus_id();
// The sound of a bonus id: "b" followed by the id ("b75").
std::string bonus_sound(std::uint32_t id);

// Appends the id to the collection unless it is there already; true when it
// was new.
bool collect_bonus(std::vector<std::uint32_t>& collection, std::uint32_t id);

// The closing sounds of a lost game: "looz" without waiting, the pause,
// "final" to its end, then the score in number clips.
ClipSequence lost_sequence(std::int64_t score);

}  // namespace zumbel
