#pragma once
// A scripted speech provider for tests: it records every call the speech
// thread makes as a line of text, offers backends described by FakeBackendSpec,
// can fire availability reports, and can be told to hang on every call.
// Thread-safe: the test thread scripts and reads, the speech thread calls.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/speech/backend.h"

namespace orvex::speech {

struct FakeVoice {
  std::string name;
  std::optional<std::string> language;  // nothing: reading it fails
};

struct FakeBackendSpec {
  std::string name = "fake";
  std::uint64_t features = 0;
  std::vector<FakeVoice> voices;
  std::size_t current_voice = 0;
  std::optional<ErrorCode> speak_error;  // returned by every speak
  std::optional<ErrorCode> count_error;  // returned by count_voices
  bool builtin = false;                  // stands for the program's own voice
};

// Recorded lines:
//   "create <name>" / "create none"   create_best
//   "volume <name> <v>"               set_volume (v printed with one decimal)
//   "speak <name>: <text>"            speak without interrupt
//   "speak! <name>: <text>"           speak with interrupt
//   "set_voice <name> <index>"        set_voice
//   "set_language <name> <tag>"       set_language
//   "stop <name>"                     stop
//   "free <name>"                     the backend was destroyed
// Voice queries are not recorded.
class FakeSpeech : public std::enable_shared_from_this<FakeSpeech> {
 public:
  static std::shared_ptr<FakeSpeech> make() { return std::shared_ptr<FakeSpeech>(new FakeSpeech()); }

  // What the next create_best returns (nothing: no backend available).
  void set_available(std::optional<FakeBackendSpec> spec);
  // Makes the provider factory fail with this code.
  void fail_init(ErrorCode code);
  // From now on every backend and provider call blocks until release().
  void hang();
  void release();
  // Fires the availability callback as the provider would (any thread).
  void report(std::string_view name, bool available);

  std::vector<std::string> calls() const;
  void clear_calls();
  // Waits (at most timeout) until some recorded line satisfies pred.
  bool wait_for_call(const std::function<bool(const std::string&)>& pred, std::chrono::milliseconds timeout);
  // Number of backends alive.
  int live_backends() const;

  ProviderFactory factory();

  // Used by the fake backend and provider.
  void record(std::string line);
  void maybe_hang();
  std::optional<FakeBackendSpec> available() const;
  void backend_born();
  void backend_died();

 private:
  FakeSpeech() = default;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::optional<FakeBackendSpec> available_;
  std::optional<ErrorCode> init_error_;
  bool hanging_ = false;
  int live_ = 0;
  AvailabilityCallback callback_;
};

}  // namespace orvex::speech
