// Writes the seed sounds of corpus/decode: a few dozen frames of a tone in
// each container and encoding the decoder reads. Small inputs keep the
// fuzzer fast; the variety gives it every reader's header to start from.
//
//   fuzz_make_audio_seeds <folder>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One output file. `format` joins a libsndfile container and encoding; `frames` counts instants,
// so a stereo row holds twice as many samples.
struct Seed {
  const char* name;
  int format;
  int channels;
  int rate;
  int frames;
};

constexpr Seed kSeeds[] = {
    {"pcm16_mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 48},
    {"pcm_u8_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 11025, 32},
    {"pcm24_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 22050, 24},
    {"float_mono.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, 32},
    {"ima_adpcm_mono.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 8000, 64},
    {"ms_adpcm_stereo.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 8000, 64},
    {"pcm16_mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, 64},
    {"pcm8_stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 2, 8000, 32},
    {"vorbis_mono.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 8000, 64},
    {"layer3_mono.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 8000, 1152},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  int failed = 0;
  for (const Seed& seed : kSeeds) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    SF_INFO info{};
    info.channels = seed.channels;
    info.samplerate = seed.rate;
    info.format = seed.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A file that cannot be opened, for instance because the folder does not exist, is counted and
    // the remaining ones are still tried. With no handle to ask, sf_strerror(nullptr) gives the
    // error of the failed open.
    if (file == nullptr) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
      ++failed;
      continue;
    }
    std::vector<float> samples(static_cast<std::size_t>(seed.frames * seed.channels));
    for (int i = 0; i < seed.frames; ++i) {
      for (int c = 0; c < seed.channels; ++c) {
        // Samples are interleaved and channel c has c + 1 times the base frequency: in stereo,
        // frame 3 of channel 1 lands at index 7 as 0.5 * sin(1.8). At 8000 Hz the base tone is
        // about 382 Hz.
        samples[static_cast<std::size_t>(i * seed.channels + c)] =
            0.5f * std::sin(static_cast<float>(i) * 0.3f * static_cast<float>(c + 1));
      }
    }
    // The count is in frames, not samples, which matches a buffer of frames * channels floats.
    sf_writef_float(file, samples.data(), seed.frames);
    sf_close(file);
  }
  return failed == 0 ? 0 : 1;
}
