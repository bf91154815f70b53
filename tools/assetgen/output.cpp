/*
 * Encodes an Audio buffer to disk through libsndfile and decodes one back. write_sound goes in a
 * fixed order, folder, open, encoder settings, samples, close, and reports failure as text in
 * WriteResult. read_sound reduces its failures to an empty optional. Both rely on kRate: the
 * writer stamps it on the file and the reader turns other rates away.
 */
#include "tools/assetgen/output.h"

#include <sndfile.h>

#include <system_error>

namespace zumbel::assetgen {

WriteResult write_sound(const std::filesystem::path& folder, std::string_view name, const Audio& audio,
                        FileFormat format, double vorbis_quality) {
  const bool vorbis = format == FileFormat::Vorbis;
  // The name may hold a sub-folder: ui/move in Vorbis gives folder/ui/move.ogg, so the parent of
  // the full path is created, not just folder.
  std::filesystem::path path = folder / (std::string(name) + (vorbis ? ".ogg" : ".wav"));
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return {false, "cannot create " + path.parent_path().string() + ": " + ec.message()};

  SF_INFO info{};
  info.samplerate = static_cast<int>(kRate);
  info.channels = audio.channels;
  info.format = vorbis ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return {false, "cannot open " + path.string() + ": " + sf_strerror(nullptr)};
  if (vorbis) {
    // The quality must be set before the first write.
    double quality = vorbis_quality;
    sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof(quality));
  } else {
    // Clip rather than wrap if a sample ever reaches full scale.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  const sf_count_t frames = audio.frames();
  sf_count_t written = sf_writef_float(file, audio.samples.data(), frames);
  // The error text is fetched while the handle is still open. sf_close runs either way, and its
  // failure is reported only when the write gave no error.
  std::string error = written == frames ? std::string() : std::string(sf_strerror(file));
  if (sf_close(file) != 0 && error.empty()) error = "cannot close " + path.string();
  if (!error.empty()) return {false, path.string() + ": " + error};
  return {true, {}};
}

std::optional<Audio> read_sound(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return std::nullopt;
  Audio audio = Audio::silence(info.channels, info.frames);
  sf_count_t got = sf_readf_float(file, audio.samples.data(), info.frames);
  sf_close(file);
  if (got != info.frames || info.samplerate != static_cast<int>(kRate)) return std::nullopt;
  return audio;
}

}  // namespace zumbel::assetgen
