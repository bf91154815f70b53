// The Windows backends' choice, interrupt rules, retry and voice rule, over
// fake OS interfaces (the real ones are only built for Windows).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/speech/backends/windows_provider.h"
#include "engine/speech/speech.h"
#include "tests/support/log_capture.h"

namespace orvex::speech {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test sets fields of one shared FakeWindows, lets the provider pick a backend from it, and
// compares the returned status and the recorded call lines with what is expected. FakeApis hands
// out interfaces that all hold the same FakeWindows, so a change made in mid-test is seen by
// interfaces already open. The first fixture drives the provider directly with its watcher off;
// the derived one runs it under the speech thread, where flush must return before a test looks at
// results. One mutex guards the fake's fields and the availability reports.
constexpr auto kWait = 5s;
// The value has its top bit set, so as a signed 32-bit number it is negative (-2147467259); the
// cast keeps the bits and matches the signed type the fakes return.
constexpr std::int32_t kHresultFail = static_cast<std::int32_t>(0x80004005u);

// What the fake system offers, and every call made on it as a line of text.
// Shared by the test thread, the speech thread and the interfaces it opened.
struct FakeWindows {
  // Not recursive: code holding it must not call record, take_calls, change or offer_only, which
  // lock it themselves. The provider callbacks in these tests take it too, to guard the fixture's
  // reports.
  std::mutex mutex;
  bool nvda_library = false;       // the client library is beside the game
  std::uint32_t nvda_running = 1;  // test_if_running's answer (0: running)
  std::uint32_t nvda_speak = 0;    // speak_text's answer
  bool jaws = false;               // registered and running
  bool jaws_says = true;           // say_string's answer
  bool uia = false;                // notifications from the window are possible
  std::int32_t uia_notify = 0;     // notify's answer
  bool sapi = false;               // a voice object can be made
  std::int32_t sapi_speak = 0;     // speak's answer (Wine: E_NOTIMPL)
  std::vector<SapiVoice> sapi_voices;
  // An index into sapi_voices, both read and written through FakeSapi; set_voice stores it
  // unchecked, so range checks are left to the backend under test.
  std::size_t sapi_current = 0;
  std::vector<std::string> calls;

  void record(std::string line) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(line));
  }
  // Empties the list as it reads it, so each expectation covers just the calls made since the
  // previous take.
  std::vector<std::string> take_calls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
  template <typename F>
  void change(F&& f) {
    // The whole edit happens under one lock, so another thread sees either none of it or all of
    // it. The callback therefore has to set fields directly and not call this struct's locking
    // methods.
    std::lock_guard lock(mutex);
    f(*this);
  }
  // Only one system there: "nvda" (its library, and running), "jaws", "uia"
  // or "sapi".
  void offer_only(const std::string& system) {
    change([&](FakeWindows& f) {
      f.nvda_library = system == "nvda";
      // Set to running for every system: without nvda_library, open_nvda still returns null, so
      // this alone does not offer NVDA. The answers (nvda_speak, sapi_speak and the like) are left
      // as they were, so a test that makes them fail needs a new FakeWindows before the next case.
      f.nvda_running = 0;
      f.jaws = system == "jaws";
      f.uia = system == "uia";
      f.sapi = system == "sapi";
    });
  }
};

std::string text_of(const std::u16string& text) { return utf16_to_utf8(text); }

struct FakeNvda final : NvdaApi {
  std::shared_ptr<FakeWindows> w;
  explicit FakeNvda(std::shared_ptr<FakeWindows> w) : w(std::move(w)) {}
  std::uint32_t test_if_running() override {
    std::lock_guard lock(w->mutex);
    return w->nvda_running;
  }
  std::uint32_t speak_text(const std::u16string& text) override {
    // Recorded before the lock below, since record takes the same mutex and would deadlock under
    // it. It also means that a call which then answers with an error still leaves its line.
    w->record("nvda speak " + text_of(text));
    std::lock_guard lock(w->mutex);
    return w->nvda_speak;
  }
  std::uint32_t cancel_speech() override {
    w->record("nvda cancel");
    std::lock_guard lock(w->mutex);
    // Answers with the running state, so cancelling succeeds (0) exactly while NVDA is set as
    // running.
    return w->nvda_running;
  }
};

