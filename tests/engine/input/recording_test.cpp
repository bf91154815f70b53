/*
 * Tests how input recordings are written as text, saved, loaded and played back. The format tests
 * compare exact strings, and the file tests use temporary folders and look at both the returned
 * errors and the log. The replay test drives an InputState on a hand-moved clock, records each
 * frame just before begin_frame, then feeds the parsed text through a RecordingPlayer into a
 * second InputState. Both runs are reduced to one string per frame and must match.
 */
#include "engine/input/recording.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "tests/engine/input/test_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace orvex::input {
namespace {

using testkit::LogCapture;
using testkit::TempDir;

// The two frames cover both shapes a frame can take in the text: one without events, where the
// "events" member is left out, and one with a press and a release. The path stays unset, so tests
// that write to disk fill it in first.
Recording sample_recording() {
  Recording r;
  r.seed = 42;
  r.fps = 60;
  r.frames = {RecordedFrame{1.0f / 60.0f, {}},
              RecordedFrame{1.0f / 60.0f, {RecordedDown{Key::Enter, false}, RecordedUp{Key::Enter}}}};
  return r;
}

// Binary mode leaves line endings alone on Windows, so the result can be compared byte by byte
// with serialized text. A file that does not open gives an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The whole string is compared, so member order and the lack of white space are part of the format
// too.
TEST(RecordingFormat, MatchesTheDocumentedExample) {
  EXPECT_EQ(
      serialize_recording(sample_recording()),
      R"({"seed":42,"fps":60,"frames":[{"dt":0.016666668},{"dt":0.016666668,"events":[{"Down":["Enter",false]},{"Up":"Enter"}]}]})");
}

TEST(RecordingFormat, AutoRepeatAndTextAreWrittenAsDelivered) {
  Recording r;
  // The largest 64-bit seed has no exact double, so it would come out rounded if the number passed
  // through floating point on its way to the text.
  r.seed = std::numeric_limits<std::uint64_t>::max();
  r.fps = 144;
  // Two repeats in a row stay two separate events with the flag set to true. The text event holds
  // a tab, a quote and a backslash, which are escaped, and an é, which stays as plain UTF-8.
  r.frames = {RecordedFrame{
      0.25f,
      {RecordedDown{Key::ArrowDown, false}, RecordedDown{Key::ArrowDown, true},
       RecordedDown{Key::ArrowDown, true}, RecordedText{"a\t\"é\\"}, RecordedUp{Key::ArrowDown}}}};
  EXPECT_EQ(
      serialize_recording(r),
      R"({"seed":18446744073709551615,"fps":144,"frames":[{"dt":0.25,"events":[{"Down":["ArrowDown",false]},)"
      R"({"Down":["ArrowDown",true]},{"Down":["ArrowDown",true]},{"Text":"a\t\"é\\"},{"Up":"ArrowDown"}]}]})");
}

TEST(RecordingFormat, DtIsTheShortestTextOfTheFloat) {
  // The expected text has just enough digits to name the float: 0.1f is written as 0.1, not as
  // 0.100000001, while 1/60 needs the eight digits of 0.016666668.
  const std::pair<float, const char*> cases[] = {
      {1.0f / 60.0f, "0.016666668"}, {0.1f, "0.1"}, {1.0f / 30.0f, "0.033333335"}, {0.0123f, "0.0123"}};
  for (const auto& [dt, text] : cases) {
    Recording r;
    // Seed and fps keep their defaults, which the expected text shows as 0 and 60.
    r.frames = {RecordedFrame{dt, {}}};
    EXPECT_EQ(serialize_recording(r), std::string(R"({"seed":0,"fps":60,"frames":[{"dt":)") + text + "}]}");
  }
  // Every float reads back bit for bit.
  Recording r;
  // The list ends at the largest finite float, which must still be accepted; 1e300 in the table of
  // broken texts is past it and is refused.
  for (float dt :
       {0.0f, 1e-9f, 0.0166f, 0.2499999f, 0.25f, 1.0f / 7.0f, 3.4e38f, std::numeric_limits<float>::max()})
    r.frames.push_back({dt, {}});
  const auto back = parse_recording(serialize_recording(r));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->frames, r.frames);
}

