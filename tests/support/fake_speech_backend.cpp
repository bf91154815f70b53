/*
 * Replaces real speech engines with scripted ones whose calls a test can log, block or make fail.
 * FakeSpeech is the shared hub: its factory() makes a FakeProvider, which builds a FakeBackend
 * from a copy of the spec available at that moment, and both report back to the hub. One mutex
 * guards the hub's state, and one condition variable wakes both blocked calls and tests waiting
 * for a logged call.
 */
#include "tests/support/fake_speech_backend.h"

#include <algorithm>

#include <fmt/format.h>

namespace orvex::speech {

namespace {

// Most calls pass maybe_hang() first, so a test can freeze them; kind() and the constructor do
// not. Answers come from this backend's own copy of the spec, so a later set_available() does not
// change them.
class FakeBackend final : public SpeechBackend {
 public:
  FakeBackend(std::shared_ptr<FakeSpeech> owner, FakeBackendSpec spec)
      : owner_(std::move(owner)), spec_(std::move(spec)) {
    owner_->backend_born();
  }
  ~FakeBackend() override {
    // A hung engine blocks destruction too, so release() must come before a backend is destroyed
    // on the thread that would call it. The "free" line is logged before the count drops, so
    // whoever sees the lower count also finds the line.
    owner_->maybe_hang();
    owner_->record("free " + spec_.name);
    owner_->backend_died();
  }

  std::string name() const override {
    owner_->maybe_hang();
    return spec_.name;
  }
  std::uint64_t features() const override {
    owner_->maybe_hang();
    return spec_.features;
  }
  BackendKind kind() const override { return spec_.builtin ? BackendKind::Builtin : BackendKind::Service; }
  std::expected<std::size_t, Error> count_voices() override {
    owner_->maybe_hang();
    if (spec_.count_error) return fail(*spec_.count_error);
    return spec_.voices.size();
  }
  std::expected<std::string, Error> voice_name(std::size_t index) override {
    owner_->maybe_hang();
    if (index >= spec_.voices.size()) return fail(ErrorCode::RangeOutOfBounds);
    return spec_.voices[index].name;
  }
  std::expected<std::string, Error> voice_language(std::size_t index) override {
    owner_->maybe_hang();
    if (index >= spec_.voices.size()) return fail(ErrorCode::RangeOutOfBounds);
    // A voice listed without a language gives Internal, which keeps it apart from an index that is
    // out of range.
    if (!spec_.voices[index].language) return fail(ErrorCode::Internal);
    return *spec_.voices[index].language;
  }
  std::expected<std::size_t, Error> current_voice() override {
    owner_->maybe_hang();
    if (spec_.voices.empty()) return fail(ErrorCode::NoVoices);
    return spec_.current_voice;
  }
  Status set_voice(std::size_t index) override {
    owner_->maybe_hang();
    // Logged before the range check, so a refused index shows up in the log as well.
    owner_->record(fmt::format("set_voice {} {}", spec_.name, index));
    if (index >= spec_.voices.size()) return fail(ErrorCode::RangeOutOfBounds);
    spec_.current_voice = index;
    return {};
  }
  Status speak(std::string_view text, bool interrupt) override {
    owner_->maybe_hang();
    // The exclamation mark shows an interrupting call: text "hi" on a backend named A is logged as
    // "speak! A: hi", or "speak A: hi" without interruption. A scripted error comes after the
    // logging.
    owner_->record(fmt::format("{} {}: {}", interrupt ? "speak!" : "speak", spec_.name, text));
    if (spec_.speak_error) return fail(*spec_.speak_error);
    return {};
  }
  Status set_language(std::string_view tag) override {
    owner_->maybe_hang();
    owner_->record(fmt::format("set_language {} {}", spec_.name, tag));
    return {};
  }
  Status set_volume(float volume) override {
    owner_->maybe_hang();
    // One decimal is kept, so 0.54 and 0.5 look the same in the log.
    owner_->record(fmt::format("volume {} {:.1f}", spec_.name, volume));
    return {};
  }
  Status stop() override {
    owner_->maybe_hang();
    owner_->record("stop " + spec_.name);
    return {};
  }

