#include "engine/storage/storage.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/platform/environment.h"
#include "engine/platform/files.h"

namespace orvex::storage {

std::filesystem::path choose_data_folder(const std::optional<std::filesystem::path>& data_dir,
                                         std::string_view app_id) {
  if (data_dir) return *data_dir;
  // UTF-8 on every OS, so that a folder of any name can be given.
  if (auto env = platform::environment_variable("ORVEX_DATA_DIR"))
    return std::filesystem::path(std::u8string(env->begin(), env->end()));
  if (auto root = platform::user_data_root()) return *root / std::string(app_id) / "data";
  return ".";
}

namespace {

// No document of ours nests more than a few levels. A deeper one is refused
// like any other unreadable file: the written form indents every level, so
// a small file nested a hundred thousand levels deep would take gigabytes
// to write back.
constexpr int kMaxDocumentDepth = 256;

struct TooDeep {};

// Follows the containers being parsed, so that a member named twice in one
// object is noticed (the parser itself keeps the last one silently). Such a
// value is not what any writer of ours produced: the whole top-level member
// it sits in is dropped, as its reader would drop a value of the wrong
// shape; a top-level member named twice is dropped as well.
class DuplicateGuard {
 public:
  bool on_event(Json::parse_event_t event, const Json& parsed) {
    using Event = Json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        frames_.emplace_back();
        return true;
      case Event::key: {
        if (frames_.empty()) return true;
        Frame& frame = frames_.back();
        const std::string& key = parsed.get_ref<const std::string&>();
        if (!frame.keys.insert(key).second) {
          frame.tainted = true;
          if (frames_.size() == 1) root_duplicates_.insert(key);
        }
        return true;
      }
      case Event::object_end:
      case Event::array_end: {
        if (frames_.empty()) return true;
        const bool tainted = frames_.back().tainted;
        frames_.pop_back();
        // The root keeps its other members; see drop_root_duplicates.
        if (!tainted || frames_.empty()) return true;
        if (frames_.size() == 1) return false;  // a top-level member's value
        frames_.back().tainted = true;
        return true;
      }
      case Event::value:
        return true;
    }
    return true;
  }

  void drop_root_duplicates(Json& document) const {
    for (const std::string& key : root_duplicates_) document.erase(key);
  }

 private:
  struct Frame {
    std::set<std::string> keys;
    bool tainted = false;
  };
  std::vector<Frame> frames_;
  std::set<std::string> root_duplicates_;
};

// The document, or nothing when the bytes are not one.
std::optional<Json> parse_object(std::string_view bytes) {
  // nlohmann's parser allows only JSON white space after the value.
  Json value;
  DuplicateGuard guard;
  try {
    value = Json::parse(
        bytes.begin(), bytes.end(),
        [&guard](int depth, Json::parse_event_t event, Json& parsed) {
          if (depth > kMaxDocumentDepth) throw TooDeep{};
          return guard.on_event(event, parsed);
        },
        /*allow_exceptions=*/false);
  } catch (const TooDeep&) {
    return std::nullopt;
  }
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  guard.drop_root_duplicates(value);
  return value;
}

}  // namespace

Json parse_document(std::string_view bytes) { return parse_object(bytes).value_or(Json::object()); }

std::string serialise_document(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::strict);
}

Storage Storage::open(const std::optional<std::filesystem::path>& data_dir, std::string_view app_id) {
  auto folder = choose_data_folder(data_dir, app_id);
  return open_file(folder.empty() ? std::filesystem::path("save.json") : folder / "save.json");
}

Storage Storage::open_file(std::filesystem::path path) {
  Storage s;
  s.path_ = std::move(path);
  // Any failure to read (missing, no access, a folder) leaves the document
  // empty; the next save replaces whatever is there. A file that holds
  // something we cannot read is copied aside first, so that a player's
  // progress is never lost to a damaged or briefly unreadable file.
  try {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(s.path_, ec)) return s;
    const auto size = std::filesystem::file_size(s.path_, ec);
    s.keep_unreadable_ = !ec && size > 0;
    std::ifstream in(s.path_, std::ios::binary);
    if (!in) return s;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return s;
    auto document = parse_object(bytes);
    s.keep_unreadable_ = !document && !bytes.empty();
    if (document) s.document_ = std::move(*document);
  } catch (const std::exception&) {
    s.document_ = Json::object();
  }
  return s;
}

const Json* Storage::get(std::string_view key) const {
  auto it = document_.find(key);
  return it == document_.end() ? nullptr : &*it;
}

void Storage::set(std::string_view key, Json value) {
  document_[std::string(key)] = std::move(value);
  dirty_ = true;
}

Status Storage::save() {
  if (!dirty_) return {};
  dirty_ = false;
  std::error_code ec;
  auto folder = path_.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::string bytes;
  try {
    bytes = serialise_document(document_);
  } catch (const std::exception& e) {
    ORVEX_WARN(log::kStorage, "storage: serialise failed: {}", e.what());
    return fail(ErrorCode::InvalidUtf8, e.what());
  }
  auto tmp = path_;
  tmp.replace_extension("json.tmp");
  if (keep_unreadable_) {
    auto kept = path_;
    kept.replace_extension("json.bad");
    std::filesystem::copy_file(path_, kept, std::filesystem::copy_options::overwrite_existing, ec);
  }
  if (!platform::write_file_synced(tmp, bytes) || !platform::replace_file(tmp, path_)) {
    ORVEX_WARN(log::kStorage, "storage: could not write {}", path_.string());
    return fail(ErrorCode::Io, "could not write " + path_.string());
  }
  keep_unreadable_ = false;
  return {};
}

}  // namespace orvex::storage
