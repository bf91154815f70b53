/*
 * Folds the readings of all pads into one state: each pad adds to running totals, and
 * apply_dead_zone filters each stick axis before it is summed.
 */
#include "engine/input/gamepad.h"

#include <algorithm>
#include <cmath>

namespace orvex::input {

float apply_dead_zone(float v) {
  const float magnitude = std::fabs(v);
  if (!(magnitude > PAD_DEAD_ZONE)) return 0.0f;  // also catches NaN
  // Rescaling lets the output start at 0 at the edge of the dead zone instead of jumping: 0.59375
  // gives 0.40625 / 0.8125 = 0.5.
  const float scaled = (magnitude - PAD_DEAD_ZONE) / (1.0f - PAD_DEAD_ZONE);
  return std::clamp(std::copysign(scaled, v), -1.0f, 1.0f);
}

MergedGamepad merge_pads(const std::vector<PadReading>& pads) {
  MergedGamepad merged;
  for (const PadReading& pad : pads) {
    for (std::size_t slot = 0; slot < kPadReadButtons; ++slot) {
      merged.down[slot] = merged.down[slot] || pad.down[slot];
      float value = pad.has_value[slot] ? pad.value[slot] : (pad.down[slot] ? 1.0f : 0.0f);
      // NaN would pass through clamp, and std::min would then turn it into 1, a full press.
      if (!std::isfinite(value)) value = 0.0f;
      merged.value[slot] = std::min(1.0f, merged.value[slot] + std::clamp(value, 0.0f, 1.0f));
    }
    for (std::size_t axis = 0; axis < kPadSticks; ++axis) {
      merged.sticks[axis] += apply_dead_zone(pad.axes[axis]);
    }
  }
  for (float& stick : merged.sticks) stick = std::clamp(stick, -1.0f, 1.0f);
  return merged;
}

}  // namespace orvex::input
