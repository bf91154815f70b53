#pragma once
// A mono 8-bit PCM WAV file written byte by byte (no sound library), every
// sample `value`, so a test knows each file's exact length and content.
// Header-only: test programs that do not link the test kit use it too.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace orvex::testkit {

inline void write_pcm8_wav(const std::filesystem::path& path, std::uint32_t frames, std::uint32_t rate,
                           std::uint8_t value = 128) {
  std::filesystem::create_directories(path.parent_path());
  std::vector<std::uint8_t> out;
  auto put = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put(36 + frames, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(rate, 4);
  put(rate, 4);  // bytes per second
  put(1, 2);     // block align
  put(8, 2);     // bits
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(frames, 4);
  out.insert(out.end(), frames, value);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

}  // namespace orvex::testkit
