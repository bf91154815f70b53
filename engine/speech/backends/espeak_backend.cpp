#include "engine/speech/backends/espeak_backend.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <espeak-ng/speak_lib.h>

#include "engine/core/log.h"
#include "engine/speech/backends/voice_list.h"

namespace orvex::speech {

namespace {

// espeak-ng keeps global state: one initialisation is shared by every
// backend of this kind, and every call is made under this lock. It is never
// terminated: initialising again after espeak_Terminate hangs in 1.51.
std::mutex g_espeak_mutex;
enum class EspeakState { kUntried, kReady, kFailed };
EspeakState g_espeak_state = EspeakState::kUntried;

struct Collector {
  std::vector<float> samples;
};

int collect_samples(short* wav, int count, espeak_EVENT* events) {
  if (wav == nullptr || events == nullptr) return 0;
  auto* collector = static_cast<Collector*>(events->user_data);
  if (collector == nullptr) return 0;
  collector->samples.reserve(collector->samples.size() + static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) collector->samples.push_back(static_cast<float>(wav[i]) / 32768.0f);
  return 0;
}

struct EspeakVoice {
  std::string name;
  std::optional<std::string> language;  // every listed voice has one
  std::string identifier;
};

class EspeakBackend final : public VoiceListBackend<EspeakVoice> {
 public:
  EspeakBackend(SpeechAudioSink sink, std::vector<EspeakVoice> voices)
      : VoiceListBackend(std::move(voices)), sink_(std::move(sink)) {}

  std::string name() const override { return "espeak-ng"; }
  BackendKind kind() const override { return BackendKind::Builtin; }

  std::expected<std::size_t, Error> current_voice() override {
    if (!current_) return fail(ErrorCode::VoiceNotFound);
    return *current_;
  }
  Status set_voice(std::size_t index) override {
    if (!listed(index)) return fail(ErrorCode::RangeOutOfBounds);
    std::lock_guard lock(g_espeak_mutex);
    if (espeak_SetVoiceByName(voices_[index].identifier.c_str()) != EE_OK)
      return fail(ErrorCode::VoiceNotFound);
    current_ = index;
    return {};
  }

  Status speak(std::string_view text, bool interrupt) override {
    const std::string owned(text);
    Collector collector;
    {
      std::lock_guard lock(g_espeak_mutex);
      // The voice is global: select ours again in case another backend of
      // this kind changed it.
      if (current_) espeak_SetVoiceByName(voices_[*current_].identifier.c_str());
      const espeak_ERROR result = espeak_Synth(owned.c_str(), owned.size() + 1, 0, POS_CHARACTER, 0,
                                               espeakCHARS_UTF8, nullptr, &collector);
      if (result != EE_OK) return fail(ErrorCode::SpeakFailure);
    }
    if (volume_ != 1.0f) {
      for (float& s : collector.samples) s *= volume_;
    }
    if (sink_.play) sink_.play(std::move(collector.samples), interrupt);
    return {};
  }

  Status set_language(std::string_view) override { return fail(ErrorCode::NotImplemented); }
  Status set_volume(float volume) override {
    volume_ = volume;
    return {};
  }
  Status stop() override {
    if (sink_.stop) sink_.stop();
    return {};
  }

  // False when no voice can be loaded (its data is missing).
  bool select_initial_voice() {
    // Start with English as espeak-ng's own default does, so the current
    // voice has a language the voice rule can compare.
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (voices_[i].identifier == "gmw/en" && set_voice(i)) return true;
    }
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (set_voice(i)) return true;
    }
    return false;
  }

 private:
  SpeechAudioSink sink_;
  std::optional<std::size_t> current_;
  float volume_ = 1.0f;
};

}  // namespace

std::unique_ptr<SpeechBackend> create_espeak_backend(SpeechAudioSink sink) {
  std::vector<EspeakVoice> voices;
  {
    std::lock_guard lock(g_espeak_mutex);
    if (g_espeak_state == EspeakState::kUntried) {
      // Without DONT_EXIT, missing data makes the library end the process.
      const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
      if (rate <= 0) {
        ORVEX_DEBUG(log::kSpeech, "speech: espeak-ng could not start: {}",
                    error_name(ErrorCode::LibraryLoadFailed));
        g_espeak_state = EspeakState::kFailed;
      } else if (rate != ESPEAK_SAMPLE_RATE) {
        ORVEX_WARN(log::kSpeech, "speech: espeak-ng runs at {} Hz, not {}", rate, ESPEAK_SAMPLE_RATE);
        g_espeak_state = EspeakState::kFailed;
      } else {
        espeak_SetSynthCallback(collect_samples);
        g_espeak_state = EspeakState::kReady;
      }
    }
    if (g_espeak_state != EspeakState::kReady) return nullptr;
    const espeak_VOICE** listed = espeak_ListVoices(nullptr);
    for (std::size_t i = 0; listed != nullptr && listed[i] != nullptr; ++i) {
      const espeak_VOICE* voice = listed[i];
      if (voice->name == nullptr || voice->identifier == nullptr || voice->languages == nullptr) continue;
      // mbrola voices need separately installed data and fail without it.
      if (std::strncmp(voice->identifier, "mb/", 3) == 0) continue;
      // The language list starts with a priority byte.
      voices.push_back({voice->name, voice->languages + 1, voice->identifier});
    }
    if (voices.empty()) {
      ORVEX_DEBUG(log::kSpeech, "speech: espeak-ng has no voices: {}", error_name(ErrorCode::NoVoices));
      return nullptr;
    }
  }
  auto backend = std::make_unique<EspeakBackend>(std::move(sink), std::move(voices));
  if (!backend->select_initial_voice()) {
    ORVEX_DEBUG(log::kSpeech, "speech: espeak-ng cannot load a voice: {}",
                error_name(ErrorCode::VoiceNotFound));
    return nullptr;
  }
  return backend;
}

}  // namespace orvex::speech
