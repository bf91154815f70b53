#include "engine/sdl/sdl_audio.h"

#include <SDL.h>

#include <atomic>
#include <memory>
#include <string>

#include "engine/core/log.h"
#include "engine/audio/output/device_hook.h"
#include "engine/platform/thread_name.h"

namespace orvex::sdl {

namespace {

using audio::DeviceInfo;
using audio::DeviceRenderer;
using audio::DeviceStream;
using audio::SampleFormat;
using audio::StreamConfig;
using audio::StreamConfigRange;

// The device buffer asked for: small, so that a command reaches the ear
// within a few milliseconds; never more than 512 frames.
constexpr Uint16 kBufferFrames = 256;

SampleFormat from_sdl(SDL_AudioFormat format) {
  switch (format) {
    case AUDIO_F32SYS:
      return SampleFormat::F32;
    case AUDIO_S16SYS:
      return SampleFormat::S16;
    case AUDIO_U16SYS:
      return SampleFormat::U16;
    case AUDIO_S32SYS:
      return SampleFormat::S32;
    case AUDIO_U8:
      return SampleFormat::U8;
    case AUDIO_S8:
      return SampleFormat::S8;
    default:
      return SampleFormat::Unknown;
  }
}

SDL_AudioFormat to_sdl(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16:
      return AUDIO_S16SYS;
    case SampleFormat::U16:
      return AUDIO_U16SYS;
    default:
      return AUDIO_F32SYS;
  }
}

// A hold on SDL's audio subsystem: started when the hold is made, quit when
// its last copy goes, so that SDL's own reference count closes it. The probe
// makes one and hands it to the stream that opens its device: starting the
// subsystem connects to the sound server, and it is done once for both.
std::shared_ptr<void> hold_audio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    ORVEX_DEBUG(log::kAudioBackend, "audio: SDL audio unavailable: {}", SDL_GetError());
    return nullptr;
  }
  static int subsystem = 0;
  return std::shared_ptr<void>(&subsystem, [](void*) { SDL_QuitSubSystem(SDL_INIT_AUDIO); });
}

std::optional<DeviceInfo> probe(const std::optional<std::string>& name) {
  auto held = hold_audio();
  if (!held) return std::nullopt;
  DeviceInfo info;
  info.host = std::move(held);
  const int count = SDL_GetNumAudioDevices(0);
  if (name) {
    for (int i = 0; i < count; ++i) {
      const char* n = SDL_GetAudioDeviceName(i, 0);
      SDL_AudioSpec spec{};
      if (n && *name == n && SDL_GetAudioDeviceSpec(i, 0, &spec) == 0) {
        info.name = n;
        info.named = true;
        info.ranges.push_back({spec.channels, from_sdl(spec.format), static_cast<std::uint32_t>(spec.freq),
                               static_cast<std::uint32_t>(spec.freq)});
        break;
      }
    }
  }
  if (!info.named) {
    // The default device's name is for the log only: the stream is opened on
    // SDL's default output, which follows the system's default.
    char* default_name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&default_name, &spec, 0) == 0) {
      if (default_name) info.name = default_name;
      SDL_free(default_name);
      if (spec.freq > 0)
        info.ranges.push_back({spec.channels, from_sdl(spec.format), static_cast<std::uint32_t>(spec.freq),
                               static_cast<std::uint32_t>(spec.freq)});
    } else if (count == 0) {
      // Neither a default device nor any listed one: there is nothing to open.
      return std::nullopt;
    } else if (count == 1) {
      if (const char* n = SDL_GetAudioDeviceName(0, 0)) info.name = n;
    }
  }
  // SDL converts any float stereo stream to the device's own format. Offer
  // it at the device's rate, so that SDL does not have to resample.
  if (!info.ranges.empty()) {
    const auto rate = info.ranges.front().min_rate;
    info.ranges.push_back({2, SampleFormat::F32, rate, rate});
  }
  // When SDL cannot describe the device its default stream is float stereo
  // at the mixer's usual rate, converted by SDL.
  info.default_config = StreamConfig{2, SampleFormat::F32, audio::PREFERRED_STREAM_RATE};
  return info;
}

