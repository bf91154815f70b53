/*
 * Fills the backend interface without producing any sound: speaking, stopping and every setter
 * report success and keep no state, while the voice queries describe an empty list.
 */
#include "engine/speech/backends/none_backend.h"

namespace orvex::speech {

namespace {

class NoneBackend final : public SpeechBackend {
 public:
  std::string name() const override { return kNoneBackendName; }
  std::uint64_t features() const override { return 0; }
  BackendKind kind() const override { return BackendKind::None; }

  std::expected<std::size_t, Error> count_voices() override { return 0; }
  // With a count of 0 no index is in range, so even index 0 is refused.
  std::expected<std::string, Error> voice_name(std::size_t) override {
    return fail(ErrorCode::RangeOutOfBounds);
  }
  std::expected<std::string, Error> voice_language(std::size_t) override {
    return fail(ErrorCode::RangeOutOfBounds);
  }
  std::expected<std::size_t, Error> current_voice() override { return fail(ErrorCode::NoVoices); }
  // Accepts any index, unlike the lookups above, and current_voice still reports NoVoices
  // afterwards.
  Status set_voice(std::size_t) override { return {}; }
  Status speak(std::string_view, bool) override { return {}; }
  Status set_language(std::string_view) override { return {}; }
  Status set_volume(float) override { return {}; }
  Status stop() override { return {}; }
};

}  // namespace

std::unique_ptr<SpeechBackend> make_none_backend() { return std::make_unique<NoneBackend>(); }

}  // namespace orvex::speech
