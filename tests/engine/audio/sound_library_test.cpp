// The sound library: naming rules of the scan, lazy decoding through get, the
// one warning per broken file, and concurrent use from several threads.

#include "engine/audio/sound_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/audio/decode.h"
#include "tests/support/log_capture.h"
#include "tests/support/pcm8_wav.h"
#include "tests/support/temp_dir.h"

namespace orvex::audio {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testkit::LogCapture;
using testkit::TempDir;

// Creates the parent folders first, because an ofstream does not make them itself. Binary mode
// keeps the bytes as given on Windows too, and the temporary stream closes at the end of the
// statement, so the file is complete on return.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Keeps the scan's order and any duplicates, so a name listed twice shows up as an extra element
// in the matchers.
std::vector<std::string> names_of(const std::vector<SoundFile>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  return names;
}

TEST(ScanSoundFiles, KeepsTheFiveExtensionsInAnyCaseAndNamesBySubFolder) {
  TempDir dir;
  const fs::path& root = dir.path();
  // Eight of these paths must survive. "d.e.wav" loses only its last extension and becomes "d.e".
  // Among the rejected, ".ogg" and "wav" have no extension at all, "f.wav.bak" ends in the wrong
  // one, and "ui/.hidden.wav" is dropped for its leading dot although its extension fits.
  for (const char* file :
       {"janken.wav", "ui/move.ogg", "UI/Move.OGG", "a.FLAC", "b.Mp3", "c.oga", "d.e.wav", "deep/er/x.wav",
        ".ogg", "noext", "notes.txt", "wav", "ui/.hidden.wav", "f.wav.bak"}) {
    // The content is not audio, so an entry that is kept proves the scan goes by the path and does
    // not decode.
    write_text(root / file, "x");
  }
  fs::create_directories(root / "empty");
  fs::create_directories(root / "folder.wav");  // a folder is scanned, never kept as a file

  const auto files = SoundLibrary::scan_sound_files(root);
  std::error_code ec;
  // Where case matters these are two separate files and the call gives false. Where it is ignored,
  // the second write landed in the first file, so one entry is expected, under the spelling
  // created first.
  if (fs::equivalent(root / "ui" / "move.ogg", root / "UI" / "Move.OGG", ec)) {
    // A file system that ignores case (Windows) holds one file for both names.
    EXPECT_THAT(names_of(files),
                UnorderedElementsAre("janken", "ui/move", "a", "b", "c", "d.e", "deep/er/x"));
  } else {
    EXPECT_THAT(names_of(files),
                UnorderedElementsAre("janken", "ui/move", "UI/Move", "a", "b", "c", "d.e", "deep/er/x"));
  }
  for (const auto& f : files) {
    EXPECT_TRUE(f.path.is_absolute()) << f.path;
    EXPECT_TRUE(fs::is_regular_file(f.path)) << f.path;
  }
  const auto move =
      std::find_if(files.begin(), files.end(), [](const SoundFile& f) { return f.name == "ui/move"; });
  // Stops the test here if the entry is absent, since the next line dereferences the iterator.
  ASSERT_NE(move, files.end());
  EXPECT_EQ(move->path, root / "ui" / "move.ogg");
}

TEST(ScanSoundFiles, LinksToFoldersAreNotEnteredButLinksToFilesAreKept) {
  TempDir dir;
  const fs::path sounds = dir.path() / "sounds";
  testkit::write_pcm8_wav(dir.path() / "elsewhere" / "outside.wav", 4, 8000);
  testkit::write_pcm8_wav(sounds / "real" / "inside.wav", 4, 8000);
  std::error_code ec;
  // The error_code overload reports a refusal through ec instead of throwing, which lets the test
  // skip on systems without links.
  fs::create_directory_symlink(dir.path() / "elsewhere", sounds / "linked", ec);
  if (ec) {
    // Windows lets only privileged or developer-mode users make links, and
    // Wine does not make them at all.
    GTEST_SKIP() << "this system makes no symbolic links here: " << ec.message();
  }
  fs::create_directory_symlink(sounds, sounds / "real" / "loop");  // would recurse forever if entered
  // The entry takes its name from the link, not from the target, so one file on disk is listed as
  // both "real/inside" and "alias".
  fs::create_symlink(sounds / "real" / "inside.wav", sounds / "alias.wav");

  EXPECT_THAT(names_of(SoundLibrary::scan_sound_files(sounds)), UnorderedElementsAre("real/inside", "alias"));
}

TEST(ScanSoundFiles, MissingOrNonFolderGivesNothing) {
  TempDir dir;
  testkit::write_pcm8_wav(dir.path() / "single.wav", 4, 8000);
  EXPECT_THAT(SoundLibrary::scan_sound_files(dir.path() / "absent"), IsEmpty());
  EXPECT_THAT(SoundLibrary::scan_sound_files(dir.path() / "single.wav"), IsEmpty());
}

// Two files with the same name: the one the scan lists last is the one kept.
TEST(SoundLibrary, LaterScanEntryOfTheSameNameWins) {
  TempDir dir;
  // The two files differ in sample rate, 8000 against 16000, so the rate of the sound returned
  // later tells which file won the shared name "ui/move".
  testkit::write_pcm8_wav(dir.path() / "ui" / "move.wav", 10, 8000);
  testkit::write_pcm8_wav(dir.path() / "ui" / "move.flac", 10,
                          16000);  // not FLAC inside; decoding reads the content
  const auto files = SoundLibrary::scan_sound_files(dir.path());
  ASSERT_EQ(files.size(), 2u);
  // The order in which a folder is listed is not specified, so the expected winner is taken from a
  // scan of the same unchanged folder rather than fixed in the test.
  const std::uint32_t last_rate = files.back().path.extension() == ".wav" ? 8000 : 16000;

  SoundLibrary lazy;
  // The result counts files, not distinct names: two files that share one name still give 2.
  EXPECT_EQ(lazy.register_folder(dir.path()), 2u);
  ASSERT_NE(lazy.get("ui/move"), nullptr);
  EXPECT_EQ(lazy.get("ui/move")->sample_rate, last_rate);

  SoundLibrary eager;
  EXPECT_EQ(eager.load_folder(dir.path()), 2u);
  ASSERT_NE(eager.get("ui/move"), nullptr);
  EXPECT_EQ(eager.get("ui/move")->sample_rate, last_rate);
}

TEST(SoundLibrary, RegisteredNameDecodesOnFirstGetAndIsSharedAfterwards) {
  TempDir dir;
  // The numbers are picked for the checks below: 8-bit PCM is centred on 128, so 255 decodes to
  // (255 - 128) / 128 = 0.9921875, and 11025 frames at 22050 Hz last 0.5 s.
  testkit::write_pcm8_wav(dir.path() / "janken.wav", 11025, 22050, 255);
  testkit::write_pcm8_wav(dir.path() / "ui" / "move.wav", 4410, 44100);
  SoundLibrary library;
  EXPECT_EQ(library.register_folder(dir.path()), 2u);

  EXPECT_TRUE(library.contains("janken"));
  EXPECT_TRUE(library.contains("ui/move"));
  EXPECT_FALSE(library.contains("Janken"));  // names compare exactly
  // Asking contains must not have triggered a decode.
  EXPECT_FALSE(library.is_loaded("janken"));

  const SoundPtr first = library.get("janken");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(library.is_loaded("janken"));
  EXPECT_FALSE(library.is_loaded("ui/move"));
  EXPECT_EQ(first->frames(), 11025u);
  EXPECT_EQ(first->samples.front(), 0.9921875f);
  EXPECT_EQ(library.get("janken"), first);  // the same decoded sound, not a second decode

  EXPECT_FLOAT_EQ(library.duration("janken"), 0.5f);
  EXPECT_FLOAT_EQ(library.duration("ui/move"), 0.1f);  // decodes on first use
  EXPECT_TRUE(library.is_loaded("ui/move"));
}

TEST(SoundLibrary, UnknownNamesGiveNothingAndLogNothing) {
  LogCapture logs;
  TempDir dir;
  testkit::write_pcm8_wav(dir.path() / "UI" / "Move.wav", 4, 8000);
  SoundLibrary library;
  library.register_folder(dir.path());
  // Each entry misses "UI/Move" in one way: other case, extension left on, empty, and a backslash
  // where names use a forward slash on every platform.
  for (const char* name : {"ui/move", "UI/Move.wav", "", "UI\\Move"}) {
    EXPECT_EQ(library.get(name), nullptr) << name;
    EXPECT_FALSE(library.contains(name)) << name;
    EXPECT_EQ(library.duration(name), 0.0f) << name;
  }
  EXPECT_TRUE(library.contains("UI/Move"));
  EXPECT_THAT(logs.texts(spdlog::level::warn, log::kAudioLibrary), IsEmpty());
}

// A broken file warns once, stays broken for the run even if it is repaired
// on disk (it is not decoded again), and remains contained but not loaded.
TEST(SoundLibrary, FailedDecodeWarnsOnceAndIsNotRetried) {
  LogCapture logs;
  TempDir dir;
  const fs::path broken = dir.path() / "broken.ogg";
  write_text(broken, "not audio at all");
  SoundLibrary library;
  library.register_folder(dir.path());
  // Decodes directly to learn the error text the warning must carry. This has to happen before the
  // file is overwritten below, after which it would decode.
  const auto error = decode_file(broken);
  ASSERT_FALSE(error.has_value());

  EXPECT_EQ(library.get("broken"), nullptr);
  // Valid WAV data under the .ogg name would decode, since decoding goes by content, so a null
  // from the next get shows that the failure was remembered.
  testkit::write_pcm8_wav(broken, 100, 8000);
  EXPECT_EQ(library.get("broken"), nullptr);
  EXPECT_EQ(library.duration("broken"), 0.0f);
  EXPECT_TRUE(library.contains("broken"));
  EXPECT_FALSE(library.is_loaded("broken"));
  EXPECT_THAT(logs.texts(spdlog::level::warn, log::kAudioLibrary),
              ElementsAre("audio: cannot decode " + broken.string() + ": " + error.error().message));
}

TEST(SoundLibrary, LoadFolderDecodesEverythingAndSkipsBrokenFiles) {
  LogCapture logs;
  TempDir dir;
  testkit::write_pcm8_wav(dir.path() / "a.wav", 8, 8000);
  testkit::write_pcm8_wav(dir.path() / "sub" / "b.wav", 8, 8000);
  const fs::path broken = dir.path() / "c.mp3";
  write_text(broken, "");
  const auto error = decode_file(broken);
  ASSERT_FALSE(error.has_value());

  SoundLibrary library;
  // Only sounds that decoded are counted: three files are present and the broken one is left out.
  EXPECT_EQ(library.load_folder(dir.path()), 2u);
  EXPECT_TRUE(library.is_loaded("a"));
  EXPECT_TRUE(library.is_loaded("sub/b"));
  // Unlike a registered name whose decode fails later, a file that fails during load_folder leaves
  // no name behind.
  EXPECT_FALSE(library.contains("c"));
  EXPECT_EQ(library.get("c"), nullptr);
  EXPECT_THAT(logs.texts(spdlog::level::warn, log::kAudioLibrary),
              ElementsAre("audio: skipping " + broken.string() + ": " + error.error().message));
}

TEST(SoundLibrary, DurationUsesFramesOverTheRateWithGuardsForEmptySounds) {
  struct Case {
    const char* name;
    // Total across all channels, not frames.
    std::size_t samples;
    std::uint64_t channels;
    std::uint32_t rate;
    float seconds;
  };
  // Worked through: 48000 samples in 2 channels are 24000 frames, and at 48000 Hz that is 0.5 s.
  // Zero channels give 0 s instead of a division by zero. A rate of zero counts as 1, so 3 frames
  // give 3 s.
  const Case cases[] = {
      {"stereo", 48000, 2, 48000, 0.5f},
      {"no channels", 100, 0, 48000, 0.0f},
      {"no rate", 3, 1, 0, 3.0f},
      {"empty", 0, 1, 44100, 0.0f},
  };
  SoundLibrary library;
  for (const auto& c : cases) {
    auto sound = std::make_shared<Sound>();
    sound->samples.assign(c.samples, 0.5f);
    sound->channels = c.channels;
    sound->sample_rate = c.rate;
    // An inserted sound has no file behind it and counts as loaded at once.
    library.insert(c.name, std::move(sound));
    EXPECT_TRUE(library.is_loaded(c.name));
    EXPECT_FLOAT_EQ(library.duration(c.name), c.seconds) << c.name;
  }
}

TEST(SoundLibrary, CopiesShareTheSameMaps) {
  TempDir dir;
  testkit::write_pcm8_wav(dir.path() / "hit.wav", 4, 8000);
  SoundLibrary library;
  // Copied before anything is registered, so the names can reach the copy only through shared
  // state. It works in the other direction too: a decode made through the copy appears in the
  // original.
  const SoundLibrary copy = library;  // what a worker thread would hold
  library.register_folder(dir.path());
  EXPECT_TRUE(copy.contains("hit"));
  const SoundPtr sound = copy.get("hit");
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(library.is_loaded("hit"));
  EXPECT_EQ(library.get("hit"), sound);
}

// Several threads ask for the same unloaded names at once while another polls
// like the boot screen. Every caller gets the complete sound; once the dust
// settles every later get returns the one kept in the library.
TEST(SoundLibrary, ConcurrentGetsOfTheSameNameAllSucceed) {
  TempDir dir;
  // Sample bytes 192 and 64 decode to exactly 0.5 and -0.5, which allows exact comparison below.
  testkit::write_pcm8_wav(dir.path() / "music.wav", 20000, 44100, 192);
  testkit::write_pcm8_wav(dir.path() / "ui" / "move.wav", 3000, 22050, 64);
  write_text(dir.path() / "broken.wav", "RIFF but no more");
  LogCapture logs;
  SoundLibrary library;
  library.register_folder(dir.path());

  constexpr int kThreads = 8;
  // One count more than the threads, because the main thread also waits on it; its polling then
  // starts together with the gets.
  std::latch start(kThreads + 1);
  // Sized before any thread starts and never resized, so each thread writes its own slot without a
  // lock.
  std::vector<SoundPtr> music(kThreads);
  std::vector<SoundPtr> move(kThreads);
  std::vector<SoundPtr> broken(kThreads);
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it, and each thread holds its own
    // copy of the library handle.
    threads.emplace_back([&, i, handle = library] {
      start.arrive_and_wait();
      music[static_cast<std::size_t>(i)] = handle.get("music");
      broken[static_cast<std::size_t>(i)] = handle.get("broken");
      move[static_cast<std::size_t>(i)] = handle.get("ui/move");
      finished.fetch_add(1);
    });
  }
  start.arrive_and_wait();
  bool contained_throughout = true;
  // The finished count ends the loop even if a sound never loads, so such a failure reaches the
  // checks below instead of hanging here.
  while (finished.load() < kThreads && !(library.is_loaded("music") && library.is_loaded("ui/move"))) {
    // A name must stay visible while it passes from registered to loaded, with no moment in which
    // it is in neither state.
    contained_throughout = contained_throughout && library.contains("music") && library.contains("ui/move");
    std::this_thread::yield();
  }
  // Joining makes the threads' writes to the result vectors visible here, so they may be read only
  // after this.
  for (auto& t : threads) t.join();

  EXPECT_TRUE(contained_throughout);
  EXPECT_TRUE(library.is_loaded("music"));
  EXPECT_TRUE(library.is_loaded("ui/move"));
  for (int i = 0; i < kThreads; ++i) {
    const auto k = static_cast<std::size_t>(i);
    ASSERT_NE(music[k], nullptr);
    EXPECT_EQ(music[k]->frames(), 20000u);
    EXPECT_EQ(music[k]->samples, std::vector<float>(20000, 0.5f));
    ASSERT_NE(move[k], nullptr);
    EXPECT_EQ(move[k]->frames(), 3000u);
    EXPECT_EQ(move[k]->samples.back(), -0.5f);
    EXPECT_EQ(broken[k], nullptr);
  }
  const SoundPtr kept = library.get("music");
  // Threads may hold different decodes of the same file, so the test asks only that the kept sound
  // is one of those handed out.
  EXPECT_NE(std::find(music.begin(), music.end(), kept), music.end());
  EXPECT_EQ(library.get("music"), kept);
  EXPECT_EQ(logs.texts(spdlog::level::warn, log::kAudioLibrary).size(),
            1u);  // the broken file, once, however many threads met it
}

}  // namespace
}  // namespace orvex::audio
