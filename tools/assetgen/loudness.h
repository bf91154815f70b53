// Loudness of generated sounds (EBU R128 integrated loudness through
// libebur128) and the per-kind levels every sound is brought to.
#pragma once

#include <cstdint>
#include <string_view>

#include "tools/assetgen/synth.h"

namespace zumbel::assetgen {

enum class SoundKind { Music, Voice, Effect, Interface };

SoundKind kind_of(std::string_view name);
std::string_view kind_name(SoundKind kind);

// The integrated loudness every sound of a kind is brought to, in LUFS.
double target_loudness(SoundKind kind);

// A sound's own step from its kind's level, in LU.
double level_offset(std::string_view name);

// Integrated loudness in LUFS; a clip shorter than one 400 ms measuring
// block is measured as if followed by silence up to 400 ms.
double integrated_loudness(const Audio& audio);
// The largest absolute sample, in dBFS.
double peak_dbfs(const Audio& audio);

// Brings a sound to `target` LUFS with no sample above `ceiling`: where the
// gain would push a peak over it, a look-ahead limiter pulls that stretch
// down and the rest is raised again until the loudness is on target. A
// looping sound gives the frame its loop starts at (-1 for none).
void normalise_loudness(Audio& audio, double target, float ceiling, std::int64_t loop_start = -1);

}  // namespace zumbel::assetgen