TEST(RecordingFile, SaveLoadRoundTripCreatingFolders) {
  TempDir dir;
  Recording r = sample_recording();
  // Adds multi-byte text with a newline, and a repeat of a key that was never pressed before. The
  // recording is stored as it stands, without pairing presses and releases.
  r.frames.push_back(RecordedFrame{0.02f, {RecordedText{"日本\n"}, RecordedDown{Key::Numpad0, true}}});
  // Neither "a" nor "b" exists yet, so the save has to create both levels.
  r.path = dir.path() / "a" / "b" / "run.json";
  LogCapture logs;
  ASSERT_TRUE(save_recording(r));
  EXPECT_NE(logs.text().find("replay: saved 3 frames to " + r.path.string()), std::string::npos)
      << logs.text();
  const std::string text = read_file(r.path);
  EXPECT_EQ(text, serialize_recording(r));
  // The text ends with its closing brace, which the truncation test further down depends on.
  EXPECT_NE(text.back(), '\n');

  const auto loaded = load_recording(r.path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->seed, r.seed);
  EXPECT_EQ(loaded->fps, r.fps);
  EXPECT_EQ(loaded->frames, r.frames);
  // The path is not part of the JSON; loading fills it in from its argument.
  EXPECT_EQ(loaded->path, r.path);

  // Saving again truncates the old file.
  r.frames.resize(1);
  // With one frame left the new text is shorter than the old one, so leftover bytes would show as
  // a mismatch.
  ASSERT_TRUE(save_recording(r));
  EXPECT_EQ(read_file(r.path), serialize_recording(r));
}

TEST(RecordingFile, UnwritablePathWarnsAndReportsFailure) {
  TempDir dir;
  // A plain file stands where a folder is needed. This blocks the save whatever the rights of the
  // user running the test, which a read-only folder would not do for root.
  const auto blocker = dir.path() / "file";
  // The temporary stream closes at the end of this statement, so the "x" is on disk before the
  // first save is tried.
  std::ofstream(blocker) << "x";
  // Three ways to fail: the parent is a file, a folder would have to be created below a file, and
  // the target is itself a folder.
  for (const auto& path : {blocker / "run.json", blocker / "sub" / "run.json", dir.path()}) {
    Recording r = sample_recording();
    r.path = path;
    LogCapture logs;
    EXPECT_FALSE(save_recording(r)) << path;
    // Only the text up to the colon is checked, because the reason after it depends on the system.
    EXPECT_NE(logs.text().find("replay: could not save " + path.string() + ": "), std::string::npos)
        << logs.text();
    // The same failure seen through the other function: save_recording gives a bool and a warning,
    // write_recording returns the error itself.
    const Status written = write_recording(r);
    ASSERT_FALSE(written.has_value()) << path;
    EXPECT_EQ(written.error().code, ErrorCode::Io) << path;
  }
  EXPECT_EQ(read_file(blocker), "x");
}

