#pragma once
// The per-frame context: the one object through which every screen reaches
// audio, input, speech, messages, settings, the save file and shared records.
// One per program, owned by the App, used on the main thread only.

#include <cstdint>
#include <string>

#include "engine/audio/audio.h"
#include "engine/i18n/catalogue.h"
#include "engine/input/input_state.h"
#include "engine/screens/background.h"
#include "engine/screens/state_store.h"
#include "engine/speech/speech.h"
#include "engine/storage/storage.h"
#include "engine/settings/settings.h"

namespace orvex::screens {

struct Context {
  audio::Audio audio;
  input::InputState input;
  speech::SpeechHandle speech;
  i18n::Catalogue messages;
  settings::Settings settings;
  storage::Storage storage;
  StateStore states;
  std::string app_id;
  double time = 0.0;
  std::uint64_t frame_count = 0;
  float dt = 0.0f;
  bool focused = true;
  bool quit_requested = false;
  // Jobs beside the main thread; the App joins them when it shuts down.
  Background background{};
};

}  // namespace orvex::screens