struct FakeJaws final : JawsApi {
  std::shared_ptr<FakeWindows> w;
  explicit FakeJaws(std::shared_ptr<FakeWindows> w) : w(std::move(w)) {}
  bool say_string(const std::u16string& text, bool flush_buffer) override {
    w->record("jaws say " + text_of(text) + (flush_buffer ? " flush" : ""));
    std::lock_guard lock(w->mutex);
    return w->jaws_says;
  }
  bool stop_speech() override {
    w->record("jaws stop");
    return true;
  }
};

struct FakeUia final : UiaNotifier {
  std::shared_ptr<FakeWindows> w;
  explicit FakeUia(std::shared_ptr<FakeWindows> w) : w(std::move(w)) {}
  std::int32_t notify(const std::u16string& text, UiaProcessing processing) override {
    // The processing mode is written as its number, which is how InterruptRules tells queued text
    // (2) from interrupting text (3).
    w->record("uia notify " + text_of(text) + " " + std::to_string(static_cast<int>(processing)));
    std::lock_guard lock(w->mutex);
    return w->uia_notify;
  }
};

struct FakeSapi final : SapiApi {
  std::shared_ptr<FakeWindows> w;
  explicit FakeSapi(std::shared_ptr<FakeWindows> w) : w(std::move(w)) {}
  std::expected<std::vector<SapiVoice>, std::int32_t> voices() override {
    std::lock_guard lock(w->mutex);
    return w->sapi_voices;
  }
  std::expected<std::size_t, std::int32_t> current_voice() override {
    std::lock_guard lock(w->mutex);
    return w->sapi_current;
  }
  std::int32_t set_voice(std::size_t index) override {
    w->record("sapi voice " + std::to_string(index));
    std::lock_guard lock(w->mutex);
    w->sapi_current = index;
    return 0;
  }
  std::int32_t speak(const std::u16string& text, bool purge) override {
    // Empty text leaves two spaces in a purging line, "sapi speak  purge". The expectations rely
    // on that spelling for both the check of a new voice and stop().
    w->record("sapi speak " + text_of(text) + (purge ? " purge" : ""));
    std::lock_guard lock(w->mutex);
    return w->sapi_speak;
  }
  std::int32_t set_rate(int rate) override {
    w->record("sapi rate " + std::to_string(rate));
    return 0;
  }
  std::int32_t set_volume(unsigned short volume) override {
    w->record("sapi volume " + std::to_string(volume));
    return 0;
  }
};

struct FakeApis final : WindowsSpeechApis {
  std::shared_ptr<FakeWindows> w;
  explicit FakeApis(std::shared_ptr<FakeWindows> w) : w(std::move(w)) {}
  std::unique_ptr<NvdaApi> open_nvda() override {
    std::lock_guard lock(w->mutex);
    // Depends on the library alone, not on whether NVDA runs: the provider can get an interface
    // here and must still ask test_if_running before choosing it.
    return w->nvda_library ? std::make_unique<FakeNvda>(w) : nullptr;
  }
  std::unique_ptr<JawsApi> open_jaws() override {
    std::lock_guard lock(w->mutex);
    return w->jaws ? std::make_unique<FakeJaws>(w) : nullptr;
  }
  std::unique_ptr<UiaNotifier> open_uia() override {
    std::lock_guard lock(w->mutex);
    return w->uia ? std::make_unique<FakeUia>(w) : nullptr;
  }
  std::unique_ptr<SapiApi> open_sapi() override {
    std::lock_guard lock(w->mutex);
    return w->sapi ? std::make_unique<FakeSapi>(w) : nullptr;
  }
  ScreenReaderPresence presence() override {
    std::lock_guard lock(w->mutex);
    // NVDA counts as present only with both its library and a running answer of 0. The voice has
    // no entry here, so polling has no way to report it.
    return {w->nvda_library && w->nvda_running == 0, w->jaws, w->uia};
  }
};

WindowsSpeechOptions no_watcher() {
  WindowsSpeechOptions options;
  // Zero turns the watcher off, so availability is looked at only when a test calls
  // poll_availability, and the reports come in a predictable order.
  options.watch_interval = 0ms;
  return options;
}

class WindowsProviderTest : public ::testing::Test {
 protected:
  // The callback captures the fixture and locks its mutex, so the provider must not outlive the
  // test. The object is built directly in the return statement, which needs no copy or move.
  WindowsSpeechProvider provider(WindowsSpeechOptions options = no_watcher()) {
    return WindowsSpeechProvider(
        std::make_unique<FakeApis>(w), options, [this](std::string_view name, bool available) {
          std::lock_guard lock(w->mutex);
          reports.push_back(std::string(name) + (available ? " available" : " gone"));
        });
  }
  // The provider is destroyed on return while the backend lives on, so the tests using this also
  // require a backend to work without its provider. Calls made while choosing, such as the voice
  // check, are dropped so that later expectations start from an empty list.
  std::unique_ptr<SpeechBackend> best() {
    auto p = provider();
    auto backend = p.create_best();
    w->take_calls();
    return backend;
  }

