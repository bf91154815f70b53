#pragma once
// Gamepads in the W3C standard layout, and the merge of every connected pad
// into one state. The service that finds and reads pads is platform code
// (SDL's game-controller layer in the program, a fake in tests).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvex::input {

// Button slots of the standard layout; slots 17 to 23 stay empty.
enum class PadButton : std::uint8_t {
  South = 0,
  East = 1,
  West = 2,
  North = 3,
  LeftShoulder = 4,
  RightShoulder = 5,
  LeftTrigger = 6,
  RightTrigger = 7,
  Select = 8,
  Start = 9,
  LeftStick = 10,
  RightStick = 11,
  PadUp = 12,
  PadDown = 13,
  PadLeft = 14,
  PadRight = 15,
  Guide = 16,
};

inline constexpr std::size_t kPadButtonSlots = 24;  // merged state
inline constexpr std::size_t kPadReadButtons = 17;  // slots a pad reports
inline constexpr std::size_t kPadSticks = 4;        // 0 left X, 1 left Y, 2 right X, 3 right Y
inline constexpr float PAD_DEAD_ZONE = 0.1875f;

// One pad as the service reads it. Axes are raw values in -1..1 in the
// standard layout's directions: X right positive, Y down positive.
struct PadReading {
  std::array<bool, kPadReadButtons> down{};
  std::array<float, kPadReadButtons> value{};     // analog value 0..1
  std::array<bool, kPadReadButtons> has_value{};  // false: value follows the down flag
  std::array<float, kPadSticks> axes{};
};

// The merge of every connected pad.
struct MergedGamepad {
  std::array<bool, kPadButtonSlots> down{};
  std::array<float, kPadButtonSlots> value{};
  std::array<float, kPadSticks> sticks{};
};

// Finds and reads the connected pads. Main thread only.
class GamepadService {
 public:
  virtual ~GamepadService() = default;
  // Processes pending pad events (connections, filtered axis changes) and
  // replaces `pads` with the current reading of every connected pad.
  virtual void read_pads(std::vector<PadReading>& pads) = 0;
};

// Dead zone with rescaling: |v| <= 0.1875 gives 0, the rest maps onto 0..1.
float apply_dead_zone(float v);

// Buttons ORed, analog values summed and capped at 1, sticks (after the dead
// zone) summed and clamped to -1..1.
MergedGamepad merge_pads(const std::vector<PadReading>& pads);

}  // namespace orvex::input
