#pragma once
// The sound library maps sound names ("ui/move", "janken") to decoded sounds.
// A name is a file's path under the scanned folder, without its extension,
// with "/" between folders, case kept as on disk; names compare exactly.
//
// A SoundLibrary is a cheap shared handle: copies share the same three maps,
// so the Audio front end, the preloading worker and anyone else may each hold
// one. Every operation may be called from any thread. Each map sits behind its
// own readers-writer lock; no two locks are ever held together and none is held
// while a file decodes.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/sound.h"

namespace orvex::audio {

// One sound file found by a scan.
struct SoundFile {
  std::string name;            // "ui/move"
  std::filesystem::path path;  // full path of the file
};

class SoundLibrary {
 public:
  // An empty library (three empty maps).
  SoundLibrary();

  // Recursive, depth first, in the order the file system lists entries.
  // Folders reached through symbolic links are not entered; files with the
  // extensions wav, ogg, oga, mp3 or flac (any case) are kept. A folder that
  // cannot be listed contributes what was collected before the failure.
  static std::vector<SoundFile> scan_sound_files(const std::filesystem::path& folder);

  // Decodes every scanned file into `loaded` (a later file of the same name
  // replaces an earlier one) and returns how many decoded. Failures are
  // logged and skipped.
  std::size_t load_folder(const std::filesystem::path& folder);

  // Remembers every scanned file in `registered` without decoding anything;
  // returns the number of entries scanned.
  std::size_t register_folder(const std::filesystem::path& folder);

  // The decoded sound of a name, decoding a registered file on first use.
  // Null for unknown names and for names whose decoding failed (that failure
  // is logged once and never retried).
  SoundPtr get(std::string_view name) const;

  // True when the name has been decoded.
  bool is_loaded(std::string_view name) const;

  // Length in seconds: frames / max(sample_rate, 1); 0 when get() gives
  // nothing. Decodes a registered sound on first use.
  float duration(std::string_view name) const;

  // True when the name is loaded or registered (even if its decoding failed).
  bool contains(std::string_view name) const;

  // Puts a ready sound into `loaded` under a name, replacing any earlier one.
  // For sounds made in memory (tests, synthesised clips).
  void insert(std::string name, SoundPtr sound);

 private:
  struct Maps;
  std::shared_ptr<Maps> maps_;
};

}  // namespace orvex::audio
