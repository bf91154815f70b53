#include <cstring>
#include <future>
#include <system_error>
#include <type_traits>

#include "engine/app/app.h"
#include "engine/app/assets.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/utf8.h"
#include "engine/app/voice_link.h"
#include "engine/audio/sound_library.h"
#include "engine/platform/environment.h"
#include "engine/platform/files.h"
#include "engine/screens/settings_link.h"
#include "engine/speech/speech.h"

namespace orvex::app {
namespace {

// Starts a task on its own thread, so that it runs beside the start-up steps
// before the one that takes its result. Without a thread the task runs when
// its result is taken, at that step.
template <typename Task>
std::future<std::invoke_result_t<Task>> beside(Task task) {
  try {
    return std::async(std::launch::async, task);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(task));
  }
}

}  // namespace

std::unique_ptr<App> run(AppConfig config, const GameEntry& entry) {
  auto env = [&](const char* name) -> std::optional<std::string> {
    if (!config.getenv) return platform::environment_variable(name);
    const char* value = config.getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };

  // 1. Logging.
  {
    const auto filter = env("ORVEX_LOG");
    const auto style = env("ORVEX_LOG_STYLE");
    log::init(filter ? *filter : "info", style ? *style : "");
  }

  // 2. Recording.
  std::optional<input::Recording> recording;
  if (const auto path = env("ORVEX_RECORD"); path && !path->empty()) {
    std::uint64_t seed = random::clock_seed();
    random::seed(seed);
    ORVEX_INFO(log::kApp, "replay: recording input to {} (seed {})", *path, seed);
    recording = input::Recording{*path, {}, seed, config.fps};
  }

  // 3. Assets folder.
  AssetsSearch search;
  search.env_assets = env("ORVEX_ASSETS");
  search.exe_dir = platform::executable_dir();
  search.fallback = config.assets_fallback;
  search.app_id = config.app_id;
  std::filesystem::path assets = find_assets_folder(search);
  ORVEX_INFO(log::kApp, "{} {}: assets at {}", config.app_id, config.version, assets.string());

  // Work whose result a later step takes runs beside the steps before it:
  // the message files are parsed, the output device opens and the sounds
  // folder is registered while storage and settings load. Each result is
  // taken at its own step below; nothing reads the library before the
  // sounds step, so the order of the steps' effects is unchanged. The first
  // sound waits for the device, the folder and the early sounds, so those
  // start first.
  audio::SoundLibrary library;
  auto audio_ready = beside([mode = config.audio_mode, library] {
    return audio::Audio::create(mode, audio::HEADLESS_RATE, std::nullopt, library);
  });
  const std::filesystem::path sounds = assets / "sounds";
  auto registered = beside([sounds, library, lazy = config.lazy_sounds,
                            early = std::move(config.early_sounds)]() mutable -> std::size_t {
    if (!lazy || !is_existing_folder(sounds)) return 0;
    const std::size_t count = library.register_folder(sounds);
    for (const std::string& name : early) (void)library.get(name);
    return count;
  });
  auto messages_ready = beside([locales = assets / "locales", language = config.default_language] {
    return i18n::Catalogue::load(locales, language);
  });

  // 4. Storage (without a folder in the configuration, the storage layer
  // takes ORVEX_DATA_DIR or the per-user folder).
  storage::Storage storage = storage::Storage::open(config.data_dir, config.app_id);

  // 5. Settings.
  settings::Settings settings;
  for (auto& decl : config.setting_decls) settings.declare(decl);
  settings.load(storage);

  // 6. Messages.
  i18n::Catalogue messages = messages_ready.get();

  // 7. Language.
  std::optional<std::string> forced;
  if (auto lang = env("ORVEX_LANG"); lang && !lang->empty() && utf8::is_valid(*lang))
    forced = std::move(lang);
  {
    const auto& languages = messages.languages();
    bool hidden = forced.has_value() || languages.size() < 2;
    settings.declare(settings::SettingDecl::choice("language", languages, "", hidden));
    bool selected = false;
    if (forced) {
      selected = messages.select_language(*forced);
    } else if (std::string stored = settings.get_text("language"); !stored.empty()) {
      selected = messages.select_language(stored);
    }
    if (!selected) messages.select_language(messages.initial_language());
    if (forced) settings.set("language", *forced);
  }

  // 8. Audio. The built-in voice reaches the mixer through voice_link once
  // the mixer has its final home in the context.
  auto voice_link = std::make_shared<VoiceLink>();
  audio::Audio audio = audio_ready.get();
  audio.use_rng(&random::generator());
  audio.set_hrtf_folder(assets / "hrtf");
  audio.set_spatial(config.spatial);
  audio.set_compressor(config.compressor);

  // 9. Sounds.
  const std::size_t registered_count = registered.get();
  if (!is_existing_folder(sounds)) {
    ORVEX_WARN(log::kApp, "no sounds directory at {}", sounds.string());
  } else if (config.lazy_sounds) {
    ORVEX_INFO(log::kApp, "audio: registered {} sounds from {}", registered_count, sounds.string());
  } else {
    std::size_t count = library.load_folder(sounds);
    ORVEX_INFO(log::kAudio, "audio: loaded {} sounds from {}", count, sounds.string());
  }

  // 10. Speech.
  speech::SpeechOptions speech_options;
  speech_options.speech_enabled = !config.speech_muted;
  speech_options.keep_transcript = config.keep_transcript;
  speech::SystemSpeechOptions system_speech;
  system_speech.sink = voice_sink(voice_link);
  speech::SpeechHandle speech =
      config.speech_provider_factory
          ? speech::SpeechHandle::start(speech_options, config.speech_provider_factory)
          : speech::spawn_speech(speech_options.speech_enabled, speech_options.keep_transcript,
                                 std::move(system_speech));
  speech.set_language(messages.current());

  // 11. Input.
  input::InputState input;

  // 12. Context, then apply the settings once.
  screens::Context ctx{std::move(audio),
                       std::move(input),
                       std::move(speech),
                       std::move(messages),
                       std::move(settings),
                       std::move(storage),
                       {},
                       config.app_id};
  bool stepped = config.audio_mode == 2;
  auto app = std::make_unique<App>(std::move(ctx), std::move(recording), config.fps, stepped);
  screens::Context& context = app->context();
  voice_link->attach(&context.audio);
  app->on_destroy([voice_link] { voice_link->attach(nullptr); });
  // The saved volumes hold before the first sound: a player who muted the
  // game hears nothing of its start either.
  screens::apply_settings(context, /*at_once=*/true);

  // 13. Start-up sound.
  if (config.startup_sound && context.audio.library().contains(*config.startup_sound)) {
    audio::PlayOptions options;
    options.bus = audio::Bus::Ui;
    context.audio.play(*config.startup_sound, options);
  }

  // 14. Title.
  if (config.speak_title) context.speech.speak(config.title, true);

  // 15. Input capture for the recording.
  if (app->recording()) context.input.set_capture(true);

  // 16. The game's first screen.
  screens::ScreenPtr first = entry ? entry(context) : nullptr;

  // 17. Push it.
  if (first) app->stack().push(context, std::move(first));
  app->compute_window_title();
  return app;
}

}  // namespace orvex::app
