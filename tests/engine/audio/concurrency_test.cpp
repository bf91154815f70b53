// The sound library shared by the main thread and a preloading worker, the
// way the boot screen uses it: the worker decodes registered names in order
// while the main thread plays the same names (decoding them itself when it
// gets there first), polls them, and a third thread adds sounds made in
// memory. test.sh also runs this under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/sound_library.h"
#include "tests/support/pcm8_wav.h"
#include "tests/support/temp_dir.h"

namespace orvex::audio {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

TEST(LibraryConcurrency, PreloadWorkerBesidePlaybackAndInserts) {
  constexpr int kFiles = 12;
  constexpr int kMade = 40;
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back("sfx/s" + std::to_string(i));
    // Each file has its own length, so a mixed-up decode shows.
    testkit::write_pcm8_wav(dir.path() / (names.back() + ".wav"), 2000 + 100 * static_cast<std::uint32_t>(i),
                            8000, 192);
  }
  SoundLibrary library;
  ASSERT_EQ(library.register_folder(dir.path()), static_cast<std::size_t>(kFiles));
  Audio audio = Audio::stepped(library, 8000);

  std::atomic<int> preloaded{0};
  std::thread preload([handle = library, names, &preloaded] {
    for (const std::string& name : names) {
      (void)handle.get(name);
      preloaded.fetch_add(1, std::memory_order_release);
    }
  });
  std::thread maker([handle = library]() mutable {
    for (int i = 0; i < kMade; ++i) {
      auto sound = std::make_shared<Sound>();
      sound->channels = 1;
      sound->sample_rate = 8000;
      sound->samples.assign(static_cast<std::size_t>(i + 1), 0.25f);
      handle.insert("made/" + std::to_string(i), std::move(sound));
    }
  });

  // The main thread plays from the end of the list while the worker starts
  // at its front, so both decode, and keeps rendering meanwhile.
  std::vector<float> block(2 * 64);
  int rounds = 0;
  do {
    for (int i = kFiles - 1; i >= 0; --i) {
      const std::string& name = names[static_cast<std::size_t>(i)];
      EXPECT_TRUE(library.contains(name));
      (void)audio.play(name, {});
      (void)library.duration(name);
    }
    audio.advance_into(block);
    ++rounds;
  } while (preloaded.load(std::memory_order_acquire) < kFiles);
  preload.join();
  maker.join();
  EXPECT_GE(rounds, 1);

  for (int i = 0; i < kFiles; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    ASSERT_TRUE(library.is_loaded(name)) << name;
    const SoundPtr sound = library.get(name);
    ASSERT_NE(sound, nullptr) << name;
    EXPECT_EQ(sound->frames(), 2000u + 100u * static_cast<std::size_t>(i)) << name;
    EXPECT_EQ(library.get(name), sound) << name;  // decoded once, then kept
  }
  for (int i = 0; i < kMade; ++i) {
    const SoundPtr sound = library.get("made/" + std::to_string(i));
    ASSERT_NE(sound, nullptr) << i;
    EXPECT_EQ(sound->frames(), static_cast<std::size_t>(i + 1));
  }
}

}  // namespace
}  // namespace orvex::audio