  std::shared_ptr<FakeWindows> w = std::make_shared<FakeWindows>();
  std::vector<std::string> reports;
};

// Which systems are present, and the backend chosen.
TEST_F(WindowsProviderTest, ChoosesScreenReadersFirstThenTheVoice) {
  struct Case {
    const char* what;
    bool nvda_library;
    std::uint32_t nvda_running;
    bool jaws, uia, sapi;
    std::int32_t sapi_speak;
    const char* expected;  // nullptr: none
  };
  // Any nonzero nvda_running means not running, whichever code it is. In the second row the
  // library opens but 1717 rules NVDA out, so JAWS is next; in the third, 0 does not help because
  // no library opens, and with JAWS absent the choice falls to notifications.
  const Case cases[] = {
      {"everything", true, 0, true, true, true, 0, kNvdaName},
      {"NVDA's library but NVDA not running", true, 1717, true, true, true, 0, kJawsName},
      {"NVDA running without its library", false, 0, false, true, true, 0, kUiaName},
      {"JAWS before notifications", false, 1, true, true, true, 0, kJawsName},
      {"no screen reader", true, 1722, false, false, true, 0, kSapiName},
      {"a voice that cannot speak (Wine)", false, 1, false, false, true, kHresultNotImplemented, nullptr},
      {"nothing at all", false, 1, false, false, false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake is shared by all rows, so every field that affects the choice is set again;
    // otherwise the voice made to fail in the Wine row would carry over.
    w->change([&](FakeWindows& f) {
      f.nvda_library = c.nvda_library;
      f.nvda_running = c.nvda_running;
      f.jaws = c.jaws;
      f.uia = c.uia;
      f.sapi = c.sapi;
      f.sapi_speak = c.sapi_speak;
    });
    auto backend = best();
    if (c.expected == nullptr) {
      EXPECT_EQ(backend, nullptr);
    } else {
      ASSERT_NE(backend, nullptr);
      EXPECT_EQ(backend->name(), c.expected);
      // Only the voice lists voices: screen readers are never replaced when
      // the window appears.
      EXPECT_EQ(backend->features() & kVoiceFeatures,
                c.expected == std::string(kSapiName) ? kVoiceFeatures : 0u);
    }
  }
}

TEST_F(WindowsProviderTest, InterruptRules) {
  struct Case {
    const char* system;
    bool interrupt;
    std::vector<std::string> calls;
  };
  // NVDA interrupts with a separate cancel before the text, JAWS with a stop and also a flush
  // flag, while notifications and the voice do it within the one speaking call. The accented
  // letter shows that the text survives the conversion to UTF-16 and back.
  const Case cases[] = {
      {"nvda", false, {"nvda speak héllo"}},  {"nvda", true, {"nvda cancel", "nvda speak héllo"}},
      {"jaws", false, {"jaws say héllo"}},    {"jaws", true, {"jaws stop", "jaws say héllo flush"}},
      {"uia", false, {"uia notify héllo 2"}}, {"uia", true, {"uia notify héllo 3"}},
      {"sapi", false, {"sapi speak héllo"}},  {"sapi", true, {"sapi speak héllo purge"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.system) + (c.interrupt ? " interrupting" : ""));
    w->offer_only(c.system);
    auto backend = best();
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->speak("héllo", c.interrupt), Status{});
    EXPECT_EQ(w->take_calls(), c.calls);
  }
}

