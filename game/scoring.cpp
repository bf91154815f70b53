/*
 * Computes throw scores, level speeds and bonus ids from plain values, and queues the closing
 * sounds of a lost game for the caller to advance.
 */
#include "game/scoring.h"

#include <algorithm>

#include "engine/core/random.h"

namespace zumbel {

std::int64_t throw_gain(bool pointer_on, std::uint32_t mega_pointer_levels) {
  const std::int64_t p = pointer_on ? 1 : 0;
  return mega_pointer_levels > 0 ? 3 + 3 * p : 1 + p;
}

std::int32_t speed_of_level(std::uint32_t level) {
  // Level 0 counts as 1, which keeps the unsigned subtraction from wrapping. Level 3 gives 44100 +
  // 2000 = 46100.
  const std::int64_t extra =
      static_cast<std::int64_t>(SPEED_PER_LEVEL) * (std::max<std::uint32_t>(level, 1) - 1);
  return static_cast<std::int32_t>(std::min<std::int64_t>(44100 + extra, INT32_MAX));
}

std::uint32_t bonus_id_from_draw(std::int64_t drawn) {
  // Since 0 and 75 both give 75, that id has two chances in 701 and the others one.
  if (drawn <= 0) return BONUS_ID_FOR_ZERO;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(drawn, MAX_BONUS_ID));
}

std::uint32_t draw_bonus_id() { return bonus_id_from_draw(orvex::random::uniform_int(0, MAX_BONUS_ID)); }

std::string bonus_sound(std::uint32_t id) { return "b" + std::to_string(id); }

bool collect_bonus(std::vector<std::uint32_t>& collection, std::uint32_t id) {
  if (std::find(collection.begin(), collection.end(), id) != collection.end()) return false;
  collection.push_back(id);
  return true;
}

ClipSequence lost_sequence(std::int64_t score) {
  ClipSequence sequence;
  // start leaves the cursor in place, so the pause runs from the beginning of the first clip, not
  // its end.
  sequence.start(std::string(LOST_SOUND)).pause(FINAL_PAUSE).play(std::string(FINAL_SOUND)).number(score);
  return sequence;
}

}  // namespace zumbel
