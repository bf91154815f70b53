/*
 * Collects input frames into a recording, writes them as JSON, and reads them back for replay.
 * Saving runs from record_frame through serialize_recording to the file; loading runs from the
 * file through parse_recording, which checks the document, then each frame, then each event, and
 * stops at the first fault. The writer and the parser must agree on member names and shapes,
 * because the parser refuses members it does not know. During replay, RecordingPlayer passes each
 * stored event to the InputState and hands back the frame's dt.
 */
#include "engine/input/recording.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/platform/files.h"

namespace orvex::input {
namespace {

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// The double whose shortest decimal form is the shortest form of the float,
// so the JSON writer prints 0.016666668 rather than 0.01666666753590107.
double shortest_as_double(float value) {
  // JSON has no infinity or NaN, and the library would write null, which parse_frame refuses as a
  // dt. Zero keeps the recording loadable.
  if (!std::isfinite(value)) return 0.0;
  char buffer[64];
  // Without a precision argument, to_chars emits the fewest digits that read back as the same
  // float. Parsing those digits as a double gives the JSON writer a value it prints equally short.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double result = 0.0;
  std::from_chars(buffer, written.ptr, result);
  return result;
}

// The single member's name carries the kind: {"Down":["KeyW",false]}, {"Up":"KeyW"} or
// {"Text":"a"}. parse_event expects exactly these shapes, so change both together.
OrderedJson event_to_json(const RecordedEvent& event) {
  struct Visitor {
    OrderedJson operator()(const RecordedDown& e) const {
      OrderedJson j = OrderedJson::object();
      j["Down"] = OrderedJson::array({std::string(key_name(e.key)), e.repeat});
      return j;
    }
    OrderedJson operator()(const RecordedUp& e) const {
      OrderedJson j = OrderedJson::object();
      j["Up"] = std::string(key_name(e.key));
      return j;
    }
    OrderedJson operator()(const RecordedText& e) const {
      OrderedJson j = OrderedJson::object();
      j["Text"] = e.text;
      return j;
    }
  };
  return std::visit(Visitor{}, event);
}

// Every fault of the text is damaged data.
std::unexpected<Error> invalid(std::string message) {
  return fail(ErrorCode::InvalidData, std::move(message));
}

// Frame and event numbers in messages count from zero, matching their array indexes.
std::string where(std::size_t frame) { return "frame " + std::to_string(frame); }
std::string where(std::size_t frame, std::size_t event) {
  return where(frame) + ", event " + std::to_string(event);
}

std::expected<Key, Error> parse_key(const Json& value, const std::string& context) {
  if (!value.is_string()) return invalid(context + ": key name is not a string");
  const auto& name = value.get_ref<const std::string&>();
  const auto key = key_from_name(name);
  if (!key) return invalid(context + ": unknown key name \"" + name + "\"");
  return *key;
}

std::expected<RecordedEvent, Error> parse_event(const Json& value, const std::string& context) {
  // The size check also guarantees that begin() below refers to a real member.
  if (!value.is_object() || value.size() != 1) {
    return invalid(context + ": an event must be an object with exactly one member");
  }
  const auto first = value.begin();
  const std::string& kind = first.key();
  const Json& data = first.value();
  if (kind == "Down") {
    // The size is tested before data[1] is touched, because indexing a const JSON array past its
    // end is undefined.
    if (!data.is_array() || data.size() != 2 || !data[1].is_boolean()) {
      return invalid(context + ": Down must be [key name, repeat flag]");
    }
    auto key = parse_key(data[0], context);
    if (!key) return std::unexpected(std::move(key.error()));
    return RecordedDown{*key, data[1].get<bool>()};
  }
  if (kind == "Up") {
    auto key = parse_key(data, context);
    if (!key) return std::unexpected(std::move(key.error()));
    return RecordedUp{*key};
  }
  if (kind == "Text") {
    if (!data.is_string()) return invalid(context + ": Text must be a string");
    return RecordedText{data.get<std::string>()};
  }
  return invalid(context + ": unknown event kind \"" + kind + "\"");
}

// The index serves only to locate faults in messages; a frame's place in time comes from its order
// in the array.
std::expected<RecordedFrame, Error> parse_frame(const Json& value, std::size_t index) {
  const std::string context = where(index);
  if (!value.is_object()) return invalid(context + ": not an object");
  for (const auto& [name, member] : value.items()) {
    if (name != "dt" && name != "events") {
      return invalid(context + ": unknown member \"" + name + "\"");
    }
  }
  const auto dt = value.find("dt");
  if (dt == value.end() || !dt->is_number()) return invalid(context + ": dt is missing or not a number");
  const double seconds = dt->get<double>();
  // The writer gives the largest float as 3.4028235e+38, a little above its
  // exact value; that still rounds to it, anything larger does not fit.
  constexpr double kLargestDt = 3.4028235e+38;
  // The range is checked while the value is still a double, since converting one that is beyond
  // float's range is undefined behaviour.
  if (!std::isfinite(seconds) || seconds < 0.0 || seconds > kLargestDt) {
    return invalid(context + ": dt out of range");
  }
  RecordedFrame frame;
  frame.dt = static_cast<float>(seconds);
  // A missing events member is legal and means a frame without input, which is how the writer
  // stores one. An empty array gives the same result.
  const auto events = value.find("events");
  if (events != value.end()) {
    if (!events->is_array()) return invalid(context + ": events is not an array");
    frame.events.reserve(events->size());
    for (std::size_t i = 0; i < events->size(); ++i) {
      auto event = parse_event((*events)[i], where(index, i));
      if (!event) return std::unexpected(std::move(event.error()));
      frame.events.push_back(std::move(*event));
    }
  }
  return frame;
}

}  // namespace

// A frame is appended even when nothing was captured, so replay keeps the same number of steps and
// their dt values.
void record_frame(Recording& recording, float dt, InputState& input) {
  recording.frames.push_back(RecordedFrame{dt, input.take_captured()});
}

// The ordered JSON type keeps members in insertion order, so seed and fps come before the long
// frame list.
std::string serialize_recording(const Recording& recording) {
  OrderedJson frames = OrderedJson::array();
  for (const RecordedFrame& frame : recording.frames) {
    OrderedJson f = OrderedJson::object();
    f["dt"] = shortest_as_double(frame.dt);
    // Quiet frames shrink to {"dt":0.016666668}.
    if (!frame.events.empty()) {
      OrderedJson events = OrderedJson::array();
      for (const RecordedEvent& event : frame.events) events.push_back(event_to_json(event));
      f["events"] = std::move(events);
    }
    frames.push_back(std::move(f));
  }
  OrderedJson doc = OrderedJson::object();
  doc["seed"] = recording.seed;
  doc["fps"] = recording.fps;
  doc["frames"] = std::move(frames);
  // Text that is not valid UTF-8 is written with replacement characters
  // rather than failing the whole file.
  return doc.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

Status write_recording(const Recording& recording) {
  const std::filesystem::path folder = recording.path.parent_path();
  // A bare file name has an empty parent, so there is no folder to create.
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(ErrorCode::Io, ec.message());
  }
  // The whole text is built before the file is opened, because "wb" empties an existing file at
  // once.
  const std::string text = serialize_recording(recording);
  std::FILE* file = platform::open_file(recording.path, "wb");
  if (file == nullptr) return fail(ErrorCode::Io, std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Saved immediately, since fclose may overwrite errno.
  const int write_errno = errno;
  // fclose flushes what is still buffered, so a full disk may only show up here. It runs before
  // either error return so that the file is closed on both paths.
  const bool closed = std::fclose(file) == 0;
  if (!written) return fail(ErrorCode::Io, std::strerror(write_errno));
  if (!closed) return fail(ErrorCode::Io, std::strerror(errno));
  return {};
}

bool save_recording(const Recording& recording) {
  const auto result = write_recording(recording);
  if (!result) {
    ORVEX_WARN(log::kApp, "replay: could not save {}: {}", recording.path.string(), result.error().message);
    return false;
  }
  ORVEX_INFO(log::kApp, "replay: saved {} frames to {}", recording.frames.size(), recording.path.string());
  return true;
}

std::expected<Recording, Error> parse_recording(std::string_view text) {
  Json doc;
  // The JSON library reports syntax errors by throwing; they are turned into the same InvalidData
  // result as the other faults.
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    return invalid(std::string("not valid JSON: ") + e.what());
  }
  if (!doc.is_object()) return invalid("not a JSON object");
  for (const auto& [name, member] : doc.items()) {
    if (name != "seed" && name != "fps" && name != "frames") {
      return invalid("unknown member \"" + name + "\"");
    }
  }
  Recording recording;
  const auto seed = doc.find("seed");
  // The parser stores only non-negative integer literals as unsigned: 0 passes, while -1 and 1.0
  // are refused. An integer too large for 64 bits becomes a floating-point number and is refused
  // too.
  if (seed == doc.end() || !seed->is_number_unsigned()) {
    return invalid("seed is missing or not a non-negative integer");
  }
  recording.seed = seed->get<std::uint64_t>();
  const auto fps = doc.find("fps");
  // Compared as a 64-bit value before narrowing: 4294967296 is rejected here, whereas the cast
  // below would turn it into 0.
  if (fps == doc.end() || !fps->is_number_unsigned() || fps->get<std::uint64_t>() == 0 ||
      fps->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return invalid("fps is missing or not a positive 32-bit integer");
  }
  recording.fps = static_cast<std::uint32_t>(fps->get<std::uint64_t>());
  const auto frames = doc.find("frames");
  if (frames == doc.end() || !frames->is_array()) {
    return invalid("frames is missing or not an array");
  }
  recording.frames.reserve(frames->size());
  // One bad frame rejects the whole recording; frames already parsed are dropped.
  for (std::size_t i = 0; i < frames->size(); ++i) {
    auto frame = parse_frame((*frames)[i], i);
    if (!frame) return std::unexpected(std::move(frame.error()));
    recording.frames.push_back(std::move(*frame));
  }
  return recording;
}

std::expected<Recording, Error> load_recording(const std::filesystem::path& path) {
  std::FILE* file = platform::open_file(path, "rb");
  if (file == nullptr) return fail(ErrorCode::Io, path.string() + ": " + std::strerror(errno));
  std::string text;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  // fread returns 0 both at the end of the file and on an error, so ferror must tell them apart,
  // and it must be asked before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return fail(ErrorCode::Io, path.string() + ": read error");
  auto recording = parse_recording(text);
  // The error code is kept and the path is put in front, giving a message such as "run.json: frame
  // 3, event 0: Text must be a string".
  if (!recording) return fail(recording.error().code, path.string() + ": " + recording.error().message);
  // Set here because the parser sees only text and leaves the path empty.
  recording->path = path;
  return recording;
}

void apply_event(const RecordedEvent& event, InputState& input) {
  if (const auto* down = std::get_if<RecordedDown>(&event)) {
    input.key_down(down->key, down->repeat);
  } else if (const auto* up = std::get_if<RecordedUp>(&event)) {
    input.key_up(up->key);
  } else {
    input.text_input(std::get<RecordedText>(event).text);
  }
}

std::optional<float> RecordingPlayer::feed_next(InputState& input) {
  // This guards the index below; an empty recording is done from the start.
  if (done()) return std::nullopt;
  // The position advances before the events are delivered, so position() equals the number of
  // frames handed out, including this one.
  const RecordedFrame& frame = recording_.frames[next_++];
  for (const RecordedEvent& event : frame.events) apply_event(event, input);
  return frame.dt;
}

}  // namespace orvex::input
