// decode_file on arbitrary bytes, written to a file first since the decoder
// reads by path. A decoded sound must hold whole frames of a plausible layout.

#include <cstddef>
#include <cstdint>

#include "engine/audio/decode.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static orvex::fuzz::ScratchFile scratch("sound.wav");
  const auto& path = scratch.write(orvex::fuzz::as_text(data, size));
  const auto sound = orvex::audio::decode_file(path);
  if (!sound) {
    // Errors name the file they are about; what the bytes hold is never
    // taken for a failure of the engine itself.
    ORVEX_FUZZ_CHECK(sound.error().message.starts_with(path.string() + ": "));
    ORVEX_FUZZ_CHECK(sound.error().code != orvex::ErrorCode::Internal);
    return 0;
  }
  ORVEX_FUZZ_CHECK(sound->channels >= 1);
  ORVEX_FUZZ_CHECK(sound->sample_rate >= 1);
  ORVEX_FUZZ_CHECK(sound->samples.size() % sound->channels == 0);
  return 0;
}
