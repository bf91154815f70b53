#pragma once
// Input recording: the random seed, the frame rate and, for every frame step,
// its clamped dt and the key and text events that arrived before it. Written
// once as one line of compact JSON; read back by the player, which feeds the
// events through the input state's own entry points. Main thread only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"
#include "engine/input/input_state.h"
#include "engine/input/recorded_event.h"

namespace orvex::input {

struct RecordedFrame {
  float dt = 0.0f;  // seconds, the clamped value handed to the screens
  std::vector<RecordedEvent> events;
  bool operator==(const RecordedFrame&) const = default;
};

struct Recording {
  std::filesystem::path path;
  std::vector<RecordedFrame> frames;
  std::uint64_t seed = 0;
  std::uint32_t fps = 60;
};

// Appends one frame with the events captured since the previous frame.
void record_frame(Recording& recording, float dt, InputState& input);

// The file's text: {"seed":…,"fps":…,"frames":[…]} with no spaces and no
// trailing newline; dt in the shortest form that reads back as the same float.
std::string serialize_recording(const Recording& recording);

// Creates missing folders and writes the file. The error (Io) says what
// failed.
Status write_recording(const Recording& recording);

// write_recording plus the log lines "replay: saved {n} frames to {path}" or
// "replay: could not save {path}: {error}". Returns whether it was saved.
bool save_recording(const Recording& recording);

// Reads recording text; rejects anything that is not a well-formed recording
// with InvalidData and a message naming what is wrong (the path stays empty).
std::expected<Recording, Error> parse_recording(std::string_view text);

// Reads and parses a file; the message names the file. Io when the file
// cannot be read, else the error of parse_recording.
std::expected<Recording, Error> load_recording(const std::filesystem::path& path);

// Feeds a recording back, frame by frame, through the input entry points.
// The caller seeds its random generator with seed() and, for every frame,
// calls feed_next and then runs its frame step with the returned dt.
class RecordingPlayer {
 public:
  explicit RecordingPlayer(Recording recording) : recording_(std::move(recording)) {}

  std::uint64_t seed() const { return recording_.seed; }
  std::uint32_t fps() const { return recording_.fps; }
  std::size_t frame_count() const { return recording_.frames.size(); }
  std::size_t position() const { return next_; }
  bool done() const { return next_ >= recording_.frames.size(); }

  // Delivers the next frame's events (key_down, key_up, text_input) in order
  // and returns its dt; nothing once every frame has been fed.
  std::optional<float> feed_next(InputState& input);

 private:
  Recording recording_;
  std::size_t next_ = 0;
};

// Delivers one recorded event through the matching entry point.
void apply_event(const RecordedEvent& event, InputState& input);

}  // namespace orvex::input
