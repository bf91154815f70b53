#pragma once
// A decoded sound: every frame as interleaved 32-bit floats with the file's
// own channel count and rate. Immutable once built; shared by the library and
// every voice that plays it, freed when the last holder lets go.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvex::audio {

struct Sound {
  std::vector<float> samples;  // interleaved; length = frames * channels
  std::uint64_t channels = 0;
  std::uint32_t sample_rate = 0;

  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
  double duration_seconds() const {
    return sample_rate == 0 ? 0.0 : static_cast<double>(frames()) / sample_rate;
  }
};

using SoundPtr = std::shared_ptr<const Sound>;

}  // namespace orvex::audio
