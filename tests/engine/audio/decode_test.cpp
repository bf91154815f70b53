// Decoding of small files that each test writes itself: PCM words of every
// width with exact values, ADPCM, the compressed formats, truncated and broken
// files, and the error texts.

#include "engine/audio/decode.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace orvex::audio {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A canonical RIFF/WAVE file. `declared_data` overrides the length the data
// chunk claims, so a test can describe more data than the file holds.
std::vector<std::uint8_t> wav_bytes(std::uint16_t format_tag, std::uint16_t channels, std::uint32_t rate,
                                    std::uint16_t bits, const std::vector<std::uint8_t>& data,
                                    std::int64_t declared_data = -1) {
  const std::uint32_t data_size =
      declared_data < 0 ? static_cast<std::uint32_t>(data.size()) : static_cast<std::uint32_t>(declared_data);
  const std::uint16_t block_align = static_cast<std::uint16_t>(channels * bits / 8);
  std::vector<std::uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put_le(out, 36 + data_size, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(out, 16, 4);
  put_le(out, format_tag, 2);
  put_le(out, channels, 2);
  put_le(out, rate, 4);
  put_le(out, static_cast<std::uint64_t>(rate) * block_align, 4);
  put_le(out, block_align, 2);
  put_le(out, bits, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, data_size, 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Interleaved test signal: a different sine per channel at a quarter of full
// scale, leaving headroom for lossy codecs.
std::vector<float> sine(std::size_t frames, int channels, int rate) {
  std::vector<float> out;
  for (std::size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const double hz = 440.0 * (c + 1);
      out.push_back(
          static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(f) / rate)));
    }
  }
  return out;
}

// Writes samples with libsndfile; false when this build cannot write `format`.
bool write_with_sndfile(const fs::path& path, int format, int channels, int rate,
                        const std::vector<float>& samples) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  info.format = format;
  if (!sf_format_check(&info)) return false;
  SNDFILE* sf = sf_open(path.string().c_str(), SFM_WRITE, &info);
  if (sf == nullptr) return false;
  if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) {
    double quality = 0.6;
    sf_command(sf, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  }
  const sf_count_t frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
  const bool ok = sf_writef_float(sf, samples.data(), frames) == frames;
  sf_close(sf);
  return ok;
}

// Sines under seeded noise: enough data for a lossy stream
// to span many pages or frames, so that a cut leaves whole ones behind.
std::vector<float> rich_signal(std::size_t frames) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
  std::vector<float> out;
  for (std::size_t f = 0; f < frames; ++f) {
    out.push_back(0.2f * std::sin(0.05f * static_cast<float>(f)) + noise(rng));
    out.push_back(0.2f * std::sin(0.03f * static_cast<float>(f)) + noise(rng));
  }
  return out;
}

double rms_difference(const std::vector<float>& a, const std::vector<float>& b, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += (a[i] - b[i]) * static_cast<double>(a[i] - b[i]);
  return std::sqrt(sum / static_cast<double>(count));
}

TEST(ExtensionHint, TakesTheTextAfterTheLastDotUnlessTheNameStartsWithIt) {
  struct Case {
    const char* path;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"hit.WAV", "WAV"},
      {"sounds/ui/move.ogg", "ogg"},
      {"a.b.flac", "flac"},
      {".wav", std::nullopt},
      {"sounds/.ogg", std::nullopt},
      {"noext", std::nullopt},
      {"dir.d/noext", std::nullopt},
      {"trailing.", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_hint(c.path), c.hint) << c.path;
}

