/*
 * Lines utterances up on one mixer bus so that each starts no earlier than the end of the one
 * before. play() and stop() share a State whose mutex guards both the handles and the end time of
 * the queue, and the sink functions forward to them.
 */
#include "engine/speech/mixer_sink.h"

#include <algorithm>
#include <mutex>

namespace orvex::speech {

struct MixerSpeechSink::State {
  audio::Audio* audio = nullptr;
  std::string bus;
  mutable std::mutex mutex;
  std::vector<audio::SoundHandle> playing;
  double queue_end = 0.0;  // audio time at which the last queued utterance ends

  // The caller holds mutex. Zeroing queue_end lets the next utterance start at once instead of
  // waiting for sound that was cut off.
  void stop_locked() {
    for (const auto& handle : playing) handle.stop(0.01f);
    playing.clear();
    queue_end = 0.0;
  }
};

MixerSpeechSink::MixerSpeechSink(audio::Audio& audio, std::string bus) : state_(std::make_shared<State>()) {
  state_->audio = &audio;
  state_->bus = std::move(bus);
}

void MixerSpeechSink::play(std::vector<float> samples, bool interrupt) {
  std::lock_guard lock(state_->mutex);
  if (interrupt) state_->stop_locked();
  std::erase_if(state_->playing, [](const audio::SoundHandle& handle) { return handle.finished(); });
  // Empty samples with interrupt set still silence what plays, since the stop comes first.
  if (samples.empty()) return;
  auto sound = std::make_shared<audio::Sound>();
  sound->samples = std::move(samples);
  sound->channels = 1;
  sound->sample_rate = ESPEAK_SAMPLE_RATE;
  const double duration = sound->duration_seconds();
  audio::PlayOptions options;
  options.bus = state_->bus;
  // With now() at 10.0 and queue_end at 12.5, a 2 s utterance starts at 12.5 and moves queue_end
  // to 14.5; with now() at 20.0 it starts at 20.0.
  const double start = std::max(state_->audio->now(), state_->queue_end);
  options.at = start;
  if (auto handle = state_->audio->play_samples(std::move(sound), options)) {
    state_->playing.push_back(std::move(*handle));
    state_->queue_end = start + duration;
  }
}

void MixerSpeechSink::stop() {
  std::lock_guard lock(state_->mutex);
  state_->stop_locked();
}

std::vector<audio::SoundHandle> MixerSpeechSink::voices() const {
  std::lock_guard lock(state_->mutex);
  std::vector<audio::SoundHandle> alive;
  for (const auto& handle : state_->playing) {
    if (!handle.finished()) alive.push_back(handle);
  }
  return alive;
}

SpeechAudioSink MixerSpeechSink::sink() {
  MixerSpeechSink* self = this;
  return SpeechAudioSink{
      [self](std::vector<float> samples, bool interrupt) { self->play(std::move(samples), interrupt); },
      [self] { self->stop(); }};
}

SpeechAudioSink mixer_sink(audio::Audio& audio, std::string bus) {
  // Both functions hold owner, so it lives until the last copy of either is gone.
  auto owner = std::make_shared<MixerSpeechSink>(audio, std::move(bus));
  return SpeechAudioSink{
      [owner](std::vector<float> samples, bool interrupt) { owner->play(std::move(samples), interrupt); },
      [owner] { owner->stop(); }};
}

}  // namespace orvex::speech
