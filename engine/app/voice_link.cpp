/*
 * Chains utterances on the audio clock, each starting at the later of now and the end of the one
 * before, so bursts of speech neither overlap nor lag after a silence. One mutex covers the mixer
 * pointer, the handles and the end time.
 */
#include "engine/app/voice_link.h"

#include <algorithm>
#include <memory>
#include <string>

namespace orvex::app {

void VoiceLink::attach(audio::Audio* audio) {
  std::lock_guard lock(mutex_);
  audio_ = audio;
  playing_.clear();
  queued_until_ = 0.0;
}

void VoiceLink::play(std::vector<float> samples, bool interrupt) {
  std::lock_guard lock(mutex_);
  if (audio_ == nullptr) return;
  if (interrupt) stop_locked();
  std::erase_if(playing_, [](const audio::SoundHandle& h) { return h.finished(); });
  // An empty utterance that interrupts has already silenced the others by this point, so it acts
  // as a plain stop.
  if (samples.empty()) return;
  auto sound = std::make_shared<audio::Sound>();
  sound->channels = 1;
  sound->sample_rate = speech::ESPEAK_SAMPLE_RATE;
  sound->samples = std::move(samples);
  // Read before the sound pointer is moved away below.
  const double length = sound->duration_seconds();
  audio::PlayOptions options;
  options.bus = SPEECH_BUS;
  options.direct = true;
  // With now at 10.0 and the queue ending at 12.5, a one-second utterance starts at 12.5 and moves
  // the end to 13.5.
  const double start = std::max(audio_->now(), queued_until_);
  options.at = start;
  if (auto handle = audio_->play_samples(std::move(sound), options)) {
    playing_.push_back(std::move(*handle));
    queued_until_ = start + length;
  }
}

void VoiceLink::stop() {
  std::lock_guard lock(mutex_);
  stop_locked();
}

std::vector<audio::SoundHandle> VoiceLink::voices() {
  std::lock_guard lock(mutex_);
  std::erase_if(playing_, [](const audio::SoundHandle& h) { return h.finished(); });
  return playing_;
}

void VoiceLink::stop_locked() {
  for (const auto& h : playing_) h.stop(0.02f);
  playing_.clear();
  queued_until_ = 0.0;
}

speech::SpeechAudioSink voice_sink(const std::shared_ptr<VoiceLink>& link) {
  return speech::SpeechAudioSink{
      [link](std::vector<float> samples, bool interrupt) { link->play(std::move(samples), interrupt); },
      [link] { link->stop(); }};
}

}  // namespace orvex::app
