#pragma once
// Plays the built-in voice's utterances through the mixer. Every utterance
// becomes an unnamed sound on the "speech" bus, queued after the one before
// it or cutting everything off when it interrupts. The voices are mixed
// direct: no bus or master volume reaches them, as the game's volume
// settings never reach a screen reader, so a player who turned the game
// down to nothing still hears its menus; they share the master compressor
// with the game, so that the sum cannot clip.
//
// Called on the speech thread; the mixer's handle operations and
// play_samples take any thread. The mixer is attached once it has its final
// home and detached before it goes.

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/speech/backends/system_provider.h"

namespace orvex::app {

inline constexpr audio::Bus SPEECH_BUS = audio::Bus::Speech;

class VoiceLink {
 public:
  void attach(audio::Audio* audio);

  void play(std::vector<float> samples, bool interrupt);
  void stop();
  // Handles of the utterances not yet seen finished.
  std::vector<audio::SoundHandle> voices();

 private:
  void stop_locked();

  std::mutex mutex_;
  audio::Audio* audio_ = nullptr;
  std::vector<audio::SoundHandle> playing_;
  double queued_until_ = 0.0;  // audio time at which the last queued utterance ends
};

// A sink for the built-in voice that forwards to the link (shared with it).
speech::SpeechAudioSink voice_sink(const std::shared_ptr<VoiceLink>& link);

}  // namespace orvex::app
