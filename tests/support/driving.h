#pragma once
// The frame driving of the rigs built on the headless harness. A rig derives
// from Driving<Rig> and gives app() and tick(): one frame step, after which
// it records what it watches (the voices started, the screens on top).

#include <initializer_list>

#include "engine/app/app.h"
#include "engine/input/keys.h"

namespace orvex::testkit {

template <typename Rig>
class Driving {
 public:
  // `until_frames`: how long until() waits when not told.
  explicit Driving(int until_frames) : until_frames_(until_frames) {}

  // Key down for one frame, then up and one more frame.
  void press(input::Key key) { press_together({key}); }
  // Keys that go down in the same frame.
  void press_together(std::initializer_list<input::Key> keys) {
    for (input::Key k : keys) rig().app().key_down(k, false);
    rig().tick();
    for (input::Key k : keys) rig().app().key_up(k);
    rig().tick();
  }

  // Frame steps of 1/60 s until `seconds` have passed or the program quits.
  void run_for(double seconds) {
    for (double t = 0.0; t + 1e-9 < seconds && !rig().app().quit_requested(); t += 1.0 / 60.0) rig().tick();
  }

  // Frame steps until pred holds, at most `frames` of them, and none once
  // the program quits; pred is asked once more at the end.
  template <typename Pred>
  bool until(Pred pred, int frames) {
    for (int i = 0; i < frames && !rig().app().quit_requested(); ++i) {
      if (pred()) return true;
      rig().tick();
    }
    return pred();
  }
  template <typename Pred>
  bool until(Pred pred) {
    return until(pred, until_frames_);
  }

 private:
  Rig& rig() { return static_cast<Rig&>(*this); }

  int until_frames_;
};

}  // namespace orvex::testkit
