#pragma once
// Plays the built-in voice's speech through the engine's mixer: every
// utterance becomes an unnamed sound on one bus ("voice"), queued after the
// one before it, or cutting everything off when it interrupts.
//
// The sink is called on the speech thread; the Audio must stay alive for as
// long as that thread may still speak (the App drops speech before audio).

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/speech/backends/system_provider.h"

namespace orvex::speech {

class MixerSpeechSink {
 public:
  explicit MixerSpeechSink(audio::Audio& audio, std::string bus = "voice");

  void play(std::vector<float> samples, bool interrupt);
  void stop();
  // Handles of the utterances not yet seen finished.
  std::vector<audio::SoundHandle> voices() const;

  // A sink that forwards to this object (which must outlive it).
  SpeechAudioSink sink();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A self-contained sink for spawn_speech: owns its MixerSpeechSink.
SpeechAudioSink mixer_sink(audio::Audio& audio, std::string bus = "voice");

}  // namespace orvex::speech
