/*
 * Runs speech on one thread that owns the backend and is fed by a queue. SpeechHandle turns calls
 * into commands and shares SpeechShared with the thread; SpeechThread::run takes commands one at a
 * time and looks for another backend when a wait times out without one or a probe is due. A failed
 * speak falls back to the none backend and queues a Reprobe, and switch_to installs a replacement
 * after giving it the remembered language. Shutdown sets stopping before it queues its command,
 * then waits a limited time and joins or detaches the thread.
 */
#include "engine/speech/speech.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "blockingconcurrentqueue.h"
#include "engine/core/log.h"
#include "engine/platform/thread_name.h"
#include "engine/speech/backends/none_backend.h"

namespace orvex::speech {

// Shared by the flush() caller and the queued command, so a caller that timed out can leave while
// the thread still sets done later.
struct FlushSignal {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
};

struct SpeechShared {
  // Commands enqueued by one thread come out in their order; the queue promises no order between
  // commands of different threads.
  moodycamel::BlockingConcurrentQueue<SpeechCommand> queue;
  // Both flags are set before the thread starts and only read afterwards, so they need no lock.
  bool speech_enabled = true;
  bool keep_transcript = false;
  // Set when the handle shuts down: a thread that was left behind in a
  // hanging call makes no further backend calls once that call returns.
  std::atomic<bool> stopping{false};
  mutable std::mutex name_mutex;
  std::string backend_name = kNoneBackendName;
  mutable std::mutex transcript_mutex;
  std::vector<std::string> transcript;

