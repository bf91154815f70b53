// The recording reader on arbitrary text. An accepted recording must write
// out and read back unchanged, and playing it through an input state that
// records again must give the same frames.

#include <cstddef>
#include <cstdint>

#include "engine/input/recording.h"
#include "engine/input/input_state.h"
#include "fuzz/fuzz_support.h"

using orvex::input::Recording;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = orvex::input::parse_recording(orvex::fuzz::as_text(data, size));
  if (!parsed) {
    ORVEX_FUZZ_CHECK(!parsed.error().message.empty());
    ORVEX_FUZZ_CHECK(parsed.error().code == orvex::ErrorCode::InvalidData);
    return 0;
  }
  ORVEX_FUZZ_CHECK(parsed->fps > 0);
  ORVEX_FUZZ_CHECK(parsed->path.empty());

  const auto reread = orvex::input::parse_recording(orvex::input::serialize_recording(*parsed));
  ORVEX_FUZZ_CHECK(reread.has_value());
  ORVEX_FUZZ_CHECK(reread->seed == parsed->seed && reread->fps == parsed->fps);
  ORVEX_FUZZ_CHECK(reread->frames == parsed->frames);

  orvex::input::RecordingPlayer player(*parsed);
  orvex::input::InputState input;
  input.set_capture(true);
  Recording again;
  while (!player.done()) {
    // The frame order of the app: events, recording, then the frame step.
    const auto dt = player.feed_next(input);
    ORVEX_FUZZ_CHECK(dt.has_value());
    orvex::input::record_frame(again, *dt, input);
    input.begin_frame();
    input.end_frame();
  }
  ORVEX_FUZZ_CHECK(!player.feed_next(input).has_value());
  ORVEX_FUZZ_CHECK(again.frames == parsed->frames);
  return 0;
}
