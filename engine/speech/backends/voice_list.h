#pragma once
// The two ways a backend answers the voice calls: it lists no voices (the
// service or the screen reader picks its own), or it keeps a list of its
// own, fixed when the backend is made.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "engine/speech/backend.h"

namespace orvex::speech {

// No voice features; every voice call is NotImplemented.
class VoicelessBackend : public SpeechBackend {
 public:
  std::uint64_t features() const override { return 0; }
  std::expected<std::size_t, Error> count_voices() override { return fail(ErrorCode::NotImplemented); }
  std::expected<std::string, Error> voice_name(std::size_t) override {
    return fail(ErrorCode::NotImplemented);
  }
  std::expected<std::string, Error> voice_language(std::size_t) override {
    return fail(ErrorCode::NotImplemented);
  }
  std::expected<std::size_t, Error> current_voice() override { return fail(ErrorCode::NotImplemented); }
  Status set_voice(std::size_t) override { return fail(ErrorCode::NotImplemented); }
};

// All voice features over `voices_`, whose entries have a `name` and a
// `language` (std::optional<std::string>; nothing when the voice names
// none, which is NotImplemented). An index past the list is
// RangeOutOfBounds.
template <class Voice>
class VoiceListBackend : public SpeechBackend {
 public:
  std::uint64_t features() const override { return kVoiceFeatures; }
  std::expected<std::size_t, Error> count_voices() override { return voices_.size(); }
  std::expected<std::string, Error> voice_name(std::size_t index) override {
    if (!listed(index)) return fail(ErrorCode::RangeOutOfBounds);
    return voices_[index].name;
  }
  std::expected<std::string, Error> voice_language(std::size_t index) override {
    if (!listed(index)) return fail(ErrorCode::RangeOutOfBounds);
    if (!voices_[index].language) return fail(ErrorCode::NotImplemented);
    return *voices_[index].language;
  }

 protected:
  explicit VoiceListBackend(std::vector<Voice> voices) : voices_(std::move(voices)) {}
  bool listed(std::size_t index) const { return index < voices_.size(); }

  std::vector<Voice> voices_;
};

}  // namespace orvex::speech
