/*
 * Holds the mixer for the game side and hands it between the possible drivers. With a device the
 * renderer owns the engine and this object's own pointer is null; otherwise the engine sits here,
 * guarded by the mutex shared with the pacing thread. When a lost device cannot be replaced,
 * polling moves the engine from one arrangement to the other.
 */
#include "engine/audio/output.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/audio/denormals.h"

namespace orvex::audio {

std::uint64_t stepped_frames(double dt, std::uint32_t rate) {
  const double product = dt * static_cast<double>(rate);
  if (!(product > 0.0)) return 0;  // negative, zero or not a number
  const double frames = std::round(product);
  // The constant rounds to 2^64 as a double, so the test catches every value the cast could not
  // hold.
  if (frames >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(frames);
}

std::unique_ptr<AudioOutput> AudioOutput::stepped(std::unique_ptr<AudioEngine> engine) {
  return std::unique_ptr<AudioOutput>(new AudioOutput(Kind::Stepped, std::move(engine)));
}

std::unique_ptr<AudioOutput> AudioOutput::paced(std::unique_ptr<AudioEngine> engine) {
  auto output = std::unique_ptr<AudioOutput>(new AudioOutput(Kind::Paced, std::move(engine)));
  output->paced_ = std::make_unique<PacedThread>(output->mutex_, *output->engine_);
  return output;
}

std::unique_ptr<AudioOutput> AudioOutput::device(OpenedDevice opened) {
  auto output = std::unique_ptr<AudioOutput>(new AudioOutput(Kind::Device, nullptr));
  output->device_name_ = std::move(opened.name);
  output->renderer_ = std::move(opened.renderer);
  output->stream_ = std::move(opened.stream);
  return output;
}

// The thread and the stream go first because they still use the engine or the renderer.
AudioOutput::~AudioOutput() {
  paced_.reset();
  stream_.reset();
  renderer_.reset();
  engine_.reset();
}

bool AudioOutput::poll() {
  if (kind_ != Kind::Device) return false;
  renderer_->log_measurements();
  const std::optional<std::string> failure = stream_->failure();
  if (!failure) return false;
  ORVEX_ERROR(log::kAudioBackend, "audio: stream error: {}", *failure);
  // Closing waits for a running callback; the mixer is then the game
  // side's for a moment, with its voices and clock as they were.
  stream_.reset();
  if (auto reopened = reopen_device_output(*renderer_)) {
    stream_ = std::move(reopened->stream);
    device_name_ = std::move(reopened->name);
    return true;
  }
  // No device: the pacing thread carries on from the same block.
  {
    // The engine is put in place before the thread starts, as the thread is given a reference to
    // it.
    std::lock_guard lock(mutex_);
    engine_ = renderer_->take_engine();
  }
  renderer_.reset();
  device_name_.reset();
  kind_ = Kind::Paced;
  paced_ = std::make_unique<PacedThread>(mutex_, *engine_);
  return true;
}

void AudioOutput::advance(double dt) {
  if (kind_ != Kind::Stepped) return;
  // Shares the lock with with_engine, so a visitor never sees a block half rendered.
  std::lock_guard lock(mutex_);
  const FlushDenormals flush;
  engine_->discard(stepped_frames(dt, engine_->sample_rate()));
}

void AudioOutput::advance_into(std::span<float> out) {
  if (kind_ != Kind::Stepped) return;
  std::lock_guard lock(mutex_);
  const FlushDenormals flush;
  engine_->fill(out, 2);
}

}  // namespace orvex::audio
