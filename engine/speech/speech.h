#pragma once
// The speech thread "speech" and the game's handle to it. The game thread
// only puts commands into an unbounded queue and never waits for speech;
// every backend call happens on the speech thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/speech/backend.h"
#include "engine/speech/backends/system_provider.h"

namespace orvex::speech {

struct FlushSignal;
struct SpeechShared;
struct SpeechThreadState;

// Commands of the speech queue.
struct Speak {
  std::string text;
  bool interrupt = false;
};
struct WindowReady {};
struct SetLanguage {
  std::string tag;
};
struct Reprobe {};
struct Shutdown {};
// Internal: answered by the speech thread once every earlier command was
// handled (lets callers wait for the thread without sleeping).
struct Flush {
  std::shared_ptr<FlushSignal> signal;
};
using SpeechCommand = std::variant<Speak, WindowReady, SetLanguage, Reprobe, Shutdown, Flush>;

struct SpeechOptions {
  bool speech_enabled = true;
  bool keep_transcript = false;
  // How long the thread waits for a command before looking for a backend
  // again while it has none.
  std::chrono::milliseconds retry_interval{5000};
  // How often the thread looks for a speech service while the built-in
  // voice speaks (a screen reader or speech service started later).
  std::chrono::milliseconds service_probe_interval{5000};
  // The clock of that look; the monotonic clock when empty (tests step
  // their own).
  std::function<std::chrono::steady_clock::time_point()> clock;
  // How long dropping the handle waits for the thread to end before leaving
  // it behind (a backend call may hang).
  std::chrono::milliseconds shutdown_wait{300};
};

// Removes leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text);

// The primary language of a tag: up to the first "-" or "_", lower-cased.
std::string primary_language(std::string_view tag);

// The voice rule: given the voices' languages in index order (nothing for a
// voice whose language is unknown) and the current voice, the index to
// switch to for tag, or nothing when the current voice stays.
std::optional<std::size_t> choose_voice(const std::vector<std::optional<std::string>>& languages,
                                        std::optional<std::size_t> current, std::string_view tag);

class SpeechHandle {
 public:
  // A silent handle: no thread; speak only keeps the transcript (when asked).
  SpeechHandle() = default;
  explicit SpeechHandle(SpeechOptions options);
  // Starts the thread "speech" with the given provider factory.
  static SpeechHandle start(SpeechOptions options, ProviderFactory factory);

  SpeechHandle(SpeechHandle&& other) noexcept;
  SpeechHandle& operator=(SpeechHandle&& other) noexcept;
  SpeechHandle(const SpeechHandle&) = delete;
  SpeechHandle& operator=(const SpeechHandle&) = delete;
  // Sends Shutdown and waits at most shutdown_wait for the thread.
  ~SpeechHandle();

  // Game thread (any thread). Never block.
  void speak(std::string_view text, bool interrupt);
  void window_ready();
  void set_language(std::string_view tag);

  // The backend in use, "none" when there is none.
  std::string backend_name() const;
  std::vector<std::string> transcript() const;
  void clear_transcript();
  bool speech_enabled() const;
  bool keep_transcript() const;
  bool running() const { return thread_state_ != nullptr; }

  // Waits (at most timeout) until the thread has handled every command sent
  // before this call. False on time-out or without a thread.
  bool flush(std::chrono::milliseconds timeout);

  // Sends Shutdown and waits at most shutdown_wait; true when the thread
  // ended in time. Afterwards the handle is silent. Called by the destructor.
  bool shutdown();

 private:
  std::shared_ptr<SpeechShared> shared_;
  std::shared_ptr<SpeechThreadState> thread_state_;
  SpeechOptions options_{};
};

// Starts the speech thread over the system's backends (speech-dispatcher,
// then the built-in espeak-ng voice, then none).
SpeechHandle spawn_speech(bool speech_enabled, bool keep_transcript, SystemSpeechOptions system = {});

}  // namespace orvex::speech
