// The yardstick for the boot preload: one thread of plain libsndfile
// decoding the given files, one after another, each into its own new float
// buffer that is kept to the end (as the game keeps its sounds). Prints the
// wall time as decode_ms=<value>.

#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::vector<float>> kept;
  kept.reserve(static_cast<std::size_t>(argc));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i < argc; ++i) {
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[i], SFM_READ, &info);
    if (!file) {
      std::fprintf(stderr, "%s: %s\n", argv[i], sf_strerror(nullptr));
      return 1;
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames) *
                               static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file, samples.data(), info.frames);
    samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
    sf_close(file);
    kept.push_back(std::move(samples));
  }
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("decode_ms=%.1f\n", ms);
  return 0;
}
