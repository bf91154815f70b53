#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/audio.h"
#include "engine/speech/mixer_sink.h"

namespace orvex::speech {
namespace {

// Half a second of a quiet tone at the voice's rate.
std::vector<float> utterance(float seconds = 0.5f) {
  return std::vector<float>(static_cast<std::size_t>(seconds * ESPEAK_SAMPLE_RATE), 0.25f);
}

TEST(MixerSpeechSink, QueuesUtterancesAndInterruptCutsThemOff) {
  audio::Audio audio;  // stepped: nothing plays until advanced
  MixerSpeechSink sink(audio);
  sink.play(utterance(), false);
  sink.play(utterance(), false);
  auto queued = sink.voices();
  ASSERT_EQ(queued.size(), 2u);

  // After the first utterance's length the second one is still playing.
  audio.advance(0.7);
  EXPECT_TRUE(queued[0].finished());
  EXPECT_FALSE(queued[1].finished());

  sink.play(utterance(), true);
  audio.advance(0.05);
  EXPECT_TRUE(queued[1].finished());
  ASSERT_EQ(sink.voices().size(), 1u);

  sink.stop();
  audio.advance(0.05);
  EXPECT_TRUE(sink.voices().empty());
}

}  // namespace
}  // namespace orvex::speech