void SDLCALL callback(void* user, Uint8* stream, int len) {
  auto* renderer = static_cast<DeviceRenderer*>(user);
  // SDL reports no playback timestamps.
  renderer->render(std::span<std::byte>(reinterpret_cast<std::byte*>(stream), static_cast<std::size_t>(len)),
                   std::nullopt);
}

class SdlStream final : public DeviceStream {
 public:
  ~SdlStream() override {
    // Closing waits for a running callback to return; only then may the
    // renderer and its mixer be used elsewhere.
    if (device_ != 0) {
      SDL_DelEventWatch(watch_removal, this);
      SDL_CloseAudioDevice(device_);
    }
    // The hold on the subsystem goes after the device has closed.
  }
  std::uint32_t buffer_frames() const override { return buffer_frames_; }
  std::optional<std::string> failure() const override {
    // SDL stops a device it lost (and posts SDL_AUDIODEVICEREMOVED); either
    // sign is enough.
    if (removed_.load(std::memory_order_acquire) || SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED)
      return std::string("output device removed");
    return std::nullopt;
  }

  Status open(const DeviceInfo& device, const StreamConfig& config, DeviceRenderer& renderer) {
    held_ = device.host ? device.host : hold_audio();
    if (!held_) return fail(ErrorCode::StartFailed, "build_output_stream: " + std::string(SDL_GetError()));
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(config.rate);
    want.format = to_sdl(config.format);
    want.channels = static_cast<Uint8>(std::min<std::uint16_t>(config.channels, 255));
    want.samples = kBufferFrames;
    want.callback = callback;
    want.userdata = &renderer;
    SDL_AudioSpec got{};
    // No changes allowed: SDL converts to whatever the device really uses,
    // so the callback always sees the configuration that was chosen. Only a
    // device asked for by name is opened by name; otherwise SDL's default
    // output is opened as the default, so that it follows the system.
    const char* name = device.named ? device.name.c_str() : nullptr;
    device_ = SDL_OpenAudioDevice(name, 0, &want, &got, 0);
    if (device_ == 0 && name) device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (device_ == 0)
      return fail(ErrorCode::StartFailed, "build_output_stream: " + std::string(SDL_GetError()));
    SDL_AddEventWatch(watch_removal, this);
    buffer_frames_ = got.samples;
    renderer.reserve(std::max<std::size_t>(got.samples, kBufferFrames) * 2);
    SDL_PauseAudioDevice(device_, 0);
    if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING)
      return fail(ErrorCode::StartFailed, "play: " + std::string(SDL_GetError()));
    return {};
  }

 private:
  // Called on whichever thread pushes the event.
  static int SDLCALL watch_removal(void* user, SDL_Event* event) {
    auto* self = static_cast<SdlStream*>(user);
    if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 &&
        event->adevice.which == self->device_)
      self->removed_.store(true, std::memory_order_release);
    return 1;
  }

  std::shared_ptr<void> held_;
  SDL_AudioDeviceID device_ = 0;
  std::uint32_t buffer_frames_ = 0;
  std::atomic<bool> removed_{false};
};

std::expected<std::unique_ptr<DeviceStream>, Error> open(const DeviceInfo& device, const StreamConfig& config,
                                                         DeviceRenderer& renderer) {
  auto stream = std::make_unique<SdlStream>();
  if (auto opened = stream->open(device, config, renderer); !opened) return std::unexpected(opened.error());
  return stream;
}

void name_current_thread(const char* name) { platform::set_current_thread_name(name); }

const audio::DeviceBackend kSdlBackend{probe, open, name_current_thread};

}  // namespace

void install_sdl_audio() { audio::set_device_backend(&kSdlBackend); }

}  // namespace orvex::sdl
