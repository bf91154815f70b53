// The HRIR file reader on arbitrary bytes. A file it accepts must make a
// renderer whose output for a full-scale block is finite, from any
// direction; one it refuses must say why.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/audio/spatial/binaural.h"
#include "engine/audio/spatial/hrir_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvex::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::audio;
  auto set = spatial::decode_hrir(std::span<const std::uint8_t>(data, size));
  if (!set) {
    ORVEX_FUZZ_CHECK(!set.error().message.empty());
    ORVEX_FUZZ_CHECK(set.error().code == orvex::ErrorCode::InvalidData ||
                     set.error().code == orvex::ErrorCode::UnsupportedFormat);
    return 0;
  }
  ORVEX_FUZZ_CHECK(set->filters.size() == 2 * set->taps * set->directions());
  const std::uint32_t rate = set->rate;
  auto hrtf = spatial::Hrtf::from_set(std::move(*set), rate);
  ORVEX_FUZZ_CHECK(hrtf.has_value());
  spatial::BinauralEffect effect(**hrtf);
  std::vector<float> in(BLOCK_FRAMES, 1.0f), left(BLOCK_FRAMES), right(BLOCK_FRAMES);
  for (const Vec3 dir : {Vec3{0, 0, -1}, Vec3{1, 0.5f, 0}, Vec3{-0.3f, -1, 0.2f}, Vec3{0, 1, 0}}) {
    effect.apply(in.data(), dir, 1.0f, left.data(), right.data());
    for (std::size_t n = 0; n < BLOCK_FRAMES; ++n)
      ORVEX_FUZZ_CHECK(std::isfinite(left[n]) && std::isfinite(right[n]));
  }
  return 0;
}