  void set_name(std::string name) {
    std::lock_guard lock(name_mutex);
    backend_name = std::move(name);
  }
};

// Held by the handle and by the thread itself, so it outlives whichever lets go first. finished is
// set under mutex and tells shutdown() that a join will return soon.
struct SpeechThreadState {
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::thread thread;
};

// ---------------------------------------------------------------------------
// Text helpers

std::string_view trim_unicode_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    // U8_NEXT gives a negative c for ill-formed UTF-8; such bytes end the trimming and stay in the
    // text.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  // For the bytes C2 A0 68 69 20 (a no-break space, "hi", a space) begin is 2 and end is 4, which
  // leaves "hi". Text of white space alone gives an empty view.
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string primary_language(std::string_view tag) {
  // Without a separator cut is npos and substr keeps the whole tag; "pt-BR" cuts at 2 and gives
  // "pt".
  const auto cut = tag.find_first_of("-_");
  std::string primary(tag.substr(0, cut));
  std::transform(primary.begin(), primary.end(), primary.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return primary;
}

// Returns nothing both when the current voice already fits and when no voice does. With the
// languages en-US, de, de-AT and the tag de_CH, current 0 gives 1, the first match, while current
// 2 stays.
std::optional<std::size_t> choose_voice(const std::vector<std::optional<std::string>>& languages,
                                        std::optional<std::size_t> current, std::string_view tag) {
  const std::string wanted = primary_language(tag);
  if (current && *current < languages.size() && languages[*current] &&
      primary_language(*languages[*current]) == wanted) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < languages.size(); ++i) {
    if (languages[i] && primary_language(*languages[i]) == wanted) return i;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The speech thread

namespace {

constexpr float kBackendVolume = 1.0f;

bool lists_voices(SpeechBackend& backend) { return (backend.features() & kVoiceFeatures) == kVoiceFeatures; }

bool is_none(const SpeechBackend& backend) { return backend.kind() == BackendKind::None; }

void log_not_available() {
  ORVEX_DEBUG(log::kSpeech, "speech: no Prism backend: {}", error_name(ErrorCode::BackendNotAvailable));
}

class SpeechThread {
 public:
  SpeechThread(std::shared_ptr<SpeechShared> shared, ProviderFactory factory, const SpeechOptions& options)
      : shared_(std::move(shared)),
        factory_(std::move(factory)),
        retry_interval_(options.retry_interval),
        probe_interval_(options.service_probe_interval),
        clock_(options.clock) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  }

  void run() {
    start();
    SpeechCommand command;
    for (;;) {
      const bool received = shared_->queue.wait_dequeue_timed(command, wait_time());
      // stopping is checked on each received command, so speech still queued at shutdown is
      // dropped, and a thread back from a hanging call leaves at its next command.
      if (received && (std::holds_alternative<Shutdown>(command) || shared_->stopping.load())) break;
      // Runs before the command is handled, so a Speak that arrives when a probe is due already
      // goes to a service found now.
      probe_for_service_when_due();
      if (!received) {
        if (is_none(*backend_)) reprobe();
        continue;
      }
      // Needs a handle overload for each alternative of SpeechCommand, which is why Shutdown has
      // an empty one.
      std::visit([this](auto& c) { handle(c); }, command);
    }
    backend_.reset();
    provider_.reset();
  }

 private:
  void start() {
    // Weak, so that a callback kept by the provider does not keep the queue alive. It only queues
    // a Reprobe, which leaves the backend calls to the speech thread.
    std::weak_ptr<SpeechShared> weak = shared_;
    AvailabilityCallback on_availability = [weak](std::string_view name, bool available) {
      ORVEX_INFO(log::kSpeech, "speech: {} is now {}", name, available ? "available" : "gone");
      if (auto shared = weak.lock()) shared->queue.enqueue(Reprobe{});
    };
    Error error(ErrorCode::Internal);
    if (factory_) {
      auto created = factory_(std::move(on_availability));
      if (created && *created) {
        provider_ = std::move(*created);
      } else if (!created) {
        error = created.error();
      }
    }
    if (!provider_) {
      ORVEX_WARN(log::kSpeech, "speech: Prism unavailable: {}", error_name(error.code));
      ORVEX_WARN(log::kSpeech, "speech: no Prism backend; will keep looking");
      return;
    }
    if (auto best = provider_->create_best()) {
      backend_ = std::move(best);
      backend_->set_volume(kBackendVolume);
      const std::string name = backend_->name();
      shared_->set_name(name);
      ORVEX_INFO(log::kSpeech, "speech: using {}", name);
      next_probe_ = clock_() + probe_interval_;
    } else {
      log_not_available();
      ORVEX_WARN(log::kSpeech, "speech: no Prism backend; will keep looking");
    }
  }

  void handle(const Speak& speak) {
    ORVEX_DEBUG(log::kSpeech, "speech{}: {}", speak.interrupt ? "!" : "", speak.text);
    // Backends take NUL-terminated text; an embedded NUL cannot be passed.
    const Status result = speak.text.find('\0') != std::string::npos
                              ? fail(ErrorCode::InvalidParam)
                              : backend_->speak(speak.text, speak.interrupt);
    if (result) return;
    ORVEX_WARN(log::kSpeech, "speech: speak failed: {}; choosing a backend again",
               error_name(result.error().code));
    // The failed text is not spoken again. Dropping first lets reprobe() take even a backend of
    // the same name, because its name check is skipped for the none backend.
    drop_backend();
    shared_->queue.enqueue(Reprobe{});
  }

  void handle(const WindowReady&) {
    // A screen reader stays: it is what the player chose to listen to.
    if (!is_none(*backend_) && !lists_voices(*backend_)) return;
    if (!provider_) return;
    auto fresh = provider_->create_best();
    if (!fresh) {
      log_not_available();
      return;
    }
    fresh->set_volume(kBackendVolume);
    // With a backend in use, a find that also lists voices is no gain and is discarded; from the
    // none backend anything found is taken.
    if (!is_none(*backend_) && lists_voices(*fresh)) return;
    switch_to(std::move(fresh));
  }

  void handle(const SetLanguage& set) {
    choose_voice_for(*backend_, set.tag);
    // Kept so that switch_to() can apply it to later backends.
    language_ = set.tag;
  }

  void handle(const Reprobe&) { reprobe(); }
  void handle(const Shutdown&) {}
  void handle(const Flush& flush) {
    if (!flush.signal) return;
    std::lock_guard lock(flush.signal->mutex);
    flush.signal->done = true;
    flush.signal->done_changed.notify_all();
  }

  void reprobe() {
    if (!provider_) return;
    auto fresh = provider_->create_best();
    if (fresh) {
      fresh->set_volume(kBackendVolume);
      // The backend in use keeps its state and chosen voice when the search finds the same name;
      // the fresh one is freed.
      if (!is_none(*backend_) && backend_->name() == fresh->name()) return;
      switch_to(std::move(fresh));
      return;
    }
    log_not_available();
    if (!is_none(*backend_)) {
      ORVEX_WARN(log::kSpeech, "speech: no backend available any more; will keep looking");
      drop_backend();
    }
  }

  // How long to wait for a command: the retry interval, or less when a look
  // for a speech service is due sooner.
  std::chrono::milliseconds wait_time() const {
    if (!backend_->builtin()) return retry_interval_;
    // Rounded up: with 1.2 ms left, waiting 1 ms would wake before the probe is due, and 2 ms does
    // not. An overdue probe gives a negative value, which the clamp turns into no wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_probe_ - clock_());
    return std::clamp(left, std::chrono::milliseconds(0), retry_interval_);
  }

  // While the built-in voice speaks, a speech service that has started since
  // is looked for every probe interval and taken when one answers.
  void probe_for_service_when_due() {
    if (!backend_->builtin()) return;
    const auto now = clock_();
    if (now < next_probe_) return;
    // Moved on before the search, so a search that finds nothing also waits a full interval. With
    // 5000 ms, a probe handled at 5300 ms sets the next to 10300 ms.
    next_probe_ = now + probe_interval_;
    if (!provider_) return;
    auto fresh = provider_->create_best_service();
    // Still no service: the built-in voice goes on.
    if (!fresh || fresh->builtin()) return;
    fresh->set_volume(kBackendVolume);
    switch_to(std::move(fresh));
  }

  // fresh must not be null, and callers set its volume beforehand. The language is applied before
  // the switch, so the first utterance already uses the voice chosen for it.
  void switch_to(std::unique_ptr<SpeechBackend> fresh) {
    if (language_) choose_voice_for(*fresh, *language_);
    const std::string name = fresh->name();
    shared_->set_name(name);
    ORVEX_INFO(log::kSpeech, "speech: now using {}", name);
    // The new backend is in place before the old one is freed, so backend_ is not null at any
    // point.
    auto previous = std::exchange(backend_, std::move(fresh));
    previous.reset();
    if (backend_->builtin()) next_probe_ = clock_() + probe_interval_;
  }

  // Frees the backend in use and speaks through the none backend until
  // another is found.
  void drop_backend() {
    shared_->set_name(kNoneBackendName);
    backend_ = make_none_backend();
  }

  static void choose_voice_for(SpeechBackend& backend, const std::string& tag) {
    if ((backend.features() & kVoiceFeatures) != kVoiceFeatures) {
      // Services without a voice list choose a voice for the language
      // themselves.
      backend.set_language(tag);
      return;
    }
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> languages;
    if (auto count = backend.count_voices()) {
      for (std::size_t i = 0; i < *count; ++i) {
        auto name = backend.voice_name(i);
        if (!name) {
          // One unreadable name discards the whole list, so choose_voice finds nothing and the
          // backend keeps its voice.
          names.clear();
          languages.clear();
          break;
        }
        names.push_back(std::move(*name));
        auto language = backend.voice_language(i);
        // An unknown language still takes its slot; skipping it would shift later indices away
        // from the backend's own.
        languages.push_back(language ? std::optional<std::string>(std::move(*language)) : std::nullopt);
      }
    }
    std::optional<std::size_t> current;
    if (auto index = backend.current_voice()) current = *index;
    const auto chosen = choose_voice(languages, current, tag);
    if (!chosen) return;
    ORVEX_INFO(log::kSpeech, "speech: voice {} for language {}", names[*chosen], tag);
    backend.set_voice(*chosen);
  }

  std::shared_ptr<SpeechShared> shared_;
  ProviderFactory factory_;
  std::chrono::milliseconds retry_interval_;
  std::chrono::milliseconds probe_interval_;
  std::function<std::chrono::steady_clock::time_point()> clock_;
  std::chrono::steady_clock::time_point next_probe_{};
  std::unique_ptr<SpeechProvider> provider_;
  // Never null: the none backend while nothing can speak.
  std::unique_ptr<SpeechBackend> backend_ = make_none_backend();
  std::optional<std::string> language_;
};

}  // namespace

// ---------------------------------------------------------------------------
// SpeechHandle

SpeechHandle::SpeechHandle(SpeechOptions options)
    : shared_(std::make_shared<SpeechShared>()), options_(options) {
  shared_->speech_enabled = options.speech_enabled;
  shared_->keep_transcript = options.keep_transcript;
}

SpeechHandle SpeechHandle::start(SpeechOptions options, ProviderFactory factory) {
  SpeechHandle handle(options);
  auto state = std::make_shared<SpeechThreadState>();
  auto shared = handle.shared_;
  state->thread = std::thread([shared, state, factory = std::move(factory), options]() mutable {
    platform::set_current_thread_name("speech");
    {
      // The inner scope destroys the SpeechThread before finished is reported, so a caller whose
      // wait succeeds knows that backend and provider are gone.
      SpeechThread thread(shared, std::move(factory), options);
      thread.run();
    }
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->finished_changed.notify_all();
  });
  handle.thread_state_ = std::move(state);
  return handle;
}

// Leaves other without shared_ and thread_state_, so its commands do nothing and its destructor
// has no thread to stop.
SpeechHandle::SpeechHandle(SpeechHandle&& other) noexcept
    : shared_(std::move(other.shared_)),
      thread_state_(std::move(other.thread_state_)),
      options_(other.options_) {}

SpeechHandle& SpeechHandle::operator=(SpeechHandle&& other) noexcept {
  if (this != &other) {
    // Ends this handle's own thread first, waiting up to shutdown_wait; without it that thread
    // would not be sent a Shutdown.
    shutdown();
    shared_ = std::move(other.shared_);
    thread_state_ = std::move(other.thread_state_);
    options_ = other.options_;
  }
  return *this;
}

SpeechHandle::~SpeechHandle() { shutdown(); }

void SpeechHandle::speak(std::string_view text, bool interrupt) {
  if (!shared_) return;
  const std::string_view trimmed = trim_unicode_space(text);
  // Blank text is dropped even with interrupt set, so it does not cut off current speech.
  if (trimmed.empty()) return;
  if (shared_->keep_transcript) {
    std::lock_guard lock(shared_->transcript_mutex);
    shared_->transcript.emplace_back(trimmed);
  }
  if (shared_->speech_enabled && thread_state_) {
    shared_->queue.enqueue(Speak{std::string(trimmed), interrupt});
  }
}

void SpeechHandle::window_ready() {
  if (shared_ && thread_state_) shared_->queue.enqueue(WindowReady{});
}

void SpeechHandle::set_language(std::string_view tag) {
  if (shared_ && thread_state_) shared_->queue.enqueue(SetLanguage{std::string(tag)});
}

std::string SpeechHandle::backend_name() const {
  if (!shared_) return kNoneBackendName;
  std::lock_guard lock(shared_->name_mutex);
  return shared_->backend_name;
}

std::vector<std::string> SpeechHandle::transcript() const {
  if (!shared_) return {};
  std::lock_guard lock(shared_->transcript_mutex);
  return shared_->transcript;
}

void SpeechHandle::clear_transcript() {
  if (!shared_) return;
  std::lock_guard lock(shared_->transcript_mutex);
  shared_->transcript.clear();
}

bool SpeechHandle::speech_enabled() const { return shared_ && shared_->speech_enabled; }
bool SpeechHandle::keep_transcript() const { return shared_ && shared_->keep_transcript; }

bool SpeechHandle::flush(std::chrono::milliseconds timeout) {
  if (!shared_ || !thread_state_) return false;
  auto signal = std::make_shared<FlushSignal>();
  shared_->queue.enqueue(Flush{signal});
  std::unique_lock lock(signal->mutex);
  return signal->done_changed.wait_for(lock, timeout, [&] { return signal->done; });
}

bool SpeechHandle::shutdown() {
  if (!thread_state_) return true;
  // Moving thread_state_ out makes a second call return true at once and turns off later commands,
  // while shared_ stays so that the transcript can still be read.
  auto state = std::move(thread_state_);
  shared_->stopping.store(true);
  shared_->queue.enqueue(Shutdown{});
  bool ended = false;
  {
    std::unique_lock lock(state->mutex);
    ended = state->finished_changed.wait_for(lock, options_.shutdown_wait, [&] { return state->finished; });
  }
  if (ended) {
    state->thread.join();
  } else {
    // A backend call hangs; the thread keeps its own references to
    // everything it touches and ends whenever that call returns.
    ORVEX_WARN(log::kSpeech, "speech: the speech thread did not stop in time; leaving it behind");
    state->thread.detach();
  }
  return ended;
}

// Returns without waiting for the thread to choose a backend, so backend_name() can still be
// "none" at first.
SpeechHandle spawn_speech(bool speech_enabled, bool keep_transcript, SystemSpeechOptions system) {
  SpeechOptions options;
  options.speech_enabled = speech_enabled;
  options.keep_transcript = keep_transcript;
  return SpeechHandle::start(options, system_provider_factory(std::move(system)));
}

}  // namespace orvex::speech
