/*
 * Opens the host's output device through a registered backend and turns mixer output into the byte
 * layout the host asks for. open_device_output probes the device, chooses a configuration, builds
 * the mixer at that rate and passes it, wrapped in a DeviceRenderer, to the backend. From then on
 * the host's callbacks reach render, which pulls frames from the mixer. Float streams are mixed in
 * place, integer streams through a scratch buffer and a conversion. The backend must be registered
 * before a device is opened, since the pointer is read at that moment.
 */
#include "engine/audio/device_hook.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/app/log.h"
#include "engine/audio/audio.h"
#include "engine/audio/engine.h"
#include "engine/audio/spatial/binaural.h"

namespace orvex::audio {

namespace {

// A borrowed pointer. The release store pairs with the acquire load below, so a thread that sees
// the pointer also sees the function table filled in before it was stored.
std::atomic<const DeviceBackend*> g_backend{nullptr};

// The latency step looks at the host's timestamps on these calls only.
constexpr std::uint64_t kLatencyCalls[] = {200, 2000};

}  // namespace

DeviceRenderer::DeviceRenderer(std::unique_ptr<AudioEngine> engine, StreamConfig config)
    : engine_(std::move(engine)), config_(config) {}

// Defined here because the header only declares AudioEngine, and the unique_ptr needs the complete
// type to destroy it.
DeviceRenderer::~DeviceRenderer() = default;

void DeviceRenderer::reserve(std::size_t frames) {
  const std::size_t samples = frames * std::max<std::size_t>(config_.channels, 1);
  // The scratch grows and does not shrink: 480 stereo frames need 960 floats, and a later request
  // for 256 frames leaves it alone.
  if (scratch_.size() < samples) scratch_.resize(samples, 0.0f);
}

void DeviceRenderer::render(std::span<std::byte> out, std::optional<DeviceTimestamps> timestamps) {
  ++calls_;
  if (std::find(std::begin(kLatencyCalls), std::end(kLatencyCalls), calls_) != std::end(kLatencyCalls)) {
    if (!timestamps || timestamps->playback < timestamps->callback) {
      ORVEX_INFO(log::kAudioBackend, "audio: output latency unknown (no device timestamps)");
    } else {
      ORVEX_INFO(log::kAudioBackend, "audio: output latency about {:.1f} ms (device estimate)",
                 (timestamps->playback - timestamps->callback) * 1000.0);
    }
  }

  const std::size_t channels = std::max<std::size_t>(config_.channels, 1);
  const std::size_t bytes = sample_format_bytes(config_.format);
  const std::size_t frame_bytes = bytes * channels;
  // Silence for a format that cannot be converted; the test also keeps the division below from
  // dividing by zero.
  if (frame_bytes == 0 || !sample_format_supported(config_.format)) {
    std::memset(out.data(), 0, out.size());
    return;
  }
  // Whole frames only: 1030 bytes of 16-bit stereo at 4 bytes a frame give 257 frames, 1028 bytes
  // are used and the last 2 are cleared.
  const std::size_t frames = out.size() / frame_bytes;
  const std::size_t used = frames * frame_bytes;
  if (used < out.size()) std::memset(out.data() + used, 0, out.size() - used);

  if (config_.format == SampleFormat::F32) {
    // The stream takes floats as they are: the mixer writes straight into it.
    engine_->fill(std::span<float>(reinterpret_cast<float*>(out.data()), frames * channels), channels);
    return;
  }
  // The integer formats mix into the scratch first. It grows only when the
  // host asks for more than it announced.
  reserve(frames);
  const std::span<float> mixed(scratch_.data(), frames * channels);
  engine_->fill(mixed, channels);
  convert_samples(mixed, config_.format, out.first(used));
}

void set_device_backend(const DeviceBackend* backend) { g_backend.store(backend, std::memory_order_release); }

const DeviceBackend* device_backend() { return g_backend.load(std::memory_order_acquire); }

std::optional<OpenedDevice> open_device_output(const std::shared_ptr<CommandChannel>& channel,
                                               const std::shared_ptr<AudioClock>& clock,
                                               const std::optional<std::string>& device_name) {
  const DeviceBackend* backend = device_backend();
  std::optional<DeviceInfo> device;
  // Both functions are checked before the probe because open is called further down without
  // another test.
  if (backend && backend->probe && backend->open) device = backend->probe(device_name);
  std::optional<StreamConfig> config;
  if (device) config = choose_stream_config(device->ranges, device->default_config);
  if (!device || !config) {
    ORVEX_WARN(log::kAudio, "audio: no output device; running without one");
    return std::nullopt;
  }
  if (!sample_format_supported(config->format)) {
    ORVEX_WARN(log::kAudio, "audio: {}; running without a device",
               fmt::format("unsupported sample format {}", sample_format_name(config->format)));
    return std::nullopt;
  }

  // Set before open, which also starts the stream, so that callbacks find the clock's rate in
  // place.
  clock->sample_rate = config->rate;
  auto engine = std::make_unique<AudioEngine>(channel, clock, config->rate);
  // Fetched before the move below, after which engine is null; the shared pointer stays valid
  // beside the stream.
  auto binaural = engine->binaural_system();
  auto renderer = std::make_unique<DeviceRenderer>(std::move(engine), *config);
  auto stream = backend->open(*device, *config, std::move(renderer));
  if (!stream) {
    ORVEX_WARN(log::kAudio, "audio: {}; running without a device", stream.error());
    return std::nullopt;
  }
  ORVEX_INFO(log::kAudio, "audio: device {} at {} Hz, {} ch", device->name, config->rate, config->channels);
  if (const std::uint32_t buffer = (*stream)->buffer_frames(); buffer > 0) {
    ORVEX_INFO(log::kAudioBackend, "audio: device buffer {} frames, about {:.1f} ms of output latency",
               buffer, 1000.0 * buffer / config->rate);
  }
  return OpenedDevice{std::move(*stream), device->name, *config, std::move(binaural)};
}

}  // namespace orvex::audio
