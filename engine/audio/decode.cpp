#include "engine/audio/decode.h"

#include <sndfile.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "engine/platform/files.h"

namespace orvex::audio {
namespace {

// libsndfile keeps the error of a failed open in a process-wide variable, so
// opens are serialised to read back the text that belongs to this file. Reads
// on separate handles share nothing and run unlocked.
std::mutex g_open_mutex;

// Frames read per call when the length of the stream is not known up front.
constexpr sf_count_t kChunkFrames = 4096;

// A decoded file may not exceed this many samples (about 2 GiB of floats); a
// larger declared length is a damaged header, not a sound.
constexpr std::uint64_t kMaxSamples = std::uint64_t{1} << 29;

// Frames allocated for a declared length before any is decoded. A damaged
// header of a tiny file may still declare a plausible length of gigabytes,
// so longer sounds grow by doubling as their frames arrive.
constexpr std::uint64_t kFirstAllocationFrames = std::uint64_t{1} << 20;

struct File {
  std::FILE* handle = nullptr;
  sf_count_t length = 0;
  // The first short read once sample reading began. The reader asks for whole
  // ADPCM blocks, so this is the block size and what a cut-off last block holds.
  bool watch_short_reads = false;
  sf_count_t short_read_wanted = 0;
  sf_count_t short_read_got = 0;
  ~File() {
    if (handle != nullptr) std::fclose(handle);
  }
};

sf_count_t vio_length(void* user) { return static_cast<File*>(user)->length; }

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<File*>(user);
  if (platform::seek_file(file->handle, offset, whence) != 0) return -1;
  return static_cast<sf_count_t>(platform::tell_file(file->handle));
}

sf_count_t vio_read(void* ptr, sf_count_t count, void* user) {
  if (count <= 0) return 0;
  auto* file = static_cast<File*>(user);
  const auto got = static_cast<sf_count_t>(std::fread(ptr, 1, static_cast<std::size_t>(count), file->handle));
  if (file->watch_short_reads && got < count && file->short_read_wanted == 0) {
    file->short_read_wanted = count;
    file->short_read_got = got;
  }
  return got;
}

sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t vio_tell(void* user) {
  return static_cast<sf_count_t>(platform::tell_file(static_cast<File*>(user)->handle));
}

struct SndfileCloser {
  void operator()(SNDFILE* sf) const { sf_close(sf); }
};

std::unexpected<Error> failure(ErrorCode code, const std::filesystem::path& path, std::string_view reason) {
  return fail(code, fmt::format("{}: {}", path.string(), reason));
}

// The code for an error the reader reports: its own system error is a failed
// read, anything else is content that is not a sound.
ErrorCode reader_error_code(int code) {
  return code == SF_ERR_SYSTEM ? ErrorCode::Io : ErrorCode::InvalidData;
}

// Maps a failed open to the error given to the caller. A container that
// names a codec the reader has no decoder for is an unsupported codec; the
// WAV reader reports those as a malformed format chunk and says why only in
// its parse log, which is read here (the caller holds the open lock). A
// format chunk cut short names no codec either (its missing bytes read as
// zeros), but the log then shows the short read: that file is damaged.
std::unexpected<Error> open_failure(const std::filesystem::path& path, int code, const char* text) {
  std::string_view message = text != nullptr ? text : "unknown error";
  if (code == SF_ERR_UNSUPPORTED_ENCODING || message.find("unimplemented format") != std::string_view::npos) {
    return failure(ErrorCode::UnsupportedFormat, path, "unsupported codec");
  }
  char parse_log[4096] = {};
  sf_command(nullptr, SFC_GET_LOG_INFO, parse_log, sizeof parse_log);
  const std::string_view log_text(parse_log);
  const bool header_cut = log_text.find("short count") != std::string_view::npos;
  if (!header_cut && log_text.find("No 'fmt ' chunk dumper") != std::string_view::npos)
    return failure(ErrorCode::UnsupportedFormat, path, "unsupported codec");
  return failure(reader_error_code(code), path, message);
}

// How many of the decoded frames have data behind them when an IMA ADPCM file
// ends inside its last block. libsndfile decodes a short IMA block in full,
// filling the missing part from stale buffer contents, so the frames past the
// bytes present are noise. A block starts with a 4-byte header per channel
// (one frame) followed by 4-bit codes: byte by byte in mono, in groups of 4
// bytes per channel (8 frames a group) otherwise. A last block that is short
// but whole (its frames limited by the header's frame count) keeps every frame.
// (A short MS ADPCM block is dropped whole by the reader itself.)
std::size_t frames_with_data(std::size_t decoded_frames, const File& file, std::size_t channels) {
  if (file.short_read_wanted <= 0 || decoded_frames == 0) return decoded_frames;
  const auto block_bytes = static_cast<std::size_t>(file.short_read_wanted);
  const auto present = static_cast<std::size_t>(file.short_read_got);
  const std::size_t header = 4 * channels;
  if (block_bytes <= header) return decoded_frames;
  const std::size_t frames_per_block = 2 * (block_bytes - header) / channels + 1;
  std::size_t backed = 0;
  if (present >= header) {
    backed = channels == 1 ? 1 + 2 * (present - header) : 1 + (present - header) / header * 8;
  }
  const std::size_t last_block_start = (decoded_frames - 1) / frames_per_block * frames_per_block;
  return std::min(decoded_frames, last_block_start + backed);
}

}  // namespace

