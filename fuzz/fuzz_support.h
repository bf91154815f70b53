#pragma once
// Helpers shared by the fuzz targets: quiet logging, the input as text, a
// save document turned into storage, and a scratch file for readers that
// only take a path.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "engine/core/log.h"
#include "engine/storage/storage.h"

namespace orvex::fuzz {

// Logging every rejected input would cost more time than the reading itself.
inline void quiet_logs() { log::init("off", "never"); }

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Stops the run with a message when a property of the code under test fails;
// libFuzzer then keeps the input as a crash.
#define ORVEX_FUZZ_CHECK(condition)                                                             \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                             \
    }                                                                                           \
  } while (0)

// The storage a save file with these bytes would give, built without a file.
inline storage::Storage storage_from_bytes(std::string_view bytes) {
  storage::Storage storage;
  const storage::Json document = storage::parse_document(bytes);
  for (const auto& [key, value] : document.items()) storage.set(key, value);
  return storage;
}

// A file in the temporary folder, private to this process, rewritten for
// each input and removed at exit.
class ScratchFile {
 public:
  explicit ScratchFile(std::string_view name)
      : path_(std::filesystem::temp_directory_path() /
              ("orvex-fuzz-" + std::to_string(::getpid()) + "-" + std::string(name))) {}
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::filesystem::path& write(std::string_view bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path_;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace orvex::fuzz
