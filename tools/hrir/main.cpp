// hrirgen: writes the binaural renderer's HRIR files from a SOFA set.
//
//   hrirgen <set.sofa> <output folder>
//
// One file per output rate the renderer runs at (default-44100.hrir and
// default-48000.hrir), each written beside and then renamed over the old
// one, so that a build stopped half-way leaves no half file.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "engine/audio/spatial/hrir_file.h"
#include "tools/hrir/convert.h"

namespace {

constexpr double kToleranceDb = 1.0;

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(partial, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hrirgen <set.sofa> <output folder>\n");
    return 2;
  }
  const std::string sofa = argv[1];
  const std::filesystem::path folder = argv[2];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (const std::uint32_t rate : {44100u, 48000u}) {
    auto grid = orvex::tools::hrir::read_sofa_grid(sofa, rate);
    if (!grid) {
      std::fprintf(stderr, "hrirgen: %s\n", grid.error().c_str());
      return 1;
    }
    orvex::tools::hrir::ConversionReport report;
    auto set = orvex::tools::hrir::make_hrir_set(*grid, {.tolerance_db = kToleranceDb}, &report);
    if (!set) {
      std::fprintf(stderr, "hrirgen: %s\n", set.error().c_str());
      return 1;
    }
    const auto path = orvex::audio::spatial::hrir_file_for(folder, rate);
    const auto bytes = orvex::audio::spatial::encode_hrir(*set);
    if (!write_file(path, bytes)) {
      std::fprintf(stderr, "hrirgen: cannot write %s\n", path.string().c_str());
      return 1;
    }
    std::printf(
        "hrirgen: %s: %u Hz, %zu directions, %u of %zu taps; %zu of %zu filters within %.1f dB, worst %.2f "
        "dB; "
        "%zu bytes\n",
        path.string().c_str(), rate, set->directions(), report.taps, grid->length, report.within,
        report.filters, kToleranceDb, report.worst_db, bytes.size());
  }
  return 0;
}