std::optional<std::string> extension_hint(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::expected<Sound, Error> decode_file(const std::filesystem::path& path) {
  File file;
  file.handle = platform::open_file(path, "rb");
  if (file.handle == nullptr) return failure(ErrorCode::Io, path, std::strerror(errno));
  const auto status = platform::open_file_status(file.handle);
  if (!status) return failure(ErrorCode::Io, path, std::strerror(errno));
  if (status->is_directory) return failure(ErrorCode::Io, path, std::strerror(EISDIR));
  file.length = static_cast<sf_count_t>(status->size);
  std::setvbuf(file.handle, nullptr, _IOFBF, DECODE_BUFFER_BYTES);

  // libsndfile recognises every container read here (RIFF/WAVE, Ogg, FLAC and
  // MPEG frame sync) by its content; it takes a file-name hint only for
  // headerless raw formats, which are not sound files of ours, so the hint is
  // not passed on.
  SF_VIRTUAL_IO io{vio_length, vio_seek, vio_read, vio_write, vio_tell};
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> sf;
  {
    std::lock_guard lock(g_open_mutex);
    sf.reset(sf_open_virtual(&io, SFM_READ, &info, &file));
    if (!sf) return open_failure(path, sf_error(nullptr), sf_strerror(nullptr));
  }

  Sound sound;
  sound.channels = info.channels > 0 ? static_cast<std::uint64_t>(info.channels) : DEFAULT_CHANNELS;
  sound.sample_rate = info.samplerate > 0 ? static_cast<std::uint32_t>(info.samplerate) : DEFAULT_SAMPLE_RATE;
  // A track that declares no channels has no frames to read; it becomes an
  // empty sound rather than a guess at its layout.
  if (info.channels <= 0) return sound;
  const auto channels = static_cast<std::size_t>(info.channels);

  // Samples are normalised so that integer formats map onto [-1, 1) by their
  // full scale (x / 2^(bits-1), unsigned formats centred first).
  sf_command(sf.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

  // The declared length when it is plausible (the reader never delivers
  // more than it declared), allocated as frames arrive; growth in chunks
  // when the length is unknown.
  std::vector<float>& samples = sound.samples;
  std::size_t filled = 0;
  const bool known_length =
      info.frames > 0 && static_cast<std::uint64_t>(info.frames) * channels <= kMaxSamples;
  const auto declared_frames = static_cast<std::size_t>(known_length ? info.frames : 0);
  if (known_length) samples.resize(std::min<std::size_t>(declared_frames, kFirstAllocationFrames) * channels);
  file.watch_short_reads = true;
  for (;;) {
    if (samples.size() == filled) {
      if (known_length) {
        const std::size_t filled_frames = filled / channels;
        if (filled_frames >= declared_frames) break;
        samples.resize(std::min(declared_frames, 2 * filled_frames) * channels);
      } else {
        if (filled + static_cast<std::size_t>(kChunkFrames) * channels > kMaxSamples) break;
        samples.resize(filled + static_cast<std::size_t>(kChunkFrames) * channels);
      }
    }
    const auto room = static_cast<sf_count_t>((samples.size() - filled) / channels);
    const sf_count_t got = sf_readf_float(sf.get(), samples.data() + filled, room);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got) * channels;
  }
  std::size_t frames = filled / channels;
  if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_IMA_ADPCM)
    frames = frames_with_data(frames, file, channels);
  samples.resize(frames * channels);
  samples.shrink_to_fit();
  // A damaged float file may hold values that are not numbers or infinite
  // (or doubles too large for a float); played, they would poison every
  // filter and the master compressor they reach. They become silence.
  for (float& x : samples)
    if (!(std::fabs(x) <= std::numeric_limits<float>::max())) x = 0.0f;

  // The reader stops at the end of the stream, including a stream that ends
  // early, and skips what it cannot decode. An error it still reports after
  // that is a failed read.
  if (const int code = sf_error(sf.get()); code != SF_ERR_NO_ERROR) {
    return failure(reader_error_code(code), path, sf_strerror(sf.get()));
  }
  return sound;
}

}  // namespace orvex::audio