TEST_F(WindowsProviderTest, FailuresAreSpeechErrors) {
  struct Case {
    const char* what;
    std::function<void(FakeWindows&)> setup;
    ErrorCode expected;
  };
  const Case cases[] = {
      {"NVDA quit since", [](FakeWindows& f) { f.nvda_speak = 1722; }, ErrorCode::SpeakFailure},
      {"JAWS refuses", [](FakeWindows& f) { f.jaws_says = false; }, ErrorCode::SpeakFailure},
      {"window gone", [](FakeWindows& f) { f.uia_notify = kHresultFail; }, ErrorCode::SpeakFailure},
      {"voice not implemented", [](FakeWindows& f) { f.sapi_speak = kHresultNotImplemented; },
       ErrorCode::NotImplemented},
      {"voice fails", [](FakeWindows& f) { f.sapi_speak = kHresultFail; }, ErrorCode::SpeakFailure},
  };
  // Runs parallel to cases: entry i is the system that case i breaks, so both lists must keep the
  // same order and length. SAPI stands twice because it has two failing rows.
  const char* systems[] = {"nvda", "jaws", "uia", "sapi", "sapi"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    w = std::make_shared<FakeWindows>();
    w->offer_only(systems[i]);
    auto backend = best();
    ASSERT_NE(backend, nullptr);
    // The fault comes only after the backend is chosen. Set earlier, an unimplemented speak would
    // make the voice fail its first check and best() would return null.
    w->change(cases[i].setup);
    EXPECT_EQ(backend->speak("text", false), fail(cases[i].expected));
    // Text that is not UTF-8 never reaches the system.
    w->take_calls();
    // C3 opens a two-byte sequence, but 28 cannot continue it. The call asks to interrupt, so the
    // empty list also proves that the text is checked before anything is cancelled: bad text does
    // not silence current speech.
    EXPECT_EQ(backend->speak("bad \xC3\x28", true), fail(ErrorCode::InvalidUtf8));
    EXPECT_THAT(w->take_calls(), IsEmpty());
  }
}

TEST_F(WindowsProviderTest, SapiVoicesVolumeRateAndStop) {
  w->change([](FakeWindows& f) {
    f.sapi = true;
    f.sapi_voices = {{"Zira", "en-US"}, {"Mystery", std::nullopt}, {"Haruka", "ja-JP"}};
    f.sapi_current = 2;
  });
  auto options = no_watcher();
  // The rate is clamped, not refused: 25 becomes the "sapi rate 10" expected below.
  options.sapi_rate = 25;  // beyond SAPI's range
  auto p = provider(options);
  auto backend = p.create_best();
  ASSERT_NE(backend, nullptr);
  // The voice is first checked with an empty purging speak.
  EXPECT_THAT(w->take_calls(), ElementsAre("sapi speak  purge", "sapi rate 10"));

  ASSERT_EQ(backend->count_voices(), 3u);
  EXPECT_EQ(backend->voice_name(2), "Haruka");
  EXPECT_EQ(backend->voice_language(0), "en-US");
  EXPECT_FALSE(backend->voice_language(1).has_value());
  EXPECT_FALSE(backend->voice_name(3).has_value());
  EXPECT_EQ(backend->current_voice(), 2u);
  EXPECT_EQ(backend->set_voice(0), Status{});
  // With three voices the last index is 2. The refusal happens before SAPI is asked, so the calls
  // below hold "sapi voice 0" and no "sapi voice 3".
  EXPECT_EQ(backend->set_voice(3), fail(ErrorCode::RangeOutOfBounds));

  EXPECT_EQ(backend->set_volume(1.0f), Status{});
  // The 0 to 1 volume becomes a whole percentage: 0.333 gives 33.
  EXPECT_EQ(backend->set_volume(0.333f), Status{});
  EXPECT_EQ(backend->stop(), Status{});
  EXPECT_THAT(w->take_calls(),
              ElementsAre("sapi voice 0", "sapi volume 100", "sapi volume 33", "sapi speak  purge"));
}

TEST_F(WindowsProviderTest, ReportsScreenReadersStartingAndQuitting) {
  w->change([](FakeWindows& f) { f.nvda_library = true; });
  auto p = provider();
  p.poll_availability();
  EXPECT_THAT(reports, IsEmpty());

  w->change([](FakeWindows& f) {
    f.nvda_running = 0;
    f.uia = true;
  });
  // Reports are made on changes between two polls, so the second call adds nothing. Later,
  // notifications stay possible and are not mentioned again, while NVDA and JAWS each changed and
  // are.
  p.poll_availability();
  p.poll_availability();  // nothing changed since
  EXPECT_THAT(reports, ElementsAre("NVDA available", "UI Automation available"));

  reports.clear();
  w->change([](FakeWindows& f) {
    f.nvda_running = 1722;
    f.jaws = true;
  });
  p.poll_availability();
  EXPECT_THAT(reports, ElementsAre("NVDA gone", "JAWS available"));
}

TEST(WindowsProviderFactory, NoApisMeansNoProvider) {
  // The opener returns null, which the factory must turn into an error value instead of building a
  // provider over nothing.
  auto factory = windows_provider_factory([] { return std::unique_ptr<WindowsSpeechApis>(); }, no_watcher());
  auto created = factory({});
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().code, ErrorCode::NotInitialized);
}

