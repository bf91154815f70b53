/*
 * Connects the mixer to a device stream: picks a device and configuration, opens the stream around
 * a renderer, and fills the buffers the host asks for. The callback writes floats straight out, or
 * mixes into a scratch buffer and converts. It passes latency figures to the game side through
 * atomics, and the game side does the logging. After a device is lost the same renderer is
 * restarted and given a new stream, so the engine inside it carries on.
 */
#include "engine/audio/output/device_hook.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/log.h"
#include "engine/audio/audio.h"
#include "engine/audio/denormals.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/spatial/binaural.h"

namespace orvex::audio {

namespace {

// The backend is borrowed, not owned, so it must outlive its use here. Null means no device can be
// opened.
std::atomic<const DeviceBackend*> g_backend{nullptr};

// The latency step looks at the host's timestamps on these calls only.
constexpr std::uint64_t kLatencyCalls[] = {200, 2000};

// The integer formats' scratch holds at least this many frames, so that a
// host that never announced its buffer is still served without growth.
constexpr std::size_t kMinScratchFrames = 4 * BLOCK_FRAMES;

}  // namespace

DeviceRenderer::DeviceRenderer(std::unique_ptr<AudioEngine> engine, StreamConfig config)
    : engine_(std::move(engine)), config_(config) {
  reserve(kMinScratchFrames);
}

DeviceRenderer::~DeviceRenderer() = default;

// Only ever grows the scratch, and counts zero channels as one. It can allocate, so it is called
// at construction and restart and not from the callback.
void DeviceRenderer::reserve(std::size_t frames) {
  const std::size_t samples = frames * std::max<std::size_t>(config_.channels, 1);
  if (scratch_.size() < samples) scratch_.resize(samples, 0.0f);
}

// Leaves the renderer without an engine, so the stream must be closed first: rendering uses the
// engine without a check.
std::unique_ptr<AudioEngine> DeviceRenderer::take_engine() { return std::move(engine_); }

// Must run while no stream is calling render, since it may resize the scratch and resets plain
// counters. The published and logged counts go back to zero together, so the new stream's
// measurements fill the slots from the start and are logged again.
void DeviceRenderer::restart(StreamConfig config) {
  config_ = config;
  reserve(kMinScratchFrames);
  calls_ = 0;
  measured_.store(0, std::memory_order_relaxed);
  logged_ = 0;
}

void DeviceRenderer::render(std::span<std::byte> out, std::optional<DeviceTimestamps> timestamps) {
  const FlushDenormals flush;
  ++calls_;
  if (std::find(std::begin(kLatencyCalls), std::end(kLatencyCalls), calls_) != std::end(kLatencyCalls)) {
    // Published for the game side to log: the callback must not format text
    // or take the log's lock.
    const std::uint32_t slot = measured_.load(std::memory_order_relaxed);
    if (slot < latency_ms_.size()) {
      // A playback time of 1.030 s against a callback time of 1.010 s stores 20 ms. Missing or
      // reversed timestamps store -1, which the log reports as unknown.
      const bool usable = timestamps && timestamps->playback >= timestamps->callback;
      latency_ms_[slot].store(usable ? (timestamps->playback - timestamps->callback) * 1000.0 : -1.0,
                              std::memory_order_relaxed);
      // The count is raised after the value is stored, with release order, so a reader that sees
      // the new count also sees the value.
      measured_.store(slot + 1, std::memory_order_release);
    }
  }

  const std::size_t channels = std::max<std::size_t>(config_.channels, 1);
  const std::size_t bytes = sample_format_bytes(config_.format);
  const std::size_t frame_bytes = bytes * channels;
  if (frame_bytes == 0 || !sample_format_supported(config_.format)) {
    std::memset(out.data(), 0, out.size());
    return;
  }
  // Bytes that do not make up a whole frame are zeroed. With 4-byte frames, 1026 bytes hold 256
  // frames and leave 2 bytes over.
  const std::size_t frames = out.size() / frame_bytes;
  const std::size_t used = frames * frame_bytes;
  if (used < out.size()) std::memset(out.data() + used, 0, out.size() - used);

  if (config_.format == SampleFormat::F32) {
    // The stream takes floats as they are: the mixer writes straight into it.
    engine_->fill(std::span<float>(reinterpret_cast<float*>(out.data()), frames * channels), channels);
    return;
  }
  // The integer formats mix into the scratch first, as many frames at a
  // time as it holds: a host asking for more than it announced is served in
  // pieces rather than by growing the buffer here.
  const std::size_t chunk = std::max<std::size_t>(scratch_.size() / channels, 1);
  // With room for 1024 frames, a request for 2500 is served as 1024, 1024 and 452.
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(chunk, frames - done);
    const std::span<float> mixed(scratch_.data(), n * channels);
    engine_->fill(mixed, channels);
    convert_samples(mixed, config_.format, out.subspan(done * frame_bytes, n * frame_bytes));
    done += n;
  }
}

