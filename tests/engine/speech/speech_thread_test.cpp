/*
 * Drives the speech thread through its handle, with a scripted fake in place of real backends, and
 * checks the calls the fake recorded, the backend name and the exact log lines. Commands and
 * availability reports are handled on the speech thread, so a test calls flush before it reads
 * results. What the fake offers is set before the report or command that makes the thread look for
 * a backend. The later tables check the helpers for trimming, voice choice and error names
 * directly, without a thread.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/speech/backends/none_backend.h"
#include "engine/speech/speech.h"
#include "tests/support/fake_speech_backend.h"
#include "tests/support/log_capture.h"

namespace orvex::speech {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Generous bound for waits on the speech thread; a passing test never waits
// this long.
constexpr auto kWait = 5s;

// No voice features is what makes a backend a screen reader here: the thread hands it the language
// itself instead of picking a voice, and window_ready leaves it in place.
FakeBackendSpec screen_reader(std::string name = "reader") {
  FakeBackendSpec spec;
  spec.name = std::move(name);
  spec.features = 0;
  return spec;
}

// `current` is an index into `voices`, and the "set_voice" lines in the call list use the same
// indexes.
FakeBackendSpec engine(std::string name, std::vector<FakeVoice> voices, std::size_t current = 0) {
  FakeBackendSpec spec;
  spec.name = std::move(name);
  spec.features = kVoiceFeatures;
  spec.voices = std::move(voices);
  spec.current_voice = current;
  return spec;
}

class SpeechThreadTest : public ::testing::Test {
 protected:
  // Returns without waiting for the first look for a backend; a test that depends on its outcome
  // has to flush first.
  SpeechHandle start(SpeechOptions options = {}) { return SpeechHandle::start(options, fake->factory()); }

  // Starts with backend available and waits until the thread took it.
  SpeechHandle start_with(const FakeBackendSpec& backend, SpeechOptions options = {}) {
    // Set before the start, because the thread looks for a backend as soon as it runs and could
    // otherwise find nothing.
    fake->set_available(backend);
    auto handle = start(options);
    EXPECT_TRUE(handle.flush(kWait));
    EXPECT_EQ(handle.backend_name(), backend.name);
    return handle;
  }

  // The prefix "speak" also matches the "speak!" lines of interrupting speech, so a check on it
  // sees both kinds in the order they were made.
  std::vector<std::string> lines_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& line : fake->calls()) {
      if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
  }

  // For events that no flush can order, such as a timed retry. The whole line has to match, not
  // just its start.
  bool wait_for(const std::string& line) {
    return fake->wait_for_call([&](const std::string& l) { return l == line; }, kWait);
  }

  // Members are destroyed in reverse order and a test's handles go before both, so the log is
  // still being captured while the handles and the fake shut down.
  testkit::LogCapture logs{"info,orvex::speech=debug"};
  std::shared_ptr<FakeSpeech> fake = FakeSpeech::make();
};

TEST_F(SpeechThreadTest, SpeaksInOrderTrimmedAndWithInterrupt) {
  auto speech = start_with(screen_reader());
  speech.speak("one", false);
  speech.speak("  two\t", true);
  speech.speak(" \n\u3000 ", false);  // nothing left after trimming
  speech.speak("three", false);
  ASSERT_TRUE(speech.flush(kWait));
  // The fake writes "speak!" for a call with interrupt set. The text of only white space leaves no
  // line, so four speak commands give three calls.
  EXPECT_THAT(lines_starting("speak"),
              ElementsAre("speak reader: one", "speak! reader: two", "speak reader: three"));
  EXPECT_EQ(logs.count("speech!: two"), 1);
  EXPECT_EQ(logs.count("speech: using reader"), 1);
  // No command here asks for a volume: the thread sets it once when it takes the backend.
  EXPECT_THAT(lines_starting("volume"), ElementsAre("volume reader 1.0"));
}

TEST_F(SpeechThreadTest, TranscriptAndEnabledSwitch) {
  struct Case {
    bool enabled;
    bool keep_transcript;
  };
  for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    SCOPED_TRACE(::testing::Message() << "enabled " << c.enabled << " transcript " << c.keep_transcript);
    // The four cases share one fake, so the lines of the case before would otherwise be counted
    // again.
    fake->clear_calls();
    SpeechOptions options;
    options.speech_enabled = c.enabled;
    options.keep_transcript = c.keep_transcript;
    auto speech = start_with(screen_reader(), options);
    speech.speak(" hello ", false);
    // Blank text is dropped even with interrupt set: it adds nothing to the transcript and makes
    // no backend call.
    speech.speak("   ", true);
    ASSERT_TRUE(speech.flush(kWait));
    // The two switches are independent. With speech off and the transcript on, "hello" is
    // recorded, already trimmed, though the backend never hears it.
    if (c.keep_transcript) {
      EXPECT_THAT(speech.transcript(), ElementsAre("hello"));
    } else {
      EXPECT_THAT(speech.transcript(), IsEmpty());
    }
    if (c.enabled) {
      EXPECT_THAT(lines_starting("speak"), ElementsAre("speak reader: hello"));
    } else {
      EXPECT_THAT(lines_starting("speak"), IsEmpty());
    }
  }
}

TEST_F(SpeechThreadTest, EmbeddedNulFailsLikeABackendError) {
  auto speech = start_with(screen_reader());
  // The length is given because a plain literal would end at the NUL and leave only "a".
  speech.speak(std::string("a\0b", 3), false);
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_THAT(lines_starting("speak"), IsEmpty());
  // The text is refused before the fake records a speak call, yet the thread treats it like any
  // failed speak and looks for a backend again.
  EXPECT_EQ(logs.count("speech: speak failed: InvalidParam; choosing a backend again"), 1);
}

TEST_F(SpeechThreadTest, SetLanguageChoosesTheFirstVoiceOfThePrimaryLanguage) {
  auto speech =
      start_with(engine("engine", {{"us", "en-US"}, {"portugal", "pt-PT"}, {"brazil", "pt-BR"}}, 0));
  speech.set_language("pt_BR");
  ASSERT_TRUE(speech.flush(kWait));
  // "pt_BR" is reduced to "pt", and the first voice with that language is index 1, pt-PT. The
  // exact region at index 2 does not win over list order.
  EXPECT_THAT(lines_starting("set_voice"), ElementsAre("set_voice engine 1"));
  EXPECT_EQ(logs.count("speech: voice portugal for language pt_BR"), 1);
}

TEST_F(SpeechThreadTest, SetLanguageKeepsAMatchingCurrentVoice) {
  auto speech = start_with(engine("engine", {{"us", "en-US"}, {"brazil", "pt-BR"}, {"gb", "en-GB"}}, 2));
  // The current voice is index 2, en-GB. Its primary language equals "EN" once case is ignored, so
  // the thread does not move to en-US at index 0.
  speech.set_language("EN");
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_THAT(lines_starting("set_voice"), IsEmpty());
}

TEST_F(SpeechThreadTest, UnreadableVoiceListsChooseNothing) {
  // A failed count empties the list; so does any unreadable name.
  auto spec = engine("engine", {{"us", "en-US"}, {"es", "es-ES"}});
  // With a readable list, "es" would select index 1, so the absence of a set_voice call comes from
  // the failed count.
  spec.count_error = ErrorCode::Internal;
  auto speech = start_with(spec);
  speech.set_language("es");
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_THAT(lines_starting("set_voice"), IsEmpty());
}

TEST_F(SpeechThreadTest, ScreenReaderGetsTheLanguageItself) {
  auto speech = start_with(screen_reader());
  speech.set_language("es_MX");
  ASSERT_TRUE(speech.flush(kWait));
  // The tag arrives as it was given, underscore and region included; only the voice search reduces
  // it to a primary language.
  EXPECT_THAT(lines_starting("set_language"), ElementsAre("set_language reader es_MX"));
  EXPECT_THAT(lines_starting("set_voice"), IsEmpty());
}

TEST_F(SpeechThreadTest, LanguageIsAppliedToALaterBackend) {
  fake->set_available(std::nullopt);
  SpeechOptions options;
  options.retry_interval = 1h;  // only the availability report may find it
  auto speech = start(options);
  speech.set_language("es");
  // Makes sure that the first look and the language command are over while nothing is available.
  // Without it the first look could already find the engine set below.
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), "none");
  fake->set_available(engine("engine", {{"us", "en-US"}, {"spain", "es"}}, 0));
  // The report prompts a new look, so the engine has to be on offer before it is sent.
  fake->report("engine", true);
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), "engine");
  // The thread kept "es" from the time without a backend and applies it to the new one: "spain" is
  // index 1, while the engine started at index 0.
  EXPECT_THAT(lines_starting("set_voice"), ElementsAre("set_voice engine 1"));
  EXPECT_EQ(logs.count("speech: engine is now available"), 1);
  EXPECT_EQ(logs.count("speech: now using engine"), 1);
  EXPECT_EQ(logs.count("speech: no Prism backend: BackendNotAvailable"), 1);
  EXPECT_EQ(logs.count("speech: no Prism backend; will keep looking"), 1);
}

TEST_F(SpeechThreadTest, BackendAppearingLaterIsFoundByTheRetry) {
  fake->set_available(std::nullopt);
  SpeechOptions options;
  options.retry_interval = 10ms;
  auto speech = start(options);
  // The first look may run before or after this line. Either it finds the reader itself or a retry
  // does, and the checks below hold both ways.
  fake->set_available(screen_reader());
  // A flush alone could return before the next retry is due, so the creation is waited for first.
  ASSERT_TRUE(wait_for("create reader"));
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), "reader");
  speech.speak("found", false);
  ASSERT_TRUE(wait_for("speak reader: found"));
}

TEST_F(SpeechThreadTest, TwoReportsOfTheSameBackendKeepIt) {
  auto speech = start_with(screen_reader());
  fake->report("reader", true);
  fake->report("reader", true);
  ASSERT_TRUE(speech.flush(kWait));
  // One creation comes from the start and one from each report. Two of the three are freed again,
  // which leaves one live backend.
  EXPECT_THAT(lines_starting("create"), ElementsAre("create reader", "create reader", "create reader"));
  EXPECT_THAT(lines_starting("free"), ElementsAre("free reader", "free reader"));
  // The name did not change, so the switch is not announced.
  EXPECT_EQ(logs.count("speech: now using reader"), 0);
  EXPECT_EQ(fake->live_backends(), 1);
}

TEST_F(SpeechThreadTest, BackendGoneThenBack) {
  auto speech = start_with(screen_reader());
  fake->set_available(std::nullopt);
  // The fake's offer is already empty, so the look that follows this report finds no replacement
  // and the thread goes on with "none".
  fake->report("reader", false);
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), "none");
  EXPECT_EQ(logs.count("speech: reader is now gone"), 1);
  EXPECT_EQ(logs.count("speech: no backend available any more; will keep looking"), 1);
  // Spoken while there is no backend, so it is dropped rather than kept for the next one.
  speech.speak("lost", false);
  fake->set_available(screen_reader("other"));
  fake->report("other", true);
  // Sent after the report, so the thread has taken "other" by the time it reaches this text.
  speech.speak("heard", false);
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_THAT(lines_starting("speak"), ElementsAre("speak other: heard"));
}

TEST_F(SpeechThreadTest, FailedSpeakDropsSpeechUntilABackendIsFound) {
  auto failing = screen_reader("broken");
  failing.speak_error = ErrorCode::SpeakFailure;
  auto speech = start_with(failing);
  // The running backend stays in use until its speak fails; the look after that failure then finds
  // nothing.
  fake->set_available(std::nullopt);
  speech.speak("first", false);
  speech.speak("dropped", false);
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), "none");
  EXPECT_EQ(logs.count("speech: speak failed: SpeakFailure; choosing a backend again"), 1);
  fake->set_available(screen_reader("fresh"));
  fake->report("fresh", true);
  speech.speak("again", false);
  ASSERT_TRUE(speech.flush(kWait));
  // "first" is listed because the fake records the call before it fails. It is not repeated on the
  // new backend, and "dropped" never reaches any.
  EXPECT_THAT(lines_starting("speak"), ElementsAre("speak broken: first", "speak fresh: again"));
}

// Each row starts with `current` in use, puts `offered` in its place as what the fake can create,
// and names the backend expected after window_ready. Only an engine facing a screen reader is
// replaced.
TEST_F(SpeechThreadTest, WindowReadyTable) {
  struct Case {
    const char* what;
    FakeBackendSpec current;
    std::optional<FakeBackendSpec> offered;
    std::string expected_name;
  };
  const Case cases[] = {
      {"a screen reader is never replaced", screen_reader(), engine("engine", {{"us", "en-US"}}), "reader"},
      {"an engine gives way to a screen reader", engine("engine", {{"us", "en-US"}}), screen_reader(),
       "reader"},
      {"an engine stays when another engine is offered", engine("engine", {{"us", "en-US"}}),
       engine("second", {{"us", "en-US"}}), "engine"},
      {"nothing offered keeps the engine", engine("engine", {{"us", "en-US"}}), std::nullopt, "engine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake->clear_calls();
    auto speech = start_with(c.current);
    fake->set_available(c.offered);
    speech.window_ready();
    ASSERT_TRUE(speech.flush(kWait));
    EXPECT_EQ(speech.backend_name(), c.expected_name);
    // The handle of the row before is gone by now, so one live backend means that whichever
    // candidate was not kept has been freed.
    EXPECT_EQ(fake->live_backends(), 1);
    // With a screen reader in use the thread does not even create a candidate, so the only
    // creation is the one at the start.
    if (c.current.features == 0) {
      EXPECT_EQ(lines_starting("create").size(), 1u);
    }
  }
}

// Without a backend in use, window_ready leads to the same kind of look as an availability report,
// and whatever is found is taken.
TEST_F(SpeechThreadTest, WindowReadyWithoutBackendLooksForOne) {
  fake->set_available(std::nullopt);
  SpeechOptions options;
  options.retry_interval = 1h;
  auto speech = start(options);
  fake->set_available(screen_reader());
  speech.window_ready();
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), "reader");
}

TEST_F(SpeechThreadTest, ProviderFailureRunsSilently) {
  fake->fail_init(ErrorCode::LibraryLoadFailed);
  // A reader is on offer, but creation needs a working provider: after the failed init neither the
  // start nor window_ready creates anything.
  fake->set_available(screen_reader());
  auto speech = start();
  speech.speak("nobody hears", false);
  speech.window_ready();
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), "none");
  EXPECT_THAT(lines_starting("create"), IsEmpty());
  EXPECT_EQ(logs.count("speech: Prism unavailable: LibraryLoadFailed"), 1);
  // The look asked for by window_ready must not repeat this message.
  EXPECT_EQ(logs.count("speech: no Prism backend; will keep looking"), 1);
}

TEST_F(SpeechThreadTest, ShutdownFreesTheBackend) {
  auto speech = start_with(screen_reader());
  EXPECT_TRUE(speech.shutdown());
  // A true result from shutdown means that the thread ended in time, so the backend is already
  // freed and this can be read without a wait.
  EXPECT_EQ(fake->live_backends(), 0);
  EXPECT_THAT(lines_starting("free"), ElementsAre("free reader"));
  speech.speak("after shutdown", false);  // ignored, never blocks
  // No thread is left to answer the flush, so it can only give up; the short limit keeps the test
  // quick.
  EXPECT_FALSE(speech.flush(10ms));
}

TEST_F(SpeechThreadTest, HangingBackendNeitherBlocksTheGameNorShutdown) {
  SpeechOptions options;
  // Bounds how long shutdown waits for the stuck thread, and so keeps the test itself from
  // hanging.
  options.shutdown_wait = 50ms;
  auto speech = start_with(screen_reader(), options);
  fake->hang();
  const auto before = std::chrono::steady_clock::now();
  // The calls only hand over commands, so a hundred of them return while the backend is stuck.
  // Even numbers interrupt, odd ones queue.
  for (int i = 0; i < 100; ++i) speech.speak("stuck " + std::to_string(i), i % 2 == 0);
  speech.set_language("es");
  speech.window_ready();
  EXPECT_FALSE(speech.shutdown());  // the thread is left behind, not waited for
  // Far above the 50 ms shutdown wait, which leaves room for a slow machine and still catches a
  // call that blocks.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  EXPECT_EQ(logs.count("speech: the speech thread did not stop in time; leaving it behind"), 1);
  // Once the hanging call returns, the thread left behind makes no further
  // backend calls: it frees the backend and ends.
  fake->release();
  ASSERT_TRUE(wait_for("free reader"));
  // At most the call that hung is recorded; the commands still waiting behind it are discarded,
  // the language change included.
  EXPECT_LE(lines_starting("speak").size(), 1u);
  EXPECT_THAT(lines_starting("set_language"), IsEmpty());
}

// The voice that comes with the game, for the looks for a speech service.
FakeBackendSpec builtin_voice() {
  FakeBackendSpec spec = engine("espeak-ng", {{"English", "en"}});
  spec.builtin = true;
  return spec;
}

// Options whose clock reads `now_ms`, stepped by the test; no retries of a
// failed backend come within a test's steps.
SpeechOptions stepped_clock(const std::atomic<std::int64_t>& now_ms) {
  SpeechOptions options;
  options.retry_interval = 1h;
  // The clock holds a reference, so `now_ms` has to outlive the handle: the tests declare it
  // first. It is atomic because the speech thread reads it while the test steps it.
  options.clock = [&now_ms] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms.load()));
  };
  return options;
}

// While the built-in voice speaks, the thread looks for a speech service
// every probe interval of its clock (a stepped one here) and takes the
// first that answers; the look happens on the speech thread, starts no
// second built-in voice, and once a service speaks the looking stops.
TEST_F(SpeechThreadTest, BuiltInVoiceGivesWayToAServiceThatStartsLater) {
  std::atomic<std::int64_t> now_ms{0};
  SpeechOptions options = stepped_clock(now_ms);
  options.service_probe_interval = 5s;
  auto handle = start_with(builtin_voice(), options);
  // "create" lines are full looks that may start the built-in voice, "look" lines are looks for a
  // service only. Counting them apart shows which kind the thread made.
  const auto creates = [&] { return lines_starting("create").size(); };
  const auto looks = [&] { return lines_starting("look").size(); };
  ASSERT_EQ(creates(), 1u);

  // No service yet: a due look finds none, and the built-in voice stays
  // without a second one being started and freed.
  now_ms = 5000;
  // The clock moves only by hand, so the due look has to be over once this flush returns.
  ASSERT_TRUE(handle.flush(kWait));
  EXPECT_THAT(lines_starting("look"), ElementsAre("look none"));
  EXPECT_EQ(creates(), 1u);
  EXPECT_THAT(lines_starting("free"), IsEmpty());
  EXPECT_EQ(handle.backend_name(), "espeak-ng");

  // A service starts; the next look is not due before its interval.
  fake->set_available(screen_reader("service"));
  // The last look was at 5000, so only 4999 ms have passed and the interval of 5000 ms is not
  // over.
  now_ms = 9999;
  handle.speak("still built in", false);
  ASSERT_TRUE(handle.flush(kWait));
  EXPECT_EQ(looks(), 1u);
  EXPECT_EQ(handle.backend_name(), "espeak-ng");

  // Now 10000 - 5000 = 5000 ms have passed and the look is due. It comes before the queued text,
  // so "hello" already goes to the service.
  now_ms = 10000;
  handle.speak("hello", false);
  ASSERT_TRUE(handle.flush(kWait));
  EXPECT_EQ(handle.backend_name(), "service");
  EXPECT_THAT(lines_starting("speak"),
              ElementsAre("speak espeak-ng: still built in", "speak service: hello"));
  EXPECT_THAT(lines_starting("free"), ElementsAre("free espeak-ng"));

  // A service is never looked past.
  now_ms = 60000;
  // Ten more intervals have passed on the clock, yet the count of looks stays at two, since a
  // service is speaking.
  ASSERT_TRUE(handle.flush(kWait));
  EXPECT_EQ(looks(), 2u);
  EXPECT_EQ(creates(), 1u);
}

// With no service and nothing else available, the built-in voice is kept.
TEST_F(SpeechThreadTest, ALookThatFindsNothingKeepsTheBuiltInVoice) {
  std::atomic<std::int64_t> now_ms{0};
  auto handle = start_with(builtin_voice(), stepped_clock(now_ms));
  // The fake now offers nothing at all, not even the built-in voice. The one in use must stay, as
  // giving it up would leave the game silent.
  fake->set_available(std::nullopt);
  now_ms = 5000;
  handle.speak("hi", false);
  ASSERT_TRUE(handle.flush(kWait));
  EXPECT_EQ(handle.backend_name(), "espeak-ng");
  EXPECT_THAT(lines_starting("speak"), ElementsAre("speak espeak-ng: hi"));
}

TEST_F(SpeechThreadTest, HandlesMoveAndDefaultHandlesAreSilent) {
  // A default handle has no thread: commands are ignored, and flush reports false since nothing
  // can confirm it.
  SpeechHandle silent;
  silent.speak("nothing", true);
  silent.set_language("en");
  silent.window_ready();
  EXPECT_EQ(silent.backend_name(), "none");
  EXPECT_FALSE(silent.running());
  EXPECT_FALSE(silent.flush(10ms));

  SpeechOptions options;
  options.keep_transcript = true;
  // Made from options alone, without a backend factory. The transcript is read without a flush, so
  // speak itself has to record the text, trimmed.
  SpeechHandle recording(options);
  recording.speak(" kept ", false);
  EXPECT_THAT(recording.transcript(), ElementsAre("kept"));

  auto first = start_with(screen_reader());
  SpeechHandle moved = std::move(first);
  moved.speak("moved", false);
  ASSERT_TRUE(moved.flush(kWait));
  EXPECT_THAT(lines_starting("speak"), ElementsAre("speak reader: moved"));
  // Assigning over the silent handle passes the running thread on to it, and shutting down through
  // it frees the backend.
  silent = std::move(moved);
  EXPECT_TRUE(silent.running());
  EXPECT_TRUE(silent.shutdown());
  EXPECT_EQ(fake->live_backends(), 0);
}

// ---------------------------------------------------------------------------
// Pure helpers

TEST(TrimUnicodeSpace, Table) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Only the ends are cut, so the two spaces inside "inner  space" stay.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"plain", "plain"},
      {" \t\r\n inner  space \n", "inner  space"},
      {"\u00a0\u2003hi\u3000\u2029", "hi"},  // no-break, em and ideographic space, paragraph separator
      {"\u200bzero width\u200b", "\u200bzero width\u200b"},  // not white space
      {"\xff ", "\xff"},                                     // invalid UTF-8 is kept as it is
      {"日本語 ", "日本語"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_unicode_space(c.in), c.out) << "input: " << c.in;
  }
}

TEST(ChooseVoice, Table) {
  using Langs = std::vector<std::optional<std::string>>;
  struct Case {
    const char* what;
    Langs languages;
    std::optional<std::size_t> current;
    std::string tag;
    // No value means "leave the voice alone", both when the current voice already matches and when
    // no voice does.
    std::optional<std::size_t> expected;
  };
  // For example "es-419" is reduced to "es" and matches "ES" at index 1. An index of 7 in a list
  // of one counts as an unknown current voice, so the search runs and finds index 0.
  const Case cases[] = {
      {"first voice of the primary language", {"en-US", "pt-PT", "pt-BR"}, 0, "pt_BR", 1},
      {"current voice kept when it matches", {"en-US", "pt-PT", "pt-BR"}, 2, "pt-PT", std::nullopt},
      {"case and separators ignored", {"EN_gb", "ES"}, 0, "es-419", 1},
      {"no match keeps the current voice", {"en-US", "de"}, 0, "ja", std::nullopt},
      {"unknown languages never match", {std::nullopt, "fr-FR"}, std::nullopt, "fr", 1},
      {"unknown current voice", {"fr-FR", "fr-CA"}, std::nullopt, "fr_CA", 0},
      {"current index out of range", {"fr-FR"}, 7, "fr", 0},
      {"empty list", {}, std::nullopt, "en", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_voice(c.languages, c.current, c.tag), c.expected) << c.what;
  }
}

// Log lines print these names; they are the words a player's log shows.
TEST(ErrorName, EveryCodeHasItsOwnName) {
  // The rows follow the order of the enumeration, which the size check below relies on.
  const std::pair<ErrorCode, std::string_view> names[] = {
      {ErrorCode::Internal, "Internal"},
      {ErrorCode::InvalidParam, "InvalidParam"},
      {ErrorCode::NotImplemented, "NotImplemented"},
      {ErrorCode::Io, "Io"},
      {ErrorCode::StartFailed, "StartFailed"},
      {ErrorCode::InvalidData, "InvalidData"},
      {ErrorCode::UnsupportedFormat, "UnsupportedFormat"},
      {ErrorCode::NotInitialized, "NotInitialized"},
      {ErrorCode::NoVoices, "NoVoices"},
      {ErrorCode::VoiceNotFound, "VoiceNotFound"},
      {ErrorCode::SpeakFailure, "SpeakFailure"},
      {ErrorCode::RangeOutOfBounds, "RangeOutOfBounds"},
      {ErrorCode::InvalidUtf8, "InvalidUtf8"},
      {ErrorCode::BackendNotAvailable, "BackendNotAvailable"},
      {ErrorCode::BackendEnteredUndefinedState, "BackendEnteredUndefinedState"},
      {ErrorCode::LibraryLoadFailed, "LibraryLoadFailed"},
  };
  // The table above covers the enumeration: its last code is the last one.
  ASSERT_EQ(std::to_underlying(names[std::size(names) - 1].first) + 1, static_cast<int>(std::size(names)));
  for (const auto& [code, name] : names) EXPECT_EQ(error_name(code), name);
  // The table has 16 rows, so 16 is the first value without a name. A code added at the end and
  // named in error_name fails here until it gets a row.
  EXPECT_EQ(error_name(static_cast<ErrorCode>(std::size(names))),
            "Unknown(" + std::to_string(std::size(names)) + ")");
  EXPECT_EQ(error_name(static_cast<ErrorCode>(200)), "Unknown(200)");
}

TEST(ErrorName, DescribeAddsTheMessage) {
  EXPECT_EQ(describe(Error(ErrorCode::SpeakFailure)), "SpeakFailure");
  EXPECT_EQ(describe(Error(ErrorCode::Io, "save.json: Permission denied")),
            "Io: save.json: Permission denied");
  // When the condition holds, the error code is ignored.
  EXPECT_EQ(status(true, ErrorCode::Io), Status{});
  EXPECT_EQ(status(false, ErrorCode::Io), fail(ErrorCode::Io));
}

TEST(NoneBackend, AcceptsEveryCallAndListsNoVoices) {
  auto none = make_none_backend();
  EXPECT_EQ(none->name(), "none");
  EXPECT_EQ(none->kind(), BackendKind::None);
  EXPECT_FALSE(none->builtin());
  EXPECT_EQ(none->features() & kVoiceFeatures, 0u);
  EXPECT_EQ(none->speak("nobody hears", false), Status{});
  EXPECT_EQ(none->speak("nor this", true), Status{});
  EXPECT_EQ(none->speak("", true), Status{});
  EXPECT_EQ(none->set_language("pt_BR"), Status{});
  EXPECT_EQ(none->set_volume(0.5f), Status{});
  // Succeeds although there are no voices: commands to this backend must never look like failures,
  // or each would set off a new look.
  EXPECT_EQ(none->set_voice(3), Status{});
  EXPECT_EQ(none->stop(), Status{});
  EXPECT_EQ(none->count_voices(), 0u);
  EXPECT_FALSE(none->voice_name(0).has_value());
  EXPECT_FALSE(none->voice_language(0).has_value());
  EXPECT_FALSE(none->current_voice().has_value());
}

// While nothing can speak, the thread takes every command without a warning
// and queues nothing: a backend found later hears only what comes after it,
// in the language asked for meanwhile.
TEST_F(SpeechThreadTest, WithoutABackendCommandsAreTakenAndNothingIsQueued) {
  fake->set_available(std::nullopt);
  SpeechOptions options;
  options.retry_interval = 1h;
  auto speech = start(options);
  speech.speak("unheard", false);
  speech.speak("unheard too", true);
  speech.set_language("es");
  // Ends the silent phase: the three commands are handled before a reader is on offer.
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), "none");
  EXPECT_THAT(logs.texts(), ::testing::Each(::testing::Not(::testing::HasSubstr("failed"))));
  // That message is for a backend that was lost; here there never was one.
  EXPECT_EQ(logs.count("speech: no backend available any more; will keep looking"), 0);
  fake->set_available(screen_reader());
  fake->report("reader", true);
  speech.speak("heard", false);
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), "reader");
  EXPECT_THAT(lines_starting("speak"), ElementsAre("speak reader: heard"));
  // The language given during the silence is applied once, to the new backend, while the two texts
  // are gone.
  EXPECT_THAT(lines_starting("set_language"), ElementsAre("set_language reader es"));
}

}  // namespace
}  // namespace orvex::speech