// The watcher thread itself: a screen reader starting is reported without
// anybody asking.
TEST_F(WindowsProviderTest, WatcherReportsOnItsOwn) {
  // Declared before the provider, so it is destroyed after it: the callback holds it by reference
  // and may run on the watcher thread.
  std::condition_variable reported;
  WindowsSpeechOptions options;
  options.watch_interval = 1ms;
  WindowsSpeechProvider p(std::make_unique<FakeApis>(w), options, [&](std::string_view name, bool available) {
    std::lock_guard lock(w->mutex);
    reports.push_back(std::string(name) + (available ? " available" : " gone"));
    reported.notify_all();
  });
  w->change([](FakeWindows& f) { f.jaws = true; });
  // Waiting releases the mutex, which the watcher needs for both presence() and the callback. The
  // predicate covers a report that came before the wait began as well as spurious wake-ups. Being
  // declared last, the lock is also released before the provider is destroyed.
  std::unique_lock lock(w->mutex);
  ASSERT_TRUE(reported.wait_for(lock, kWait, [&] { return !reports.empty(); }));
  EXPECT_THAT(reports, ElementsAre("JAWS available"));
}

// The whole protocol: the speech thread over the Windows provider.
class WindowsSpeechThreadTest : public WindowsProviderTest {
 protected:
  SpeechHandle start() {
    SpeechOptions options;
    options.retry_interval = 1h;  // only reports and commands look again
    // The copy of the shared pointer keeps the fake alive for as long as the factory and the
    // interfaces it opens, independent of the fixture member.
    auto inner = windows_provider_factory([w = w] { return std::make_unique<FakeApis>(w); }, no_watcher());
    return SpeechHandle::start(options,
                               [this, inner](AvailabilityCallback on_availability)
                                   -> std::expected<std::unique_ptr<SpeechProvider>, Error> {
                                 auto created = inner(std::move(on_availability));
                                 if (created)
                                   running.store(static_cast<WindowsSpeechProvider*>(created->get()));
                                 return created;
                               });
  }
  // What the watcher does every few seconds.
  void watcher_looks() {
    // Tests flush after start() before coming here, so that the provider exists. A failed ASSERT
    // leaves only this helper, not the test that called it.
    ASSERT_NE(running.load(), nullptr);
    running.load()->poll_availability();
  }

  std::atomic<WindowsSpeechProvider*> running{nullptr};
  testkit::LogCapture logs{"info,orvex::speech=debug"};
};

TEST_F(WindowsSpeechThreadTest, VoiceRuleOnSapi) {
  w->change([](FakeWindows& f) {
    f.sapi = true;
    f.sapi_voices = {{"Zira", "en-US"}, {"Helia", "pt-PT"}, {"Maria", "pt-BR"}, {"Kyoko", std::nullopt}};
  });
  auto speech = start();
  // Only the primary language is matched: the current voice 0 is English, so the first Portuguese
  // one, Helia (pt-PT, index 1), is taken although Maria is pt-BR. The next two requests change
  // nothing, Kyoko being passed over because it states no language, which leaves a single "sapi
  // voice 1".
  speech.set_language("pt_BR");
  speech.set_language("pt-BR");  // the current voice is Portuguese now: it stays
  speech.set_language("ja");     // no voice names Japanese
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), kSapiName);
  EXPECT_THAT(w->take_calls(), ElementsAre("sapi speak  purge", "sapi volume 100", "sapi voice 1"));
  EXPECT_EQ(logs.count("speech: voice Helia for language pt_BR"), 1);
}

TEST_F(WindowsSpeechThreadTest, UnderWineNothingSpeaksAndTheGameGoesOn) {
  // Wine: a SAPI voice object whose Speak is a stub, no notifications.
  w->change([](FakeWindows& f) {
    f.sapi = true;
    f.sapi_speak = kHresultNotImplemented;
  });
  auto speech = start();
  speech.window_ready();
  speech.speak("Zumbel", false);
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), "none");
  // Two checks: one at the start and one for window_ready. Speaking with no backend does not check
  // again, and the text is still logged once, as the last count shows.
  EXPECT_EQ(logs.count("speech: SAPI 5 cannot speak: NotImplemented"), 2);
  EXPECT_EQ(logs.count("speech: no Prism backend; will keep looking"), 1);
  EXPECT_EQ(logs.count("speech: Zumbel"), 1);
  EXPECT_THAT(w->take_calls(), ElementsAre("sapi speak  purge", "sapi speak  purge"));
}

