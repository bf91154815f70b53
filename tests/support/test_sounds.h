#pragma once
// Small sound files written by tests: a mono 16-bit WAV of a known length,
// every sample the same quiet value, so a test knows exactly how long each
// clip lasts.

#include <filesystem>

namespace orvex::testkit {

// Writes `seconds` of sound at `rate` to `path`, creating its folder; fails
// the current test when the file cannot be written.
void write_wav(const std::filesystem::path& path, double seconds, int rate);

}  // namespace orvex::testkit