 private:
  // Shared ownership keeps the hub alive until the destructor has made its last calls to it.
  std::shared_ptr<FakeSpeech> owner_;
  FakeBackendSpec spec_;
};

class FakeProvider final : public SpeechProvider {
 public:
  explicit FakeProvider(std::shared_ptr<FakeSpeech> owner) : owner_(std::move(owner)) {}
  std::unique_ptr<SpeechBackend> create_best() override {
    owner_->maybe_hang();
    auto spec = owner_->available();
    owner_->record(spec ? "create " + spec->name : std::string("create none"));
    if (!spec) return nullptr;
    return std::make_unique<FakeBackend>(owner_, std::move(*spec));
  }
  // Records "look <name>" for a service it returns and "look none" when only
  // the built-in voice or nothing is available; it never builds a built-in
  // backend.
  std::unique_ptr<SpeechBackend> create_best_service() override {
    owner_->maybe_hang();
    auto spec = owner_->available();
    if (!spec || spec->builtin) {
      owner_->record("look none");
      return nullptr;
    }
    owner_->record("look " + spec->name);
    return std::make_unique<FakeBackend>(owner_, std::move(*spec));
  }

 private:
  std::shared_ptr<FakeSpeech> owner_;
};

}  // namespace

// Affects only later lookups. It does not tell the provider's user; report() does that.
void FakeSpeech::set_available(std::optional<FakeBackendSpec> spec) {
  std::lock_guard lock(mutex_);
  available_ = std::move(spec);
}

void FakeSpeech::fail_init(ErrorCode code) {
  std::lock_guard lock(mutex_);
  // Nothing in this file clears the error, so once set it makes every later factory call fail.
  init_error_ = code;
}

// Calls block at their next maybe_hang(); one already past that point runs on.
void FakeSpeech::hang() {
  std::lock_guard lock(mutex_);
  hanging_ = true;
}

void FakeSpeech::release() {
  std::lock_guard lock(mutex_);
  hanging_ = false;
  changed_.notify_all();
}

void FakeSpeech::report(std::string_view name, bool available) {
  AvailabilityCallback callback;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock but called without it, so the callback may use this object without
    // waiting on a lock its own thread holds. Before a factory call has succeeded it is empty and
    // nothing happens.
    callback = callback_;
  }
  if (callback) callback(name, available);
}

std::vector<std::string> FakeSpeech::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeSpeech::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

bool FakeSpeech::wait_for_call(const std::function<bool(const std::string&)>& pred,
                               std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Searches the whole log, including calls made before the wait began, so clear old lines first
  // when waiting for a new one. The predicate runs with the mutex held and must not call back into
  // this object.
  return changed_.wait_for(lock, timeout, [&] { return std::any_of(calls_.begin(), calls_.end(), pred); });
}

int FakeSpeech::live_backends() const {
  std::lock_guard lock(mutex_);
  return live_;
}

ProviderFactory FakeSpeech::factory() {
  // The factory does not keep the hub alive; if the hub has gone by the time it is called, it
  // returns an error.
  std::weak_ptr<FakeSpeech> weak = weak_from_this();
  return [weak](AvailabilityCallback callback) -> std::expected<std::unique_ptr<SpeechProvider>, Error> {
    auto self = weak.lock();
    if (!self) return fail(ErrorCode::Internal);
    // Must come before the lock, because maybe_hang() takes the same mutex.
    self->maybe_hang();
    std::lock_guard lock(self->mutex_);
    if (self->init_error_) return fail(*self->init_error_);
    self->callback_ = std::move(callback);
    return std::make_unique<FakeProvider>(self);
  };
}

void FakeSpeech::record(std::string line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
  changed_.notify_all();
}

void FakeSpeech::maybe_hang() {
  std::unique_lock lock(mutex_);
  // Waits without a timeout, and the wait gives up the mutex, so release() and the other calls can
  // still get in.
  changed_.wait(lock, [&] { return !hanging_; });
}

std::optional<FakeBackendSpec> FakeSpeech::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

void FakeSpeech::backend_born() {
  std::lock_guard lock(mutex_);
  ++live_;
}

void FakeSpeech::backend_died() {
  std::lock_guard lock(mutex_);
  --live_;
  changed_.notify_all();
}

}  // namespace orvex::speech