// Each PCM word width gives exactly the value of the conversion table.
TEST(DecodeFile, PcmWordsConvertByTheirFullScale) {
  struct Case {
    const char* label;
    std::uint16_t tag;
    std::uint16_t bits;
    std::vector<std::uint8_t> data;
    std::vector<float> expected;
  };
  auto bytes_of = [](auto value) {
    std::vector<std::uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
  };
  auto concat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  constexpr double k31 = 1.0 / 2147483648.0;
  const Case cases[] = {
      {"u8", 1, 8, {128, 255, 0, 64}, {0.0f, 0.9921875f, -1.0f, -0.5f}},
      {"s16",
       1,
       16,
       {0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00, 0x00, 0xC0},
       {32767.0f / 32768.0f, -1.0f, 1.0f / 32768.0f, -0.5f}},
      {"s24",
       1,
       24,
       {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x20},
       {static_cast<float>(8388607.0 / 8388608.0), -1.0f, static_cast<float>(1.0 / 8388608.0), 0.25f}},
      {"s32",
       1,
       32,
       concat({bytes_of(std::int32_t{2147483647}), bytes_of(std::int32_t{-2147483647 - 1}),
               bytes_of(std::int32_t{123456789}), bytes_of(std::int32_t{-65536})}),
       {static_cast<float>(2147483647 * k31), -1.0f, static_cast<float>(123456789 * k31),
        static_cast<float>(-65536 * k31)}},
      {"f32",
       3,
       32,
       concat({bytes_of(0.125f), bytes_of(-0.75f), bytes_of(1.5f), bytes_of(0.0f)}),
       {0.125f, -0.75f, 1.5f, 0.0f}},
      {"f64",
       3,
       64,
       concat({bytes_of(0.1), bytes_of(-1.0), bytes_of(1.0 / 3.0), bytes_of(2.0)}),
       {static_cast<float>(0.1), -1.0f, static_cast<float>(1.0 / 3.0), 2.0f}},
      // A damaged float file: values that are not numbers, infinite, or too
      // large for a float are silence.
      {"f32 not finite",
       3,
       32,
       concat({bytes_of(std::numeric_limits<float>::quiet_NaN()), bytes_of(0.5f),
               bytes_of(std::numeric_limits<float>::infinity()),
               bytes_of(-std::numeric_limits<float>::infinity())}),
       {0.0f, 0.5f, 0.0f, 0.0f}},
      {"f64 not finite",
       3,
       64,
       concat({bytes_of(1e300), bytes_of(-std::numeric_limits<double>::quiet_NaN()), bytes_of(-0.25),
               bytes_of(-std::numeric_limits<double>::infinity())}),
       {0.0f, 0.0f, -0.25f, 0.0f}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const fs::path path = dir.path() / (std::string(c.label) + ".wav");
    write_bytes(path, wav_bytes(c.tag, 1, 8000, c.bits, c.data));
    auto sound = decode_file(path);
    ASSERT_TRUE(sound.has_value()) << c.label << ": " << sound.error().message;
    EXPECT_EQ(sound->channels, 1u) << c.label;
    EXPECT_EQ(sound->sample_rate, 8000u) << c.label;
    EXPECT_EQ(sound->samples, c.expected) << c.label;
  }
}

TEST(DecodeFile, KeepsChannelCountRateAndInterleaving) {
  TempDir dir;
  // Three channels of 16-bit words: frame f, channel c holds f * 16 + c.
  std::vector<std::uint8_t> data;
  std::vector<float> expected;
  for (int f = 0; f < 5; ++f) {
    for (int c = 0; c < 3; ++c) {
      const int value = f * 16 + c;
      put_le(data, static_cast<std::uint64_t>(value), 2);
      expected.push_back(static_cast<float>(value) / 32768.0f);
    }
  }
  const fs::path path = dir.path() / "three.wav";
  write_bytes(path, wav_bytes(1, 3, 22050, 16, data));
  auto sound = decode_file(path);
  ASSERT_TRUE(sound.has_value()) << sound.error().message;
  EXPECT_EQ(sound->channels, 3u);
  EXPECT_EQ(sound->sample_rate, 22050u);
  EXPECT_EQ(sound->frames(), 5u);
  EXPECT_EQ(sound->samples, expected);
}

// A data chunk that claims more than the file holds, ending inside a frame:
// every complete frame is kept, the partial one is dropped.
TEST(DecodeFile, TruncatedWavKeepsItsCompleteFrames) {
  TempDir dir;
  std::vector<std::uint8_t> data;
  std::vector<float> expected;
  for (int i = 0; i < 40 * 2; ++i) {
    const int value = (i * 397) % 30000 - 15000;
    put_le(data, static_cast<std::uint64_t>(static_cast<std::uint16_t>(value)), 2);
    expected.push_back(static_cast<float>(value) / 32768.0f);
  }
  data.insert(data.end(), {0x11, 0x22, 0x33});  // three bytes of a 41st stereo frame
  const fs::path path = dir.path() / "cut.wav";
  write_bytes(path, wav_bytes(1, 2, 44100, 16, data, /*declared_data=*/100 * 4));
  auto sound = decode_file(path);
  ASSERT_TRUE(sound.has_value()) << sound.error().message;
  EXPECT_EQ(sound->channels, 2u);
  EXPECT_EQ(sound->frames(), 40u);
  EXPECT_EQ(sound->samples, expected);
}

// Lossless and lossy codecs, written here by libsndfile and decoded back:
// the layout must survive and the audio must stay close to what was written.
TEST(DecodeFile, CompressedFormatsDecodeToTheirSignal) {
  struct Case {
    const char* file;
    int format;
    int channels;
    int rate;
    double max_rms_error;
    bool exact_length;
  };
  const Case cases[] = {
      {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 22050, 0.01, false},
      {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 22050, 0.01, false},
      {"ima-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 44100, 0.01, false},
      {"lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, 1e-4, true},
      {"music.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 0.02, true},
      {"mono.oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 32000, 0.02, true},
  };
  TempDir dir;
  constexpr std::size_t kFrames = 6000;
  for (const auto& c : cases) {
    const fs::path path = dir.path() / c.file;
    const auto written = sine(kFrames, c.channels, c.rate);
    ASSERT_TRUE(write_with_sndfile(path, c.format, c.channels, c.rate, written)) << c.file;
    auto sound = decode_file(path);
    ASSERT_TRUE(sound.has_value()) << sound.error().message;
    EXPECT_EQ(sound->channels, static_cast<std::uint64_t>(c.channels)) << c.file;
    EXPECT_EQ(sound->sample_rate, static_cast<std::uint32_t>(c.rate)) << c.file;
    if (c.exact_length) {
      EXPECT_EQ(sound->frames(), kFrames) << c.file;
    } else {
      // ADPCM pads its last block with silence.
      EXPECT_GE(sound->frames(), kFrames) << c.file;
      EXPECT_LT(sound->frames(), kFrames + 2048) << c.file;
    }
    ASSERT_GE(sound->samples.size(), written.size()) << c.file;
    EXPECT_LT(rms_difference(sound->samples, written, written.size()), c.max_rms_error) << c.file;
  }
}

TEST(DecodeFile, Mp3DecodesWhenThisBuildCanWriteOne) {
  TempDir dir;
  const fs::path path = dir.path() / "clip.mp3";
  const auto written = sine(44100, 2, 44100);
  if (!write_with_sndfile(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, written)) {
    GTEST_SKIP() << "libsndfile here cannot encode MPEG layer III";
  }
  auto sound = decode_file(path);
  ASSERT_TRUE(sound.has_value()) << sound.error().message;
  EXPECT_EQ(sound->channels, 2u);
  EXPECT_EQ(sound->sample_rate, 44100u);
  EXPECT_EQ(sound->frames(), 44100u);
  // A lossy codec: compare the level, not the samples.
  double energy = 0.0;
  for (float s : sound->samples) energy += s * static_cast<double>(s);
  const double rms = std::sqrt(energy / static_cast<double>(sound->samples.size()));
  EXPECT_NEAR(rms, 0.25 / std::sqrt(2.0), 0.02);
}

// An ADPCM file cut inside its last block keeps the frames before the cut,
// bit for bit as in the whole file, and nothing decoded from bytes that are
// not there. IMA keeps every frame whose codes are all present (two 4-bit
// codes a byte, in groups of 8 frames per channel when there are several);
// the MS ADPCM reader drops the partial block as a whole.
TEST(DecodeFile, TruncatedAdpcmKeepsTheFramesBeforeTheCut) {
  struct Case {
    const char* label;
    int subformat;
    int channels;
    std::size_t cut_bytes;
    std::size_t min_lost;
    std::size_t max_lost;
  };
  const Case cases[] = {
      {"ima mono", SF_FORMAT_IMA_ADPCM, 1, 100, 200, 200},
      {"ima mono one byte", SF_FORMAT_IMA_ADPCM, 1, 1, 2, 2},
      {"ima stereo", SF_FORMAT_IMA_ADPCM, 2, 100, 100, 104},
      // One block of MS ADPCM: 512 bytes hold 1012 mono frames, 2048 bytes
      // hold 2036 stereo frames.
      {"ms mono", SF_FORMAT_MS_ADPCM, 1, 100, 200, 1012},
      {"ms stereo", SF_FORMAT_MS_ADPCM, 2, 37, 37, 2036},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const fs::path whole_path = dir.path() / "whole.wav";
    ASSERT_TRUE(write_with_sndfile(whole_path, SF_FORMAT_WAV | c.subformat, c.channels, 22050,
                                   sine(5000, c.channels, 22050)));
    auto whole = decode_file(whole_path);
    ASSERT_TRUE(whole.has_value()) << whole.error().message;

    auto bytes = read_bytes(whole_path);
    bytes.resize(bytes.size() - c.cut_bytes);
    const fs::path cut_path = dir.path() / "cut.wav";
    write_bytes(cut_path, bytes);
    auto cut = decode_file(cut_path);
    ASSERT_TRUE(cut.has_value()) << c.label << ": " << cut.error().message;
    EXPECT_EQ(cut->channels, static_cast<std::uint64_t>(c.channels)) << c.label;
    ASSERT_LE(cut->frames(), whole->frames()) << c.label;
    const std::size_t lost = whole->frames() - cut->frames();
    EXPECT_GE(lost, c.min_lost) << c.label;
    EXPECT_LE(lost, c.max_lost) << c.label;
    EXPECT_TRUE(std::equal(cut->samples.begin(), cut->samples.end(), whole->samples.begin())) << c.label;
  }
}

// A compressed stream cut short keeps the audio decoded before the cut; one
// damaged in the middle skips what it cannot decode and keeps the rest.
TEST(DecodeFile, CutOrDamagedCompressedStreamsKeepWhatDecodes) {
  struct Case {
    const char* file;
    int format;
    bool damage;  // flip bytes in the middle instead of cutting the end
  };
  const Case cases[] = {
      {"cut.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
      {"damaged.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
      {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
      {"cut.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
      {"damaged.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true},
  };
  TempDir dir;
  constexpr std::size_t kFrames = 2 * 44100;
  const auto signal = rich_signal(kFrames);
  for (const auto& c : cases) {
    const fs::path whole_path = dir.path() / (std::string("whole-") + c.file);
    if (!write_with_sndfile(whole_path, c.format, 2, 44100, signal)) {
      ASSERT_EQ(c.format & SF_FORMAT_TYPEMASK, SF_FORMAT_MPEG) << c.file;  // lame may be missing
      continue;
    }
    auto whole = decode_file(whole_path);
    ASSERT_TRUE(whole.has_value()) << whole.error().message;
    ASSERT_EQ(whole->frames(), kFrames) << c.file;

    auto bytes = read_bytes(whole_path);
    if (c.damage) {
      for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 200; ++i) bytes[i] ^= 0x5A;
    } else {
      bytes.resize(bytes.size() * 2 / 3);
    }
    const fs::path path = dir.path() / c.file;
    write_bytes(path, bytes);
    auto sound = decode_file(path);
    ASSERT_TRUE(sound.has_value()) << sound.error().message;
    EXPECT_EQ(sound->channels, 2u) << c.file;
    EXPECT_GT(sound->frames(), kFrames / 2) << c.file;
    EXPECT_LT(sound->frames(), kFrames) << c.file;
    // The audio before the damage decodes as it does in the whole file.
    const std::size_t same = kFrames / 3 * 2;
    ASSERT_GE(sound->samples.size(), same) << c.file;
    EXPECT_TRUE(std::equal(sound->samples.begin(), sound->samples.begin() + static_cast<std::ptrdiff_t>(same),
                           whole->samples.begin()))
        << c.file;
  }
}

// A damaged header may declare a plausible but huge length (here a FLAC
// stream header claiming 2^29 - 1 frames, 2 GiB of floats, for 64 frames of
// data). The sound is what decodes, and the memory taken follows the data,
// not the claim.
// The peak resident size of this process in KiB.
long peak_resident_kib() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#endif
}

TEST(DecodeFile, DeclaredLengthBeyondTheDataTakesOnlyWhatDecodes) {
  TempDir dir;
  const fs::path whole_path = dir.path() / "whole.flac";
  ASSERT_TRUE(write_with_sndfile(whole_path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, sine(64, 1, 8000)));
  auto whole = decode_file(whole_path);
  ASSERT_TRUE(whole.has_value()) << whole.error().message;
  ASSERT_EQ(whole->frames(), 64u);

  // "fLaC", a 4-byte block header, then the stream info, whose bytes 10..17
  // hold rate (20 bits), channels (3), bits per sample (5) and the total
  // frame count (36), big-endian.
  auto bytes = read_bytes(whole_path);
  ASSERT_GE(bytes.size(), 26u);
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "fLaC");
  constexpr std::uint64_t kClaimed = (std::uint64_t{1} << 29) - 1;
  std::uint64_t field = 0;
  for (std::size_t i = 18; i < 26; ++i) field = field << 8 | bytes[i];
  field = (field & ~((std::uint64_t{1} << 36) - 1)) | kClaimed;
  for (std::size_t i = 26; i-- > 18;) {
    bytes[i] = static_cast<std::uint8_t>(field);
    field >>= 8;
  }
  const fs::path path = dir.path() / "claims-more.flac";
  write_bytes(path, bytes);

  const long before = peak_resident_kib();
  auto sound = decode_file(path);
  const long after = peak_resident_kib();
  ASSERT_TRUE(sound.has_value()) << sound.error().message;
  EXPECT_EQ(sound->samples, whole->samples);
  // Taking the claim at its word raises the peak by 2 GiB.
  EXPECT_LT(after - before, 256 * 1024);
}

TEST(DecodeFile, ContentDecidesTheContainerNotTheName) {
  TempDir dir;
  const auto bytes = wav_bytes(1, 1, 8000, 8, {128, 255});
  for (const char* name : {".wav", "hit.WAV", "hit.ogg", "noext"}) {
    const fs::path path = dir.path() / name;
    write_bytes(path, bytes);
    auto sound = decode_file(path);
    ASSERT_TRUE(sound.has_value()) << name << ": " << sound.error().message;
    EXPECT_EQ(sound->samples, (std::vector<float>{0.0f, 0.9921875f})) << name;
  }
}

TEST(DecodeFile, HeaderOnlyWavIsAnEmptySound) {
  TempDir dir;
  const fs::path path = dir.path() / "empty-data.wav";
  write_bytes(path, wav_bytes(1, 2, 44100, 16, {}));
  auto sound = decode_file(path);
  ASSERT_TRUE(sound.has_value()) << sound.error().message;
  EXPECT_EQ(sound->channels, 2u);
  EXPECT_EQ(sound->frames(), 0u);
}

TEST(DecodeFile, MissingFileGivesThePathAndTheSystemError) {
  TempDir dir;
  const fs::path path = dir.path() / "nope.wav";
  auto sound = decode_file(path);
  ASSERT_FALSE(sound.has_value());
  EXPECT_EQ(sound.error().message, path.string() + ": " + std::strerror(ENOENT));
  EXPECT_EQ(sound.error().code, ErrorCode::Io);
}

TEST(DecodeFile, FolderGivesThePathAndTheSystemError) {
  TempDir dir;
  const fs::path path = dir.path() / "folder.wav";
  fs::create_directory(path);
  auto sound = decode_file(path);
  ASSERT_FALSE(sound.has_value());
#ifdef _WIN32
  constexpr int kOpeningAFolder = EACCES;  // the C runtime's answer for a folder
#else
  constexpr int kOpeningAFolder = EISDIR;
#endif
  EXPECT_EQ(sound.error().message, path.string() + ": " + std::strerror(kOpeningAFolder));
  EXPECT_EQ(sound.error().code, ErrorCode::Io);
}

// Files that are not audio fail with the path and the reader's reason, and
// never produce a sound.
TEST(DecodeFile, UnreadableContentFailsWithThePath) {
  TempDir dir;
  auto header = wav_bytes(1, 2, 44100, 16, std::vector<std::uint8_t>(400, 0));
  header.resize(20);  // cut inside the format chunk
  std::vector<std::uint8_t> noise(3000);
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ErrorCode code;
  };
  const Case cases[] = {
      {"empty.wav", {}, ErrorCode::InvalidData},
      {"text.ogg", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, ErrorCode::InvalidData},
      {"noise.flac", noise, ErrorCode::InvalidData},
      // Not an unsupported codec, although the format tag it lacks reads as 0.
      {"header-cut.wav", header, ErrorCode::InvalidData},
  };
  for (const auto& [name, bytes, code] : cases) {
    const fs::path path = dir.path() / name;
    write_bytes(path, bytes);
    auto sound = decode_file(path);
    ASSERT_FALSE(sound.has_value()) << name << " decoded to " << sound->frames() << " frames";
    const std::string prefix = path.string() + ": ";
    const std::string& message = sound.error().message;
    ASSERT_GT(message.size(), prefix.size()) << message;
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_EQ(sound.error().code, code) << name << ": " << message;
  }
}

TEST(DecodeFile, UnknownWavCodecIsUnsupported) {
  TempDir dir;
  const fs::path path = dir.path() / "odd.wav";
  write_bytes(path, wav_bytes(0x7A21, 1, 8000, 16, std::vector<std::uint8_t>(64, 0)));
  auto sound = decode_file(path);
  ASSERT_FALSE(sound.has_value());
  EXPECT_EQ(sound.error().message, path.string() + ": unsupported codec");
  EXPECT_EQ(sound.error().code, ErrorCode::UnsupportedFormat);
}

}  // namespace
}  // namespace orvex::audio