TEST(RecordingFile, BrokenTextIsRejectedWithAReason) {
  struct Case {
    const char* text;
    const char* reason;  // a part of the error message
  };
  // The cases go from the outside in: the whole text, the top-level members, frames, events, then
  // event values. Some sit right at a limit: 4294967296 is 2^32, one more than 32 unsigned bits
  // hold, and 1e300 is a valid double but too large for a float. Key names must match in case, so
  // "enter" fails. The last case is not a raw string because it needs a real 0xff byte, which
  // cannot occur in UTF-8.
  const Case cases[] = {
      {"", "JSON"},
      {"{\"seed\":1,\"fps\":60,\"frames\":[]", "JSON"},
      {"[]", "object"},
      {R"({"fps":60,"frames":[]})", "seed"},
      {R"({"seed":-1,"fps":60,"frames":[]})", "seed"},
      {R"({"seed":1.5,"fps":60,"frames":[]})", "seed"},
      {R"({"seed":"1","fps":60,"frames":[]})", "seed"},
      {R"({"seed":1,"frames":[]})", "fps"},
      {R"({"seed":1,"fps":0,"frames":[]})", "fps"},
      {R"({"seed":1,"fps":4294967296,"frames":[]})", "fps"},
      {R"({"seed":1,"fps":60})", "frames"},
      {R"({"seed":1,"fps":60,"frames":{}})", "frames"},
      {R"({"seed":1,"fps":60,"frames":[],"extra":1})", "extra"},
      {R"({"seed":1,"fps":60,"frames":[1]})", "frame 0"},
      {R"({"seed":1,"fps":60,"frames":[{}]})", "frame 0: dt"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":"0.1"}]})", "frame 0: dt"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":-0.1}]})", "frame 0: dt"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":1e300}]})", "frame 0: dt"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"x":1}]})", "frame 0: unknown member"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0},{"dt":0,"events":{}}]})", "frame 1: events"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{}]}]})", "frame 0, event 0"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{"Up":"Enter","Text":"a"}]}]})", "event 0"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{"Up":"Enter"},{"Press":"Enter"}]}]})",
       "event 1: unknown event kind"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":["Enter"]}]})", "event 0"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{"Down":"Enter"}]}]})", "Down"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{"Down":["Enter"]}]}]})", "Down"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{"Down":["Enter",1]}]}]})", "Down"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{"Down":["Enter",false,1]}]}]})", "Down"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{"Down":["Return",false]}]}]})",
       "unknown key name \"Return\""},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{"Down":[7,false]}]}]})", "key name"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{"Up":"enter"}]}]})", "unknown key name"},
      {R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{"Text":5}]}]})", "Text"},
      {"{\"seed\":1,\"fps\":60,\"frames\":[{\"dt\":0,\"events\":[{\"Text\":\"\xff\"}]}]}", "JSON"},
  };
  for (const Case& c : cases) {
    const auto result = parse_recording(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_NE(result.error().message.find(c.reason), std::string::npos)
        << c.text << "\n  error: " << result.error().message;
    // Broken JSON and well-formed JSON with wrong content share one code; only the message tells
    // them apart.
    EXPECT_EQ(result.error().code, ErrorCode::InvalidData) << c.text;
  }
}

// Works for each shorter length because the last character is the brace that closes the outer
// object. With a newline after it, the text cut by one character would still be valid.
TEST(RecordingFile, EveryTruncationOfAValidFileIsRejected) {
  const std::string text = serialize_recording(sample_recording());
  // Without this check the loop could pass simply because the full text is refused as well.
  ASSERT_TRUE(parse_recording(text).has_value());
  for (std::size_t length = 0; length < text.size(); ++length) {
    EXPECT_FALSE(parse_recording(std::string_view(text).substr(0, length)).has_value()) << length;
  }
}

// A file that cannot be read is an Io error, one that reads but is not a
// recording is InvalidData; either way the message starts with the path.
TEST(RecordingFile, LoadErrorsNameTheFile) {
  struct Case {
    const char* file;
    // Puts whatever the case needs at the path before the load; the missing file's version does
    // nothing.
    std::function<void(const std::filesystem::path&)> make;
    const char* after_path;  // what follows the path in the message
    ErrorCode code;
  };
  // On Linux a folder can be opened for reading and fails only when read, so it must not slip
  // through as an empty text and be reported as InvalidData.
  const Case cases[] = {
      {"missing.json", [](const auto&) {}, ": ", ErrorCode::Io},
      {"folder.json", [](const auto& path) { std::filesystem::create_directory(path); }, ": ", ErrorCode::Io},
      {"broken.json",
       [](const auto& path) {
         std::ofstream(path) << R"({"seed":1,"fps":60,"frames":[{"dt":0,"events":[{"Up":"Nope"}]}]})";
       },
       ": frame 0, event 0: unknown key name", ErrorCode::InvalidData},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const auto path = dir.path() / c.file;
    c.make(path);
    const auto result = load_recording(path);
    ASSERT_FALSE(result.has_value()) << c.file;
    EXPECT_TRUE(result.error().message.starts_with(path.string() + c.after_path)) << result.error().message;
    EXPECT_EQ(result.error().code, c.code) << c.file;
  }
}

