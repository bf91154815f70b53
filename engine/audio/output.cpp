#include "engine/audio/output.h"

#include <cmath>

namespace orvex::audio {

std::uint64_t stepped_frames(double dt, std::uint32_t rate) {
  const double product = dt * static_cast<double>(rate);
  if (!(product > 0.0)) return 0;  // negative, zero or not a number
  const double frames = std::round(product);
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

std::unique_ptr<AudioOutput> AudioOutput::device(std::unique_ptr<DeviceStream> stream) {
  auto output = std::unique_ptr<AudioOutput>(new AudioOutput(Kind::Device, nullptr));
  output->stream_ = std::move(stream);
  return output;
}

AudioOutput::~AudioOutput() {
  paced_.reset();
  stream_.reset();
  engine_.reset();
}

void AudioOutput::advance(double dt) {
  if (kind_ != Kind::Stepped) return;
  std::lock_guard lock(mutex_);
  engine_->discard(stepped_frames(dt, engine_->sample_rate()));
}

void AudioOutput::advance_into(std::span<float> out) {
  if (kind_ != Kind::Stepped) return;
  std::lock_guard lock(mutex_);
  engine_->fill(out, 2);
}

}  // namespace orvex::audio
