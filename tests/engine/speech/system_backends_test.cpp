/*
 * Runs the real system backends: eSpeak NG synthesis into a recording sink, the speech-dispatcher
 * client, and the provider that chooses between them. What a machine has installed decides which
 * checks can run, so tests skip or change their expectation when eSpeak NG is absent or a daemon
 * answers. The last test joins the parts: the speech thread takes the built-in voice from the
 * provider, and its samples arrive in the sink.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "engine/speech/backends/espeak_backend.h"
#include "engine/speech/backends/speechd_backend.h"
#include "engine/speech/backends/system_provider.h"
#include "engine/speech/speech.h"

namespace orvex::speech {
namespace {

using namespace std::chrono_literals;

// Collects what the built-in voice hands to the mixer.
struct Heard {
  // Guards the fields below, since the sink may be called on the speech thread while the test
  // waits.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<float>> utterances;
  std::vector<bool> interrupts;
  int stops = 0;

  SpeechAudioSink sink() {
    // Both callbacks capture `this`, so a Heard has to outlive the backend or handle that uses its
    // sink; the tests declare it first.
    return SpeechAudioSink{[this](std::vector<float> samples, bool interrupt) {
                             std::lock_guard lock(mutex);
                             utterances.push_back(std::move(samples));
                             interrupts.push_back(interrupt);
                             changed.notify_all();
                           },
                           [this] {
                             std::lock_guard lock(mutex);
                             ++stops;
                           }};
  }
  bool wait_for_utterances(std::size_t n) {
    std::unique_lock lock(mutex);
    // The predicate is checked before waiting, so utterances that arrived earlier count too. False
    // means that fewer than n came within ten seconds.
    return changed.wait_for(lock, 10s, [&] { return utterances.size() >= n; });
  }
};

// Largest distance from zero, or 0 for an empty utterance; a value above a small threshold shows
// that the samples are not silence.
float peak(const std::vector<float>& samples) {
  float p = 0.0f;
  for (float s : samples) p = std::max(p, std::abs(s));
  return p;
}

TEST(EspeakBackend, SynthesisesSpeechIntoTheSink) {
  Heard heard;
  auto backend = create_espeak_backend(heard.sink());
  if (!backend) GTEST_SKIP() << "espeak-ng or its data is not installed";
  EXPECT_EQ(backend->name(), "espeak-ng");
  EXPECT_EQ(backend->features() & kVoiceFeatures, kVoiceFeatures);

  ASSERT_EQ(backend->speak("hello there", true), Status{});
  ASSERT_EQ(backend->speak("again", false), Status{});
  // Speak has handed over its samples by the time it returns, so calling the backend directly
  // needs no wait.
  ASSERT_EQ(heard.utterances.size(), 2u);
  EXPECT_EQ(heard.interrupts, (std::vector<bool>{true, false}));
  // A few hundred milliseconds of audible speech at 22050 Hz, within full scale.
  for (const auto& samples : heard.utterances) {
    // At 22050 Hz this is 2205 samples, a tenth of a second.
    EXPECT_GT(samples.size(), static_cast<std::size_t>(ESPEAK_SAMPLE_RATE / 10));
    EXPECT_GT(peak(samples), 0.05f);
    EXPECT_LE(peak(samples), 1.0f);
  }
  backend->stop();
  EXPECT_EQ(heard.stops, 1);
}

TEST(EspeakBackend, VoiceRuleFindsAVoicePerLanguage) {
  Heard heard;
  auto backend = create_espeak_backend(heard.sink());
  if (!backend) GTEST_SKIP() << "espeak-ng or its data is not installed";
  auto count = backend->count_voices();
  ASSERT_TRUE(count.has_value());
  ASSERT_GT(*count, 0u);
  std::vector<std::optional<std::string>> languages;
  for (std::size_t i = 0; i < *count; ++i) {
    auto language = backend->voice_language(i);
    ASSERT_TRUE(language.has_value());
    languages.emplace_back(*language);
  }
  auto current = backend->current_voice();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(primary_language(*languages[*current]), "en");

  for (const char* tag : {"es", "pt_BR", "ja"}) {
    SCOPED_TRACE(tag);
    // choose_voice gives no value when the current voice already fits. Each tag here differs in
    // language from the one before (en, es, pt, ja), so a choice is required every time.
    auto chosen = choose_voice(languages, *backend->current_voice(), tag);
    ASSERT_TRUE(chosen.has_value());
    ASSERT_EQ(backend->set_voice(*chosen), Status{});
    EXPECT_EQ(backend->current_voice().value(), *chosen);
    EXPECT_EQ(primary_language(*languages[*chosen]), primary_language(tag));
    // Leaves only this language's utterance for the size check below.
    heard.utterances.clear();
    ASSERT_EQ(backend->speak("ab", false), Status{});
    ASSERT_EQ(heard.utterances.size(), 1u);
    EXPECT_GT(peak(heard.utterances[0]), 0.05f);
  }
}

TEST(EspeakBackend, SharedInitialisationOutlivesTheFirstBackend) {
  Heard heard;
  auto first = create_espeak_backend(heard.sink());
  if (!first) GTEST_SKIP() << "espeak-ng or its data is not installed";
  auto second = create_espeak_backend(heard.sink());
  ASSERT_TRUE(second);
  first.reset();  // a re-probe frees a duplicate while the first stays in use
  // Fails if freeing the first backend also shut down the library state that both share.
  ASSERT_EQ(second->speak("still here", false), Status{});
  ASSERT_EQ(heard.utterances.size(), 1u);
  EXPECT_GT(peak(heard.utterances[0]), 0.05f);
}

TEST(SpeechdBackend, NoDaemonFailsQuickly) {
  SpeechdOptions options;
  // Keeps the test from starting a daemon on the machine that runs it.
  options.autospawn = false;
  options.connect_timeout = 2s;
  const auto before = std::chrono::steady_clock::now();
  auto backend = create_speechd_backend(options);
  const auto took = std::chrono::steady_clock::now() - before;
  if (backend) GTEST_SKIP() << "a speech-dispatcher daemon runs on this machine";
  // Bounded by the connect time-out even if a daemon hangs.
  EXPECT_LT(took, 2500ms);
  // The failed attempt must not leave a worker thread behind.
  EXPECT_EQ(speechd_abandoned_workers(), 0);
}

TEST(SystemProvider, FallsBackFromSpeechDispatcherToTheBuiltInVoice) {
  Heard heard;
  SystemSpeechOptions options;
  options.speechd_autospawn = false;
  options.sink = heard.sink();
  SystemSpeechProvider provider(options);
  auto backend = provider.create_best();
  if (backend && backend->name() == "speech-dispatcher")
    GTEST_SKIP() << "a speech-dispatcher daemon runs here";
  // Asks directly whether eSpeak NG can start here, which decides whether the provider should have
  // returned it or nothing.
  auto espeak_alone = create_espeak_backend({});
  if (!espeak_alone) {
    EXPECT_EQ(backend, nullptr);  // none: speech is dropped
    return;
  }
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->name(), "espeak-ng");
}

TEST(SystemProvider, NothingEnabledMeansNone) {
  SystemSpeechOptions options;
  options.use_speech_dispatcher = false;
  options.use_espeak = false;
  SystemSpeechProvider provider(options);
  EXPECT_EQ(provider.create_best(), nullptr);
}

// The speech thread's periodic look for a service must not start (and throw
// away) an eSpeak NG voice each time.
TEST(SystemProvider, ALookForAServiceNeverStartsTheBuiltInVoice) {
  SystemSpeechOptions options;
  options.speechd_autospawn = false;
  SystemSpeechProvider provider(options);
  // Unlike create_best, this may return only a service, so without a daemon it gives null even
  // where eSpeak NG is installed.
  auto service = provider.create_best_service();
  if (service) {
    EXPECT_EQ(service->name(), "speech-dispatcher");
    GTEST_SKIP() << "a speech-dispatcher daemon runs here";
  }
  // The changed options go to a second provider, which leaves the built-in voice as its only
  // possible backend.
  options.use_speech_dispatcher = false;
  SystemSpeechProvider builtin_only(options);
  EXPECT_EQ(builtin_only.create_best_service(), nullptr);
  if (create_espeak_backend({})) {
    // The same provider does return the built-in voice here, so the null above was not caused by a
    // missing eSpeak NG.
    auto best = builtin_only.create_best();
    ASSERT_NE(best, nullptr);
    EXPECT_TRUE(best->builtin());
  }
}

TEST(SystemProvider, SpeechThreadSpeaksThroughTheBuiltInVoice) {
  if (!create_espeak_backend({})) GTEST_SKIP() << "espeak-ng or its data is not installed";
  Heard heard;
  SystemSpeechOptions system;
  system.use_speech_dispatcher = false;
  system.sink = heard.sink();
  auto speech = spawn_speech(true, false, system);
  // Commands are handled in order, so the voice is chosen before "hola" is synthesised.
  speech.set_language("es");
  speech.speak("hola", true);
  // Synthesis runs on the speech thread here, so the samples are waited for.
  ASSERT_TRUE(heard.wait_for_utterances(1));
  ASSERT_TRUE(speech.flush(10s));
  EXPECT_EQ(speech.backend_name(), "espeak-ng");
  EXPECT_TRUE(speech.shutdown());
}

}  // namespace
}  // namespace orvex::speech