// What a screen could see of one frame: enough to tell two runs apart.
std::string observe(const InputState& input) {
  std::string seen;
  // Each state has its own mark, so a key that is both pressed and held in a frame adds
  // "+Enter=Enter". The fixed key order makes equal states give equal strings.
  for (const Key key : input::all_keys()) {
    if (input.key_pressed(key)) seen += "+" + std::string(input::key_name(key));
    if (input.key_repeated(key)) seen += "*" + std::string(input::key_name(key));
    if (input.key_released(key)) seen += "-" + std::string(input::key_name(key));
    if (input.key_held(key)) seen += "=" + std::string(input::key_name(key));
  }
  // Written as eleven digits in this order, so a difference in a failed comparison can be traced
  // to one query.
  const bool flags[] = {input.up(),       input.down(),    input.left(),      input.right(),
                        input.back(),     input.confirm(), input.enter_key(), input.space_key(),
                        input.home_key(), input.end_key(), input.digit_key()};
  seen += " ";
  for (const bool flag : flags) seen += flag ? '1' : '0';
  seen += " " + std::to_string(input.digit_index()) + " [" + input.typed_text() + "]";
  return seen;
}

// A scripted run: before each frame step, some window events arrive.
struct Script {
  // The index is the frame number, and an empty function means that nothing arrives before that
  // frame.
  std::vector<std::function<void(InputState&, input::testing::ManualClock&)>> before_frame;
};

Script sample_script() {
  Script s;
  auto& f = s.before_frame;
  // Creates 90 empty entries, 1.5 seconds at 60 frames per second; only those assigned below do
  // anything.
  f.resize(90);
  f[1] = [](InputState& in, auto&) { in.key_down(Key::ArrowDown, false); };
  f[20] = [](InputState& in, auto&) {
    in.key_down(Key::ArrowDown, true);
    // A control character sent as text, like the tab in frame 23, so both runs have to treat such
    // input alike.
    in.text_input("\x7f");
  };
  f[22] = [](InputState& in, auto&) { in.key_down(Key::ArrowDown, true); };
  f[23] = [](InputState& in, auto&) {
    in.key_up(Key::ArrowDown);
    in.text_input("hé\tllo");
  };
  // A tap, and another one two frames later.
  f[30] = [](InputState& in, auto&) {
    // The finger lands and lifts with no time in between, since the clock moves only after the
    // script's entry has run.
    in.touch(1, TouchPhase::Started, 10, 10);
    in.touch(1, TouchPhase::Ended, 10, 10);
  };
  f[32] = [](InputState& in, auto&) {
    in.touch(2, TouchPhase::Started, 10, 10);
    in.touch(2, TouchPhase::Ended, 10, 10);
  };
  // A long press while holding, lifted much later; a two-finger swipe.
  f[40] = [](InputState& in, auto&) { in.touch(3, TouchPhase::Started, 50, 50); };
  // Lifted 40 frames after it landed, about 0.67 seconds on the manual clock.
  f[80] = [](InputState& in, auto&) { in.touch(3, TouchPhase::Ended, 50, 50); };
  // Both fingers move 60 to the left at the same height: one from 100 to 40, the other from 120 to
  // 60.
  f[84] = [](InputState& in, auto&) {
    in.touch(4, TouchPhase::Started, 100, 100);
    in.touch(5, TouchPhase::Started, 120, 100);
    in.touch(4, TouchPhase::Moved, 40, 100);
    in.touch(5, TouchPhase::Moved, 60, 100);
    in.touch(4, TouchPhase::Ended, 40, 100);
    in.touch(5, TouchPhase::Ended, 60, 100);
  };
  // Two digits go down before the same frame, and 7 is already up again when the frame is read,
  // while 2 is never lifted.
  f[86] = [](InputState& in, auto&) {
    in.key_down(Key::Digit7, false);
    in.key_down(Key::Digit2, false);
    in.key_up(Key::Digit7);
  };
  return s;
}

