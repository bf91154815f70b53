/*
 * Writes a constant-valued mono WAV through libsndfile, making the parent folder first.
 */
#include "tests/support/test_sounds.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

namespace orvex::testkit {

void write_wav(const std::filesystem::path& path, double seconds, int rate) {
  std::filesystem::create_directories(path.parent_path());
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
  // A failed assertion returns from this function only; the calling test carries on.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // Rounded to the nearest frame: 0.5 seconds at 44100 gives 22050.
  std::vector<short> frames(static_cast<std::size_t>(std::lround(seconds * rate)), 100);
  sf_write_short(file, frames.data(), static_cast<sf_count_t>(frames.size()));
  sf_close(file);
}

}  // namespace orvex::testkit
