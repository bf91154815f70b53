#pragma once
// The lane kernel: steady sample voices rendered eight at a time, one voice
// per vector lane, with the same arithmetic as the one-sample-at-a-time
// path (the render equivalence test compares them). Render thread only.

#include <cstddef>

#include "engine/audio/audio.h"

namespace orvex::audio::mixer {

// Voices rendered side by side, one per vector lane.
inline constexpr std::size_t kLaneWidth = 8;
// The lane renderer's working memory: two channels of output and the
// fractions, for every lane and frame.
inline constexpr std::size_t kLaneWorkFloats = 3 * BLOCK_FRAMES * kLaneWidth;

// The fewest voices of a group for which one lane pass is faster than
// rendering them the plain way (bench/mixer_bench: a pass costs about as
// much as two mono or three two-channel voices rendered plainly).
inline constexpr std::size_t kMinLaneGroupMono = 2;
inline constexpr std::size_t kMinLaneGroupStereo = 3;

// Adds a mono block to both channels of a stereo mix.
void add_to_both(const float* mono, float* mix);

}  // namespace orvex::audio::mixer