TEST(RecordingReplay, ReplayedRunSeesTheSameFramesAndRecordsTheSameFile) {
  const Script script = sample_script();

  // The original run, recorded the way the main loop does it.
  input::testing::ManualClock clock;
  InputState input;
  // The input keeps a pointer to this clock, so the clock is declared first and is destroyed last.
  clock.attach(input);
  input.window_resized(640, 400);
  // Recorded frames hold events only while capture is on, as the last test in this file shows.
  input.set_capture(true);
  Recording recording;
  recording.seed = 1234;
  recording.fps = 60;
  std::vector<std::string> original;
  for (std::size_t i = 0; i < script.before_frame.size(); ++i) {
    if (script.before_frame[i]) script.before_frame[i](input, clock);
    clock.advance(1.0 / 60);
    // Every seventh frame gets another length, so a replay that assumed a constant dt would be
    // noticed. The clock above still moves by 1/60 each time.
    const float dt = (i % 7 == 0) ? 0.02f : 1.0f / 60.0f;
    // Recording comes before begin_frame in both loops, so events are stored with the frame that
    // is about to see them.
    record_frame(recording, dt, input);
    input.begin_frame();
    original.push_back(observe(input));
    input.end_frame();
  }
  ASSERT_EQ(recording.frames.size(), script.before_frame.size());
  const std::string text = serialize_recording(recording);

  // The replay, through the player and a fresh input state.
  auto loaded = parse_recording(text);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  RecordingPlayer player(std::move(*loaded));
  EXPECT_EQ(player.seed(), 1234u);
  EXPECT_EQ(player.fps(), 60u);
  // This state gets no manual clock, no window size and no touches. Gestures can reach it only as
  // the key events they became in the first run.
  InputState replay;
  replay.set_capture(true);
  Recording again;
  again.seed = player.seed();
  again.fps = player.fps();
  std::vector<std::string> replayed;
  while (const auto dt = player.feed_next(replay)) {
    // The position has already moved past the frame just fed: after the first call it is 1 and the
    // frame is number 0.
    EXPECT_EQ(*dt, recording.frames[player.position() - 1].dt);
    // Events fed by the player are captured like live ones, so recording a replay must give the
    // same file again.
    record_frame(again, *dt, replay);
    replay.begin_frame();
    replayed.push_back(observe(replay));
    replay.end_frame();
  }
  EXPECT_TRUE(player.done());
  EXPECT_FALSE(player.feed_next(replay).has_value());
  // Stops here on a length mismatch, because the loop below indexes both lists.
  ASSERT_EQ(replayed.size(), original.size());
  for (std::size_t i = 0; i < original.size(); ++i) EXPECT_EQ(replayed[i], original[i]) << "frame " << i;
  EXPECT_EQ(serialize_recording(again), text);

  // The script did exercise gestures: taps, the long press and the swipe.
  EXPECT_NE(text.find(R"({"Down":["Space",false]})"), std::string::npos);
  // The script calls key_down for neither Space nor Backspace, so finding them shows that gestures
  // are stored as keys.
  EXPECT_NE(text.find(R"({"Down":["Backspace",false]})"), std::string::npos);
  // Each tap presses Enter in the frame it arrived before, and the second is not lost although it
  // follows two frames later.
  EXPECT_NE(original[30].find("+Enter"), std::string::npos);
  EXPECT_NE(original[32].find("+Enter"), std::string::npos);
}

TEST(RecordingReplay, FramesWithoutCaptureHaveNoEvents) {
  InputState input;
  Recording r;
  input.key_down(Key::KeyA, false);
  // The frame and its dt are still added, so the timing is kept while the key press is missing.
  record_frame(r, 0.01f, input);
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_TRUE(r.frames[0].events.empty());
}

}  // namespace
}  // namespace orvex::input
