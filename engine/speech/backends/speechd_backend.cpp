#include "engine/speech/backends/speechd_backend.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <speech-dispatcher/libspeechd.h>

#include "engine/core/log.h"
#include "engine/speech/backends/voice_list.h"

namespace orvex::speech {

namespace {

std::atomic<int> g_abandoned_workers{0};

// One libspeechd call handed to the worker, with its answer.
struct Call {
  std::function<int(SPDConnection*)> run;
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  int result = 0;
};

// The worker thread owns the connection. Everything it touches lives here,
// shared with the backend, so the backend can leave it behind at any time.
struct Worker {
  std::mutex mutex;
  std::condition_variable work_changed;
  std::deque<std::shared_ptr<Call>> calls;
  bool closing = false;
  bool abandoned = false;  // counted in g_abandoned_workers
  SPDConnection* connection = nullptr;

  void loop() {
    for (;;) {
      std::shared_ptr<Call> call;
      {
        std::unique_lock lock(mutex);
        work_changed.wait(lock, [&] { return closing || !calls.empty(); });
        if (calls.empty()) break;
        call = std::move(calls.front());
        calls.pop_front();
      }
      const int result = call->run(connection);
      std::lock_guard lock(call->mutex);
      call->result = result;
      call->done = true;
      call->done_changed.notify_all();
    }
    if (connection != nullptr) spd_close(connection);
    std::lock_guard lock(mutex);
    if (abandoned) g_abandoned_workers.fetch_sub(1);
  }

  // Runs fn on the worker; nothing when it does not answer within timeout,
  // after which the worker counts as abandoned.
  std::optional<int> run(std::function<int(SPDConnection*)> fn, std::chrono::milliseconds timeout) {
    auto call = std::make_shared<Call>();
    call->run = std::move(fn);
    {
      std::lock_guard lock(mutex);
      if (abandoned || closing) return std::nullopt;
      calls.push_back(call);
      work_changed.notify_all();
    }
    std::unique_lock call_lock(call->mutex);
    if (call->done_changed.wait_for(call_lock, timeout, [&] { return call->done; })) return call->result;
    call_lock.unlock();
    std::lock_guard lock(mutex);
    if (!abandoned) {
      abandoned = true;
      g_abandoned_workers.fetch_add(1);
    }
    return std::nullopt;
  }

  void close() {
    std::lock_guard lock(mutex);
    closing = true;
    work_changed.notify_all();
  }
};

std::shared_ptr<Worker> start_worker() {
  auto worker = std::make_shared<Worker>();
  // The worker is never joined: a call can hang inside libspeechd forever,
  // and nobody may wait for that.
  std::thread([worker] { worker->loop(); }).detach();
  return worker;
}

// Lists no voices: listing takes seconds and returns thousands of entries.
class SpeechdBackend final : public VoicelessBackend {
 public:
  SpeechdBackend(std::shared_ptr<Worker> worker, std::chrono::milliseconds timeout)
      : worker_(std::move(worker)), timeout_(timeout) {}
  ~SpeechdBackend() override { worker_->close(); }

  std::string name() const override { return "speech-dispatcher"; }

  Status speak(std::string_view text, bool interrupt) override {
    auto result = worker_->run(
        [text = std::string(text), interrupt](SPDConnection* connection) {
          if (interrupt && spd_cancel(connection) < 0) return -1;
          // Message priority queues behind our earlier messages and does not
          // cut off other clients such as the screen reader.
          return spd_say(connection, SPD_MESSAGE, text.c_str()) < 0 ? -1 : 0;
        },
        timeout_);
    if (!result) return fail(ErrorCode::BackendEnteredUndefinedState);
    return status(*result == 0, ErrorCode::SpeakFailure);
  }

  Status set_language(std::string_view tag) override {
    std::string language(tag);
    std::replace(language.begin(), language.end(), '_', '-');
    auto result = worker_->run(
        [language](SPDConnection* connection) { return spd_set_language(connection, language.c_str()); },
        timeout_);
    if (!result) return fail(ErrorCode::BackendEnteredUndefinedState);
    return status(*result == 0, ErrorCode::InvalidParam);
  }

  // The service's volume is the player's own choice; it is left alone.
  Status set_volume(float) override { return {}; }

  Status stop() override {
    auto result = worker_->run([](SPDConnection* connection) { return spd_cancel(connection); }, timeout_);
    if (!result) return fail(ErrorCode::BackendEnteredUndefinedState);
    return status(*result == 0, ErrorCode::Internal);
  }

 private:
  std::shared_ptr<Worker> worker_;
  std::chrono::milliseconds timeout_;
};

}  // namespace

int speechd_abandoned_workers() { return g_abandoned_workers.load(); }

std::unique_ptr<SpeechBackend> create_speechd_backend(const SpeechdOptions& options) {
  if (g_abandoned_workers.load() > 0) {
    ORVEX_DEBUG(log::kSpeech, "speech: speech-dispatcher still hangs: {}",
                error_name(ErrorCode::BackendEnteredUndefinedState));
    return nullptr;
  }
  auto worker = start_worker();
  // Only the worker thread touches the connection, so the open call stores
  // it there itself.
  Worker* owner = worker.get();
  auto opened = worker->run(
      [owner, autospawn = options.autospawn](SPDConnection*) {
        char* error = nullptr;
        owner->connection =
            spd_open2("orvex", "main", nullptr, SPD_MODE_SINGLE, nullptr, autospawn ? 1 : 0, &error);
        std::free(error);
        return owner->connection == nullptr ? -1 : 0;
      },
      options.connect_timeout);
  if (!opened) {
    ORVEX_WARN(log::kSpeech, "speech: speech-dispatcher did not answer: {}",
               error_name(ErrorCode::BackendEnteredUndefinedState));
    worker->close();
    return nullptr;
  }
  if (*opened != 0) {
    ORVEX_DEBUG(log::kSpeech, "speech: no speech-dispatcher: {}", error_name(ErrorCode::BackendNotAvailable));
    worker->close();
    return nullptr;
  }
  return std::make_unique<SpeechdBackend>(std::move(worker), options.call_timeout);
}

}  // namespace orvex::speech
