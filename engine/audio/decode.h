#pragma once
// Turns one sound file into a Sound: every frame as interleaved floats with
// the file's own channel count and rate. No streaming, resampling or channel
// mixing happens here; the mixer does that while playing.
//
// Any thread may call these; decoding keeps no state between calls.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/audio/sound.h"
#include "engine/core/error.h"

namespace orvex::audio {

// Channel count and rate used when a file declares none.
inline constexpr std::uint64_t DEFAULT_CHANNELS = 1;
inline constexpr std::uint32_t DEFAULT_SAMPLE_RATE = 44100;

// Size of the read buffer the file is opened with.
inline constexpr std::size_t DECODE_BUFFER_BYTES = 64 * 1024;

// The container hint taken from a file name: the text after its last ".",
// when the name has a "." that is not its first character. "hit.WAV" gives
// "WAV"; ".wav", "noext" and "dir.d/noext" give nothing.
std::optional<std::string> extension_hint(const std::filesystem::path& path);

// Decodes the whole file (WAV with PCM or MS/IMA ADPCM, Ogg Vorbis, FLAC, MPEG
// layers 1-3). Error messages read "<path>: <reason>"; the code is Io when
// the file cannot be opened or read, UnsupportedFormat for a codec the reader
// has none for, InvalidData for anything else that is not a sound. A file
// that ends early yields the complete frames decoded before the end.
std::expected<Sound, Error> decode_file(const std::filesystem::path& path);

}  // namespace orvex::audio
