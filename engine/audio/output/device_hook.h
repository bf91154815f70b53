#pragma once
// The seam between the audio front end and the host's audio layer. The
// front end knows no host API: the platform layer registers a
// `DeviceBackend` at start-up (before `Audio::create`), and mode 0 opens the
// default output device through it. Without a registered backend mode 0
// behaves as on a host with no output device.
//
// `DeviceRenderer` is the callback side of an open stream: it owns the
// mixer, pulls frames from it and converts them into the stream's format.
// The host's callback thread is the only one that touches it once the
// stream has started; the game side talks to the mixer through the command
// channel alone.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/output/stream_config.h"
#include "engine/core/error.h"

namespace orvex::audio {

class AudioEngine;
class CommandChannel;
struct AudioClock;
namespace spatial {
class BinauralSystem;
}

// Host timestamps of one callback, in seconds on the host's clock.
struct DeviceTimestamps {
  double callback = 0.0;
  double playback = 0.0;
};

class DeviceRenderer {
 public:
  DeviceRenderer(std::unique_ptr<AudioEngine> engine, StreamConfig config);
  ~DeviceRenderer();
  DeviceRenderer(const DeviceRenderer&) = delete;
  DeviceRenderer& operator=(const DeviceRenderer&) = delete;

  // Sizes the float scratch buffer of the integer formats for callbacks of
  // up to `frames` frames. Call before the stream starts: the callback never
  // grows it, and serves a larger request in pieces.
  void reserve(std::size_t frames);
  // One host callback: counts the call, measures the latency on the 200th
  // and 2000th call, then fills `out` (whole frames of the stream's format;
  // a trailing partial frame is silenced). Host callback thread only; it
  // neither allocates, locks nor logs, and runs with denormals flushed.
  void render(std::span<std::byte> out, std::optional<DeviceTimestamps> timestamps);
  // Game side: logs the latency measurements the callback has published
  // since the last call.
  void log_measurements();
  // A new stream for the same mixer: the format and channels may change,
  // the rate stays the mixer's. The call count starts over. Only while no
  // stream runs.
  void restart(StreamConfig config);

  const StreamConfig& config() const { return config_; }
  std::uint64_t calls() const { return calls_; }
  AudioEngine& engine() { return *engine_; }
  // Takes the mixer back, when no stream runs any more.
  std::unique_ptr<AudioEngine> take_engine();

 private:
  std::unique_ptr<AudioEngine> engine_;
  StreamConfig config_;
  std::vector<float> scratch_;
  std::uint64_t calls_ = 0;
  // Published by the callback: the measurements made so far, in call
  // order; a negative value means the host gave no usable timestamps.
  std::array<std::atomic<double>, 2> latency_ms_{};
  std::atomic<std::uint32_t> measured_{0};
  std::uint32_t logged_ = 0;  // game side
};

// What the host reports for the output device.
struct DeviceInfo {
  std::string name;  // empty when the host cannot name it
  std::vector<StreamConfigRange> ranges;
  std::optional<StreamConfig> default_config;
  // True when a device was asked for by name and found: the stream is then
  // opened on that device. Otherwise it is opened on the host's default
  // output, which follows the system when the player changes the default
  // or plugs in headphones.
  bool named = false;
  // What the host keeps started from the probe until the stream that opens
  // this device closes (SDL's audio subsystem), so that opening does not
  // start it a second time; released with the last copy.
  std::shared_ptr<void> host{};
};

// An open, started stream calling `DeviceRenderer::render`. Destroying it
// closes the stream and waits for a running callback to return; the
// renderer (and with it the mixer) lives on.
class DeviceStream {
 public:
  virtual ~DeviceStream() = default;
  // The host's buffer in frames (for the log); 0 when unknown.
  virtual std::uint32_t buffer_frames() const = 0;
  // Game side, once a frame: the host's error text once the stream has
  // failed or its device is gone; nothing while it runs.
  virtual std::optional<std::string> failure() const = 0;
};

struct DeviceBackend {
  // The output device: a named one (exact name among the output devices,
  // falling back to the default) or the default one. Nothing when the host
  // has no output device.
  std::optional<DeviceInfo> (*probe)(const std::optional<std::string>& name) = nullptr;
  // Opens and starts a stream with `config` whose callback calls
  // `renderer`, which outlives the stream. Fails with StartFailed and the
  // message "build_output_stream: {host error}" or "play: {host error}".
  std::expected<std::unique_ptr<DeviceStream>, Error> (*open)(const DeviceInfo& device,
                                                              const StreamConfig& config,
                                                              DeviceRenderer& renderer) = nullptr;
  // Gives the calling thread a name the system shows (optional).
  void (*name_current_thread)(const char* name) = nullptr;
};

// Registers the host layer (nullptr removes it). The object must outlive
// every later `Audio::create`. Main thread, at start-up.
void set_device_backend(const DeviceBackend* backend);
const DeviceBackend* device_backend();

// The result of opening the default device for mode 0.
struct OpenedDevice {
  // Declared before the stream, which must go first.
  std::unique_ptr<DeviceRenderer> renderer;
  std::unique_ptr<DeviceStream> stream;
  std::string name;
  StreamConfig config;
  // The binaural renderer of the mixer that now lives in the stream.
  std::shared_ptr<spatial::BinauralSystem> binaural;
};

// Runs the device half of the audio start-up: select the device, choose the
// stream configuration, set the clock's rate, create the mixer at that rate
// and open and start the stream with the mixer moved into its callback. On
// failure the reason is logged ("no output device" or the open error) and
// nothing is returned; the mixer, if one was made, has then been destroyed,
// which closes `channel`, so the caller starts over with a new channel and
// clock.
std::optional<OpenedDevice> open_device_output(const std::shared_ptr<CommandChannel>& channel,
                                               const std::shared_ptr<AudioClock>& clock,
                                               const std::optional<std::string>& device_name);

// A stream opened again on the default device for a mixer whose device was
// lost.
struct ReopenedDevice {
  std::unique_ptr<DeviceStream> stream;
  std::string name;
  StreamConfig config;
};

// Opens the default output device for `renderer`, whose stream has been
// closed. The configuration is chosen as at start-up, but at the mixer's
// rate, since the voices' times are counted in its frames (the host
// converts). On failure the reason is logged as at start-up and nothing is
// returned; the renderer and its mixer are untouched.
std::optional<ReopenedDevice> reopen_device_output(DeviceRenderer& renderer);

}  // namespace orvex::audio
