#include <mutex>

#include "engine/core/log.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/output/output.h"

namespace orvex::audio {

namespace {

// The host's device callback renders the mixer, which lives in the
// renderer for as long as a stream plays.
class DeviceOutput final : public AudioOutput {
 public:
  explicit DeviceOutput(OpenedDevice opened)
      : renderer_(std::move(opened.renderer)),
        stream_(std::move(opened.stream)),
        name_(std::move(opened.name)) {}
  ~DeviceOutput() override {
    // The stream goes before the renderer it calls.
    stream_.reset();
    renderer_.reset();
  }

  Kind kind() const override { return Kind::Device; }
  std::optional<std::string> device_name() const override { return name_; }

  std::unique_ptr<AudioOutput> poll() override {
    renderer_->log_measurements();
    const std::optional<std::string> failure = stream_->failure();
    if (!failure) return nullptr;
    ORVEX_ERROR(log::kAudioBackend, "audio: stream error: {}", *failure);
    // Closing waits for a running callback; the mixer is then the game
    // side's for a moment, with its voices and clock as they were.
    stream_.reset();
    if (auto reopened = reopen_device_output(*renderer_)) {
      stream_ = std::move(reopened->stream);
      name_ = std::move(reopened->name);
      return nullptr;
    }
    // No device: the pacing thread carries on from the same block.
    return AudioOutput::paced(renderer_->take_engine());
  }

 protected:
  bool visit_engine(void (*)(void*, AudioEngine&), void*) override { return false; }

 private:
  std::unique_ptr<DeviceRenderer> renderer_;
  std::unique_ptr<DeviceStream> stream_;
  std::string name_;
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::device(OpenedDevice opened) {
  return std::make_unique<DeviceOutput>(std::move(opened));
}

}  // namespace orvex::audio
