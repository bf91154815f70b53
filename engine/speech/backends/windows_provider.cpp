/*
 * Picks one Windows speech API and wraps it as a backend, and separately watches which screen
 * readers come and go. Each backend's speak converts the text to UTF-16, applies the interrupt in
 * the way its API offers, and turns that API's own success convention into a Status. The provider
 * keeps one set of APIs for its whole life: create_best opens candidates from it on the caller's
 * thread, while the watcher thread asks it for presence. Each opened API object is owned by the
 * backend built on it.
 */
#include "engine/speech/backends/windows_provider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "engine/core/log.h"
#include "engine/speech/backends/voice_list.h"

namespace orvex::speech {

// One malformed sequence rejects the whole text, so callers never get a partial conversion. The
// length comes from the view, so no terminator is needed and an embedded NUL is converted like any
// other character.
std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::u16string out;
  // Enough for any input: one to three UTF-8 bytes become one unit, and four bytes become two.
  out.reserve(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::nullopt;
    // Code points above U+FFFF need a surrogate pair: U+1F600 becomes D83D DE00.
    if (U16_LENGTH(c) == 1) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  // Only a starting size: a single unit can need three bytes, and the string then grows.
  out.reserve(text.size());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, length, c);
    // U16_NEXT has already joined valid pairs, so a surrogate left here is unpaired. Encoding it
    // as it stands would give invalid UTF-8.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    // The macro checks no bounds; the buffer holds the longest sequence, and n ends as the number
    // of bytes written.
    U8_APPEND_UNSAFE(buffer, n, c);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return out;
}

namespace {

// Screen readers: no voices, no volume of ours (the player set theirs), and
// their own language choice.
class ScreenReaderBackend : public VoicelessBackend {
 public:
  Status set_language(std::string_view) override { return fail(ErrorCode::NotImplemented); }
  Status set_volume(float) override { return {}; }
};

class NvdaBackend final : public ScreenReaderBackend {
 public:
  explicit NvdaBackend(std::unique_ptr<NvdaApi> api) : api_(std::move(api)) {}
  std::string name() const override { return kNvdaName; }

  Status speak(std::string_view text, bool interrupt) override {
    // Converted before anything is cancelled, so invalid text leaves the current speech playing.
    auto wide = utf8_to_utf16(text);
    if (!wide) return fail(ErrorCode::InvalidUtf8);
    // NVDA queues every text it is given; cutting off is a call of its own.
    if (interrupt && api_->cancel_speech() != 0) return fail(ErrorCode::SpeakFailure);
    return status(api_->speak_text(*wide) == 0, ErrorCode::SpeakFailure);
  }
  Status stop() override { return status(api_->cancel_speech() == 0, ErrorCode::Internal); }

 private:
  std::unique_ptr<NvdaApi> api_;
};

class JawsBackend final : public ScreenReaderBackend {
 public:
  explicit JawsBackend(std::unique_ptr<JawsApi> api) : api_(std::move(api)) {}
  std::string name() const override { return kJawsName; }

  Status speak(std::string_view text, bool interrupt) override {
    auto wide = utf8_to_utf16(text);
    if (!wide) return fail(ErrorCode::InvalidUtf8);
    // These calls return true for success, where NVDA's return zero. If the stop fails, the new
    // text is not said.
    if (interrupt && !api_->stop_speech()) return fail(ErrorCode::SpeakFailure);
    return status(api_->say_string(*wide, interrupt), ErrorCode::SpeakFailure);
  }
  Status stop() override { return status(api_->stop_speech(), ErrorCode::Internal); }

 private:
  std::unique_ptr<JawsApi> api_;
};

class UiaBackend final : public ScreenReaderBackend {
 public:
  explicit UiaBackend(std::unique_ptr<UiaNotifier> notifier) : notifier_(std::move(notifier)) {}
  std::string name() const override { return kUiaName; }

  Status speak(std::string_view text, bool interrupt) override {
    auto wide = utf8_to_utf16(text);
    if (!wide) return fail(ErrorCode::InvalidUtf8);
    // There is no separate cancel here: the interrupt travels with the notification as its
    // processing mode.
    const auto processing = interrupt ? UiaProcessing::MostRecent : UiaProcessing::All;
    return status(notifier_->notify(*wide, processing) >= 0, ErrorCode::SpeakFailure);
  }
  // A notification cannot be taken back once raised.
  Status stop() override { return fail(ErrorCode::NotImplemented); }

 private:
  std::unique_ptr<UiaNotifier> notifier_;
};

// Meaningful only for a negative result. Callers also evaluate it on success, when it yields
// SpeakFailure beside a true condition.
ErrorCode sapi_error(std::int32_t hresult) {
  return hresult == kHresultNotImplemented ? ErrorCode::NotImplemented : ErrorCode::SpeakFailure;
}

class SapiBackend final : public VoiceListBackend<SapiVoice> {
 public:
  SapiBackend(std::unique_ptr<SapiApi> api, std::vector<SapiVoice> voices)
      : VoiceListBackend(std::move(voices)), api_(std::move(api)) {}

  std::string name() const override { return kSapiName; }

  std::expected<std::size_t, Error> current_voice() override {
    auto current = api_->current_voice();
    if (!current) return fail(ErrorCode::VoiceNotFound);
    return *current;
  }
  // The index goes to the API unchanged, so voices_ must keep the order in which the API listed
  // them. With an empty list every index is out of range.
  Status set_voice(std::size_t index) override {
    if (!listed(index)) return fail(ErrorCode::RangeOutOfBounds);
    return status(api_->set_voice(index) >= 0, ErrorCode::VoiceNotFound);
  }