TEST_F(WindowsSpeechThreadTest, ScreenReaderComesReplacesTheVoiceStaysAndIsLeftWhenItGoes) {
  w->change([](FakeWindows& f) {
    f.sapi = true;
    f.nvda_library = true;
  });
  auto speech = start();
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), kSapiName);

  w->change([](FakeWindows& f) { f.nvda_running = 0; });
  watcher_looks();
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), kNvdaName);
  EXPECT_EQ(logs.count("speech: NVDA is now available"), 1);
  EXPECT_EQ(logs.count("speech: now using NVDA"), 1);

  // The window appears and notifications become possible: NVDA stays.
  w->change([](FakeWindows& f) { f.uia = true; });
  speech.window_ready();
  speech.speak("go", true);
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), kNvdaName);

  // NVDA quits: the next text fails, and the thread chooses again.
  w->change([](FakeWindows& f) {
    f.nvda_running = 1722;
    f.nvda_speak = 1722;
  });
  // The fake records this text before answering with the error, so "nvda speak lost" appears
  // below. It is not repeated on the next backend: only "heard" reaches notifications, which are
  // chosen ahead of the voice.
  speech.speak("lost", false);
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), kUiaName);
  speech.speak("heard", false);
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(logs.count("speech: speak failed: SpeakFailure; choosing a backend again"), 1);
  const auto calls = w->take_calls();
  // Starts at the interrupting "go", skipping the calls made while backends were being chosen. If
  // no cancel was recorded, the range is empty and the comparison fails cleanly.
  const std::vector<std::string> spoken(std::find(calls.begin(), calls.end(), "nvda cancel"), calls.end());
  EXPECT_THAT(spoken, ElementsAre("nvda cancel", "nvda speak go", "nvda speak lost", "uia notify heard 2"));
}

TEST_F(WindowsSpeechThreadTest, WindowReadyBringsNotificationsInPlaceOfTheVoice) {
  w->change([](FakeWindows& f) { f.sapi = true; });
  auto speech = start();
  speech.window_ready();  // still no screen reader: the voice stays
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), kSapiName);
  // Looking again and keeping the same backend must not be logged as a switch.
  EXPECT_EQ(logs.count("speech: now using SAPI 5"), 0);

  // Narrator runs; the window exists now.
  w->change([](FakeWindows& f) { f.uia = true; });
  speech.window_ready();
  ASSERT_TRUE(speech.flush(kWait));
  EXPECT_EQ(speech.backend_name(), kUiaName);
  EXPECT_EQ(logs.count("speech: now using UI Automation"), 1);
}

TEST(WindowsText, Utf8ToUtf16AndBack) {
  const std::string texts[] = {"", "abc", "héllo", "じゃんけんぽん", "\xF0\x9F\x8E\xB2 dice"};
  for (const auto& text : texts) {
    auto wide = utf8_to_utf16(text);
    ASSERT_TRUE(wide.has_value()) << text;
    EXPECT_EQ(utf16_to_utf8(*wide), text);
  }
  // One character of four UTF-8 bytes, U+1F3B2, lies above FFFF and becomes the two units D83C
  // DFB2.
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x8E\xB2")->size(), 2u);  // a surrogate pair
  EXPECT_FALSE(utf8_to_utf16("\xC3\x28").has_value());
  EXPECT_FALSE(utf8_to_utf16("\xED\xA0\x80").has_value());  // an encoded surrogate
  // The two directions treat bad input differently: UTF-8 that is malformed is refused as a whole,
  // while a lone surrogate in UTF-16 becomes the replacement character U+FFFD (EF BF BD) and the
  // rest of the text is kept.
  EXPECT_EQ(utf16_to_utf8(u"a\xD800"), "a\xEF\xBF\xBD");
}

TEST(WindowsText, FirstSapiLanguageId) {
  // Entries are hexadecimal and separated by semicolons, and only the first counts: "804;C04"
  // gives 0x804, and ";409" gives nothing because its first entry is empty. Outer spaces are
  // ignored, a stray letter spoils the entry, and nine digits do not fit in 32 bits.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"409", 0x409},     {"409;9", 0x409},       {" 411 ", 0x411},      {"804;C04", 0x804},
      {"", std::nullopt}, {";409", std::nullopt}, {"40g", std::nullopt}, {"123456789", std::nullopt},
  };
  for (const auto& [attribute, expected] : cases)
    EXPECT_EQ(platform::first_sapi_language_id(attribute), expected) << attribute;
}

}  // namespace
}  // namespace orvex::speech
