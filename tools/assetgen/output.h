// Writing generated sounds to disk through libsndfile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tools/assetgen/synth.h"

namespace zumbel::assetgen {

enum class FileFormat { Vorbis, Wav };

// No generated sample goes above this; the Vorbis encoder can raise peaks
// of sharp waveforms by a decibel or more, and the game wants 3 dB of
// headroom.
inline constexpr float kPeakCeiling = 0.56f;  // about -5 dBFS

struct WriteResult {
  bool ok = false;
  std::string error;
};

// Writes `audio` as folder/name.ogg or folder/name.wav (sub-folders of the
// name are created). The buffer is written as it is: normalise it first.
WriteResult write_sound(const std::filesystem::path& folder, std::string_view name, const Audio& audio,
                        FileFormat format, double vorbis_quality);

// Reads a sound file back (any format libsndfile decodes); nothing when it
// cannot be read or is not at 44100 Hz.
std::optional<Audio> read_sound(const std::filesystem::path& path);

}  // namespace zumbel::assetgen