  Status speak(std::string_view text, bool interrupt) override {
    auto wide = utf8_to_utf16(text);
    if (!wide) return fail(ErrorCode::InvalidUtf8);
    const std::int32_t result = api_->speak(*wide, interrupt);
    return status(result >= 0, sapi_error(result));
  }
  // Chosen through the voice list instead.
  Status set_language(std::string_view) override { return fail(ErrorCode::NotImplemented); }
  Status set_volume(float volume) override {
    // Clamped before the conversion, since a negative value would wrap in the unsigned type. 0.756
    // becomes 76 and 1.5 becomes 100.
    const float clamped = std::clamp(volume, 0.0f, 1.0f);
    const auto percent = static_cast<unsigned short>(std::lround(clamped * 100.0f));
    return status(api_->set_volume(percent) >= 0, ErrorCode::InvalidParam);
  }
  Status stop() override {
    // Speaking an empty text with the purge flag drops what is queued and adds nothing.
    const std::int32_t result = api_->speak(std::u16string(), true);
    return status(result >= 0, sapi_error(result));
  }

 private:
  std::unique_ptr<SapiApi> api_;
};

}  // namespace

WindowsSpeechProvider::WindowsSpeechProvider(std::unique_ptr<WindowsSpeechApis> apis,
                                             WindowsSpeechOptions options,
                                             AvailabilityCallback on_availability)
    : apis_(std::move(apis)), options_(options), on_availability_(std::move(on_availability)) {
  // The baseline is taken before the watcher starts, so readers already running are not reported
  // as changes and the thread cannot race this write.
  last_presence_ = apis_->presence();
  if (options_.watch_interval.count() > 0) {
    watcher_ = std::jthread([this](std::stop_token stop) { watch(std::move(stop)); });
  }
}

// The watcher is the last member, so it stops (its wait wakes on the stop
// request) before anything it uses goes away.
WindowsSpeechProvider::~WindowsSpeechProvider() = default;

void WindowsSpeechProvider::watch(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(watch_mutex_);
      // The predicate is constantly false, so a spurious wake-up does not shorten the interval;
      // only the timeout or a stop request ends the wait. The first poll therefore comes one full
      // interval after the start.
      watch_wake_.wait_for(lock, stop, options_.watch_interval, [] { return false; });
      if (stop.stop_requested()) return;
    }
    poll_availability();
  }
}

void WindowsSpeechProvider::poll_availability() {
  const ScreenReaderPresence now = apis_->presence();
  ScreenReaderPresence before;
  {
    std::lock_guard lock(presence_mutex_);
    // Reading and replacing the last look under one lock keeps two callers from reporting against
    // the same baseline.
    before = std::exchange(last_presence_, now);
  }
  if (!on_availability_) return;
  // The callback runs on the polling thread with the lock released, so it may poll again without
  // deadlock. If NVDA quits as JAWS starts, it is called twice: NVDA false, then JAWS true.
  if (now.nvda != before.nvda) on_availability_(kNvdaName, now.nvda);
  if (now.jaws != before.jaws) on_availability_(kJawsName, now.jaws);
  if (now.uia != before.uia) on_availability_(kUiaName, now.uia);
}

std::unique_ptr<SpeechBackend> WindowsSpeechProvider::create_best() {
  if (auto nvda = apis_->open_nvda()) {
    // Zero means running; another value is an error code, and the search moves on to JAWS.
    const std::uint32_t running = nvda->test_if_running();
    if (running == 0) return std::make_unique<NvdaBackend>(std::move(nvda));
    ORVEX_DEBUG(log::kSpeech, "speech: NVDA does not answer (error {})", running);
  }
  if (auto jaws = apis_->open_jaws()) return std::make_unique<JawsBackend>(std::move(jaws));
  if (auto uia = apis_->open_uia()) return std::make_unique<UiaBackend>(std::move(uia));
  if (auto sapi = apis_->open_sapi()) {
    auto voices = sapi->voices();
    if (!voices) {
      ORVEX_DEBUG(log::kSpeech, "speech: SAPI 5 lists no voices (0x{:08x})",
                  static_cast<std::uint32_t>(voices.error()));
      // A failed listing is not fatal: an empty list lets the backend speak with the voice already
      // set, and makes the dereference below valid.
      voices.emplace();
    }
    // An empty purging speak proves the voice can speak at all: Wine's SAPI
    // creates a voice object whose every Speak fails.
    const std::int32_t probe = sapi->speak(std::u16string(), true);
    if (probe < 0) {
      ORVEX_DEBUG(log::kSpeech, "speech: SAPI 5 cannot speak: {}", error_name(sapi_error(probe)));
      return nullptr;
    }
    // SAPI rates run from -10 to 10, so 15 becomes 10. The rate is set before the API object moves
    // into the backend.
    if (options_.sapi_rate) sapi->set_rate(std::clamp(*options_.sapi_rate, -10, 10));
    return std::make_unique<SapiBackend>(std::move(sapi), std::move(*voices));
  }
  return nullptr;
}

ProviderFactory windows_provider_factory(std::function<std::unique_ptr<WindowsSpeechApis>()> make_apis,
                                         WindowsSpeechOptions options) {
  return [make_apis = std::move(make_apis), options](
             AvailabilityCallback on_availability) -> std::expected<std::unique_ptr<SpeechProvider>, Error> {
    // Calling an empty std::function would throw, so it is treated like a maker that returned
    // nothing. Each call of the factory makes a fresh set of APIs for its provider.
    auto apis = make_apis ? make_apis() : nullptr;
    if (!apis) return fail(ErrorCode::NotInitialized);
    return std::make_unique<WindowsSpeechProvider>(std::move(apis), options, std::move(on_availability));
  };
}

}  // namespace orvex::speech
