#pragma once
// The system's speech backends, best first: speech-dispatcher (the screen
// readers' speech service), the built-in espeak-ng voice, and none. On
// Windows the factory offers the Windows backends instead (windows_provider.h).

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "engine/speech/backend.h"

namespace orvex::speech {

// Receives the built-in voice's speech: mono float samples at
// ESPEAK_SAMPLE_RATE. Called on the speech thread; must not block.
struct SpeechAudioSink {
  // One whole utterance. With interrupt, earlier speech is cut off first;
  // otherwise it plays after what is queued.
  std::function<void(std::vector<float> samples, bool interrupt)> play;
  // Cut off everything queued or playing.
  std::function<void()> stop;
};

inline constexpr int ESPEAK_SAMPLE_RATE = 22050;

struct SystemSpeechOptions {
  bool use_speech_dispatcher = true;
  // Let libspeechd start the daemon when none runs.
  bool speechd_autospawn = true;
  // Longest wait for any one speech-dispatcher call before the connection is
  // given up as hung (the daemon deadlocks without a sound server).
  std::chrono::milliseconds speechd_call_timeout{1500};
  // Longest wait for connecting (autospawning takes about a second).
  std::chrono::milliseconds speechd_connect_timeout{3000};
  bool use_espeak = true;
  SpeechAudioSink sink;
};

class SystemSpeechProvider final : public SpeechProvider {
 public:
  explicit SystemSpeechProvider(SystemSpeechOptions options);
  std::unique_ptr<SpeechBackend> create_best() override;
  // Speech Dispatcher alone: the built-in voice is not started to be thrown
  // away.
  std::unique_ptr<SpeechBackend> create_best_service() override;

 private:
  SystemSpeechOptions options_;
  bool spawn_tried_ = false;
};

ProviderFactory system_provider_factory(SystemSpeechOptions options);

}  // namespace orvex::speech
