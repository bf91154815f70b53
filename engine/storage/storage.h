#pragma once
// The save file: one JSON object kept in memory and written whole to
// save.json (through save.json.tmp) when asked and only if it changed.
// Main thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/error.h"

namespace orvex::storage {

using Json = nlohmann::json;

// The folder that holds save.json: the explicit override, else ORVEX_DATA_DIR
// (even empty: the current directory), else the per-user data root followed
// by app_id/data, else ".".
std::filesystem::path choose_data_folder(const std::optional<std::filesystem::path>& data_dir,
                                         std::string_view app_id);

// Parses a document: a JSON object, optionally followed by white space.
// Anything else yields an empty object.
Json parse_document(std::string_view bytes);

// The exact on-disk form: two-space indent, sorted members, floats always
// with a fraction or exponent, no trailing newline. Throws on strings that
// are not valid UTF-8.
std::string serialise_document(const Json& document);

class Storage {
 public:
  Storage() : document_(Json::object()) {}
  // Reads path (folder/save.json); unreadable or invalid gives an empty object
  // (nesting deeper than 256 levels counts as invalid).
  static Storage open(const std::optional<std::filesystem::path>& data_dir, std::string_view app_id);
  static Storage open_file(std::filesystem::path path);

  // The stored value, or nothing.
  const Json* get(std::string_view key) const;
  void set(std::string_view key, Json value);
  // Writes the file when dirty; clears dirty either way. A failed write is
  // logged here and returned: Io when the file could not be written (the old
  // file stays), InvalidUtf8 when a string is not UTF-8 (nothing is written).
  Status save();

  bool dirty() const { return dirty_; }
  const std::filesystem::path& path() const { return path_; }
  const Json& document() const { return document_; }

 private:
  std::filesystem::path path_ = "save.json";
  Json document_;
  bool dirty_ = false;
  // The file on disk held something unreadable; the first write copies it
  // to save.json.bad before replacing it.
  bool keep_unreadable_ = false;
};

}  // namespace orvex::storage
