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

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/stream_config.h"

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

  // Grows the float scratch buffer for callbacks of up to `frames` frames,
  // so that the callback does not allocate in the steady state. Call before
  // the stream starts.
  void reserve(std::size_t frames);
  // One host callback: counts the call, runs the latency step on the 200th
  // and 2000th call, then fills `out` (whole frames of the stream's format;
  // a trailing partial frame is silenced). Host callback thread only.
  void render(std::span<std::byte> out, std::optional<DeviceTimestamps> timestamps);

  const StreamConfig& config() const { return config_; }
  std::uint64_t calls() const { return calls_; }
  AudioEngine& engine() { return *engine_; }

 private:
  std::unique_ptr<AudioEngine> engine_;
  StreamConfig config_;
  std::vector<float> scratch_;
  std::uint64_t calls_ = 0;
};

// What the host reports for the output device.
struct DeviceInfo {
  std::string name;  // empty when the host cannot name it
  std::vector<StreamConfigRange> ranges;
  std::optional<StreamConfig> default_config;
};

// An open, started stream. Destroying it closes the stream and waits for
// the host's callback to return, then destroys the renderer (and with it the
// mixer).
class DeviceStream {
 public:
  virtual ~DeviceStream() = default;
  // The host's buffer in frames (for the log); 0 when unknown.
  virtual std::uint32_t buffer_frames() const = 0;
};

struct DeviceBackend {
  // The output device: a named one (exact name among the output devices,
  // falling back to the default) or the default one. Nothing when the host
  // has no output device.
  std::optional<DeviceInfo> (*probe)(const std::optional<std::string>& name) = nullptr;
  // Opens and starts a stream with `config` around `renderer`. The error
  // text is "build_output_stream: {host error}" or "play: {host error}".
  std::expected<std::unique_ptr<DeviceStream>, std::string> (*open)(
      const DeviceInfo& device, const StreamConfig& config,
      std::unique_ptr<DeviceRenderer> renderer) = nullptr;
  // Gives the calling thread a name the system shows (optional).
  void (*name_current_thread)(const char* name) = nullptr;
};

// Registers the host layer (nullptr removes it). The object must outlive
// every later `Audio::create`. Main thread, at start-up.
void set_device_backend(const DeviceBackend* backend);
const DeviceBackend* device_backend();

// The result of opening the default device for mode 0.
struct OpenedDevice {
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

}  // namespace orvex::audio
