#pragma once
// PLACEHOLDER: the per-frame input record (to be written by the input work).
namespace orvex::input {
class InputState {
 public:
  void begin_frame() {}
  void end_frame() {}
};
}  // namespace orvex::input
