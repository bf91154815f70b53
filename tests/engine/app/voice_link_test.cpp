// The built-in voice's way into the mixer, in the headless harness: its
// utterances queue and interrupt, and no volume setting of the program can
// silence them, while they still pass the master compressor.

#include "engine/app/voice_link.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/mixer/engine.h"
#include "engine/screens/settings_link.h"
#include "tests/support/harness.h"

namespace orvex::app {
namespace {

using testkit::Harness;

constexpr double kRate = 48000.0;

// A constant "utterance" at the voice's rate.
std::vector<float> utterance(float seconds, float level = 0.25f) {
  return std::vector<float>(static_cast<std::size_t>(seconds * speech::ESPEAK_SAMPLE_RATE), level);
}

std::unique_ptr<Harness> start() {
  return std::make_unique<Harness>(testkit::test_config(), [](screens::Context&) { return nullptr; });
}

// Renders `seconds` of output and returns its largest magnitude.
float peak_of(Harness& h, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate) * 2);
  h.ctx().audio.advance_into(out);
  float peak = 0.0f;
  for (float x : out) peak = std::max(peak, std::fabs(x));
  return peak;
}

TEST(VoiceLink, QueuesUtterancesAndInterruptCutsThemOff) {
  auto h = start();
  auto link = std::make_shared<VoiceLink>();
  link->attach(&h->ctx().audio);
  const auto sink = voice_sink(link);
  sink.play(utterance(0.5f), false);
  sink.play(utterance(0.5f), false);
  auto queued = link->voices();
  ASSERT_EQ(queued.size(), 2u);

  // After the first utterance's length the second one is still playing.
  h->ctx().audio.advance(0.7);
  EXPECT_TRUE(queued[0].finished());
  EXPECT_FALSE(queued[1].finished());

  sink.play(utterance(0.5f), true);
  h->ctx().audio.advance(0.05);
  EXPECT_TRUE(queued[1].finished());
  ASSERT_EQ(link->voices().size(), 1u);

  sink.stop();
  h->ctx().audio.advance(0.05);
  EXPECT_TRUE(link->voices().empty());

  // Detached (the program is closing), nothing is played any more.
  link->attach(nullptr);
  sink.play(utterance(0.5f), false);
  EXPECT_TRUE(link->voices().empty());
}

// The player's volume settings, applied as the settings screen applies
// them, silence the game but never the built-in voice.
TEST(VoiceLink, NoVolumeSettingSilencesTheVoice) {
  const std::vector<std::vector<std::string>> cases = {
      {"volume-master"}, {"volume-voice"}, {"volume-master", "volume-voice", "volume-sfx", "volume-ui"}};
  for (const auto& muted : cases) {
    SCOPED_TRACE(muted.front() + (muted.size() > 1 ? " and more" : ""));
    auto h = start();
    for (const auto& key : muted) h->ctx().settings.set(key, 0.0);
    screens::apply_settings(h->ctx());
    h->ctx().audio.advance(0.2);  // past the settings' fade

    // A game sound on the voice bus is silenced by them...
    audio::PlayOptions game_voice;
    game_voice.bus = audio::Bus::Voice;
    game_voice.duration = 0.2f;
    ASSERT_TRUE(h->ctx().audio.play_tone(audio::Waveform::Square, 440.0f, game_voice));
    EXPECT_EQ(peak_of(*h, 0.2), 0.0f);

    // ...the built-in voice is heard.
    auto link = std::make_shared<VoiceLink>();
    link->attach(&h->ctx().audio);
    link->play(utterance(0.3f), false);
    EXPECT_GT(peak_of(*h, 0.2), 0.1f);
    link->attach(nullptr);
  }
}

// Loud speech over a loud game stays below full scale: both pass the master
// compressor and the sum is clipped softly.
TEST(VoiceLink, TheVoiceCannotClipTheOutput) {
  auto h = start();
  h->ctx().audio.set_compressor({});
  audio::PlayOptions loud;
  loud.bus = audio::Bus::Sfx;
  loud.duration = 1.0f;
  loud.volume = 2.0f;
  ASSERT_TRUE(h->ctx().audio.play_tone(audio::Waveform::Square, 220.0f, loud));
  auto link = std::make_shared<VoiceLink>();
  link->attach(&h->ctx().audio);
  link->play(utterance(0.5f, 1.0f), false);
  const float peak = peak_of(*h, 0.4);
  EXPECT_GT(peak, 0.5f);
  EXPECT_LT(peak, 1.0f);
  link->attach(nullptr);
}

}  // namespace
}  // namespace orvex::app