void DeviceRenderer::log_measurements() {
  const std::uint32_t measured = measured_.load(std::memory_order_acquire);
  // The logged count is kept between calls, so each measurement is reported once.
  for (; logged_ < measured; ++logged_) {
    const double ms = latency_ms_[logged_].load(std::memory_order_relaxed);
    if (ms < 0.0)
      ORVEX_INFO(log::kAudioBackend, "audio: output latency unknown (no device timestamps)");
    else
      ORVEX_INFO(log::kAudioBackend, "audio: output latency about {:.1f} ms (device estimate)", ms);
  }
}

void set_device_backend(const DeviceBackend* backend) { g_backend.store(backend, std::memory_order_release); }

const DeviceBackend* device_backend() { return g_backend.load(std::memory_order_acquire); }

namespace {

// The device and its stream configuration, or nothing (logged).
std::optional<std::pair<DeviceInfo, StreamConfig>> select_device(const DeviceBackend* backend,
                                                                 const std::optional<std::string>& name) {
  std::optional<DeviceInfo> device;
  // A missing backend, or one without both functions, is treated the same as finding no device.
  if (backend && backend->probe && backend->open) device = backend->probe(name);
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
  return std::pair{std::move(*device), *config};
}

// Opens and starts the stream around `renderer`; logs how it went.
std::unique_ptr<DeviceStream> start_stream(const DeviceBackend& backend, const DeviceInfo& device,
                                           const StreamConfig& config, DeviceRenderer& renderer) {
  // The stream calls back into the renderer by reference, so the renderer must be ready now and
  // outlive the stream.
  auto stream = backend.open(device, config, renderer);
  if (!stream) {
    ORVEX_WARN(log::kAudio, "audio: {}; running without a device", stream.error().message);
    return nullptr;
  }
  ORVEX_INFO(log::kAudio, "audio: device {} at {} Hz, {} ch", device.name, config.rate, config.channels);
  // A size of 0 is not reported; 480 frames at 48000 Hz are logged as 10.0 ms.
  if (const std::uint32_t buffer = (*stream)->buffer_frames(); buffer > 0) {
    ORVEX_INFO(log::kAudioBackend, "audio: device buffer {} frames, about {:.1f} ms of output latency",
               buffer, 1000.0 * buffer / config.rate);
  }
  return std::move(*stream);
}

}  // namespace

std::optional<OpenedDevice> open_device_output(const std::shared_ptr<CommandChannel>& channel,
                                               const std::shared_ptr<AudioClock>& clock,
                                               const std::optional<std::string>& device_name) {
  const DeviceBackend* backend = device_backend();
  auto selected = select_device(backend, device_name);
  if (!selected) return std::nullopt;
  const auto& [device, config] = *selected;

  clock->sample_rate = config.rate;
  auto engine = std::make_unique<AudioEngine>(channel, clock, config.rate);
  // Fetched before the engine moves into the renderer, after which this pointer is empty.
  auto binaural = engine->binaural_system();
  auto renderer = std::make_unique<DeviceRenderer>(std::move(engine), config);
  auto stream = start_stream(*backend, device, config, *renderer);
  // The new engine is dropped with the renderer here, so a caller falling back to another output
  // has to build its own.
  if (!stream) return std::nullopt;
  return OpenedDevice{std::move(renderer), std::move(stream), device.name, config, std::move(binaural)};
}

std::optional<ReopenedDevice> reopen_device_output(DeviceRenderer& renderer) {
  const DeviceBackend* backend = device_backend();
  auto selected = select_device(backend, std::nullopt);
  if (!selected) return std::nullopt;
  auto& [device, config] = *selected;
  // The engine's rate overrides the device's choice, because the voices' read ratios and start
  // frames were worked out for it.
  config.rate = renderer.engine().sample_rate();
  renderer.restart(config);
  auto stream = start_stream(*backend, device, config, renderer);
  // On failure the renderer still holds the engine, so the caller can take it and carry on without
  // a device.
  if (!stream) return std::nullopt;
  return ReopenedDevice{std::move(stream), device.name, config};
}

}  // namespace orvex::audio
