/*
 * Turns play requests into voices and applies later commands to them by id. Most changes only set
 * a target on a smoothed value, with inputs clamped first, and the sound moves there as blocks are
 * rendered. Pitch, speed and detune are stored separately and combined into one playback rate, so
 * changing one keeps the others. Stopping marks a voice for removal or starts its fade, and leaves
 * it in the list.
 */
#include <algorithm>
#include <cmath>

#include "engine/audio/mixer/engine.h"
#include "engine/audio/mixer/sources.h"

// Starting, stopping and changing single voices. Commands for a voice that
// has ended find no voice and do nothing.

namespace orvex::audio {

namespace {

// Both channels' filters set to `spec` at once, cutoff included, or turned
// off (their settings stay for a later glide).
void set_filter(Voice& v, const std::optional<FilterSpec>& spec, float rate) {
  if (!spec) {
    v.filter_type.reset();
    for (auto& f : v.filters) f.configure(std::nullopt, f.freq, f.q, f.gain_db, rate);
    return;
  }
  v.filter_type = spec->type;
  for (auto& f : v.filters) f.configure(spec->type, spec->freq, spec->q, spec->gain_db, rate);
  // Setting the cutoff outright also replaces the target of any glide still under way.
  v.cutoff.set(spec->freq);
}

}  // namespace

// Returns null when no voice has the id, and the handlers below check for that before touching the
// voice.
Voice* AudioEngine::find(std::uint64_t id) {
  for (auto& v : voices_)
    if (v.id == id) return &v;
  return nullptr;
}

// Multiplies speed, the sound's rate over the output rate, and the pitch offsets. A 24000 Hz sound
// on a 48000 Hz output raised by 12 semitones reads at 0.5 * 2 = 1 frame per output frame.
float AudioEngine::base_rate(const Voice& v) const {
  double r = v.speed;
  if (const SampleSource* s = v.sample()) r *= s->sound_ratio;
  r *= std::exp2(static_cast<double>(v.semitones) / 12.0) * std::exp2(static_cast<double>(v.cents) / 1200.0);
  // Finite but extreme pitch values must not overflow the read position.
  return static_cast<float>(std::min(r, mixer::MAX_RATE));
}

void AudioEngine::recompute_rate(Voice& v, float fade) {
  float target = base_rate(v);
  // Sources behind the listener sound lower whatever the sign of the setting: 100 cents, fully
  // behind, multiplies the rate by about 0.944.
  if (v.positional) target *= std::exp2(-v.spatial.behind * std::fabs(v.spatial.rear_pitch_cents) / 1200.0f);
  v.rate.glide_to(target, fade);
}

void AudioEngine::start_voice(std::unique_ptr<PlayRequest> req) {
  if (voices_.size() >= MAX_VOICES) {
    std::size_t victim = voices_.size();
    // When the list is full, the first voice that does not loop gives up its place. If every voice
    // loops, the new request is refused and its status marked finished, so nobody waits for a
    // sound that will not play.
    for (std::size_t i = 0; i < voices_.size(); ++i) {
      if (!voices_[i].looping) {
        victim = i;
        break;
      }
    }
    if (victim == voices_.size()) {
      if (req->status) req->status->finished.store(true, std::memory_order_release);
      release(std::move(req));
      return;
    }
    remove_voice(victim);
  }

  const std::uint64_t now = clock_->frames_rendered.load(std::memory_order_relaxed);
  const double now_s = static_cast<double>(now) / rate_;
  // An absolute time wins over a delay, and a time already past becomes now. At frame 48000 and
  // 48000 Hz, a delay of 0.5 asks for second 1.5. The start frame is held to now once more below,
  // as going through seconds can round down.
  const double requested = req->at ? *req->at : now_s + static_cast<double>(req->delay);
  const double start = std::max(now_s, requested);

  voices_.emplace_back();
  Voice& v = voices_.back();
  v.id = req->id;
  v.bus = std::min<BusIndex>(req->bus, MAX_BUSES - 1);
  v.source = mixer::make_source(*req, rate_);
  v.start_frame = std::max(mixer::to_frame(start, rate_), now);
  v.positional = req->position.has_value();
  v.looping = req->looping;
  v.linear_pan = req->linear_pan;
  v.direct = req->direct;
  // Positional voices are kept mono even when the sound has two channels, because placement works
  // on one signal.
  if (const SampleSource* s = v.sample()) v.stereo = s->channels >= 2 && !v.positional;

  v.volume.set(std::max(req->volume, 0.0f));
  if (req->fade_in > 0.0f) {
    v.fade.set(0.0f);
    v.fade.glide_to(1.0f, req->fade_in);
  } else {
    v.fade.set(1.0f);
  }
  v.speed = std::max(req->speed, 0.01f);
  v.semitones = req->semitones;
  v.cents = req->cents;
  // Needs the source, speed and pitch fields set above.
  v.rate.set(base_rate(v));
  if (req->pan) {
    v.pan_on = true;
    v.pan.set(std::clamp(*req->pan, -1.0f, 1.0f));
  }
  if (req->filter) {
    v.filter_type = req->filter->type;
    for (auto& f : v.filters)
      f.configure(req->filter->type, req->filter->freq, req->filter->q, req->filter->gain_db, rate_);
    v.cutoff.set(req->filter->freq);
  } else {
    v.cutoff.set(20000.0f);
  }
  if (req->tremolo) {
    v.tremolo_rate = std::max(req->tremolo->rate_hz, 0.0f);
    v.tremolo_depth.set(std::clamp(req->tremolo->depth, 0.0f, 1.0f));
  }
  v.occlusion.set(std::clamp(req->occlusion, 0.0f, 1.0f));

  if (v.positional) {
    auto& s = v.spatial;
    s.position = *req->position;
    s.follows_engine = !req->spatial_mode.has_value();
    s.mode = req->spatial_mode.value_or(spatial_.mode);
    s.attenuation = req->attenuation.value_or(Attenuation{});
    s.rear_lowpass = req->rear_lowpass ? req->rear_lowpass->on : spatial_.rear_lowpass != 0;
    s.rear_cutoff = req->rear_lowpass ? req->rear_lowpass->cutoff_hz : spatial_.rear_cutoff;
    s.rear_filter.configure(FilterType::LowPass, 20000.0f, 0.5f, 0.0f, rate_);
    s.rear_pitch_cents = req->rear_pitch_cents;
    s.behind = 0.0f;
    // Reads the position and attenuation just stored, and the mode must be settled before
    // attaching picks a renderer.
    update_geometry(v, true);
    attach_spatial(v);
  }
  // Moved last, since everything above still reads through the request.
  v.request = std::move(req);
}

// A second stop is ignored, even with a shorter fade. Without a fade, or when the voice has not
// started or is paused, it is marked for removal at frame 0, which is due on any clock.
void AudioEngine::stop_voice(Voice& v, float fade) {
  if (v.stopping) return;
  v.stopping = true;
  if (!v.started || fade <= 0.0f || v.paused) {
    v.has_remove_at = true;
    v.remove_at = 0;
    return;
  }
  v.fade.glide_to(0.0f, fade);
}

void AudioEngine::handle(cmd::Play& c) {
  if (c.request) start_voice(std::move(c.request));
}

void AudioEngine::handle(cmd::Stop& c) {
  if (Voice* v = find(c.id)) stop_voice(*v, c.fade);
}

void AudioEngine::handle(cmd::StopAll& c) {
  for (auto& v : voices_)
    if (!c.bus || v.bus == *c.bus) stop_voice(v, c.fade);
}

void AudioEngine::handle(cmd::SetVolume& c) {
  if (Voice* v = find(c.id)) v->volume.glide_to(std::max(c.volume, 0.0f), c.fade);
}

void AudioEngine::handle(cmd::SetPitch& c) {
  if (Voice* v = find(c.id)) {
    v->semitones = c.semitones;
    recompute_rate(*v, c.fade);
  }
}

void AudioEngine::handle(cmd::SetSpeed& c) {
  if (Voice* v = find(c.id)) {
    v->speed = std::max(c.speed, 0.01f);
    recompute_rate(*v, c.fade);
  }
}

void AudioEngine::handle(cmd::SetDetune& c) {
  if (Voice* v = find(c.id)) {
    v->cents = c.cents;
    recompute_rate(*v, c.fade);
  }
}

void AudioEngine::handle(cmd::SetPaused& c) {
  if (Voice* v = find(c.id)) v->paused = c.paused;
}

void AudioEngine::handle(cmd::SetPan& c) {
  Voice* v = find(c.id);
  if (!v) return;
  const float p = std::clamp(c.pan, -1.0f, 1.0f);
  // A voice without a pan has no earlier value to glide from, so its first pan applies at once and
  // the fade time is unused.
  if (!v->pan_on) {
    v->pan_on = true;
    v->pan.set(p);
  } else {
    v->pan.glide_to(p, c.fade);
  }
}

void AudioEngine::handle(cmd::SetPosition& c) {
  if (Voice* v = find(c.id); v && v->positional) v->spatial.position = {c.x, c.y, c.z};
}

void AudioEngine::handle(cmd::SetFilter& c) {
  if (Voice* v = find(c.id)) set_filter(*v, c.filter, rate_);
}

void AudioEngine::handle(cmd::GlideFilter& c) {
  Voice* v = find(c.id);
  if (!v) return;
  // Off, or on from off: there is no cutoff to glide from.
  if (!c.filter || !v->filter_type) {
    set_filter(*v, c.filter, rate_);
    return;
  }
  // Type, resonance and gain change at once, while each filter keeps its present frequency for the
  // cutoff to glide away from.
  for (auto& f : v->filters) f.configure(c.filter->type, f.freq, c.filter->q, c.filter->gain_db, rate_);
  v->cutoff.glide_to(c.filter->freq, c.fade);
  v->filter_type = c.filter->type;
}

void AudioEngine::handle(cmd::SetTremolo& c) {
  if (Voice* v = find(c.id)) {
    v->tremolo_rate = std::max(c.rate, 0.0f);
    v->tremolo_depth.glide_to(std::clamp(c.depth, 0.0f, 1.0f), c.fade);
  }
}

void AudioEngine::handle(cmd::SetOcclusion& c) {
  if (Voice* v = find(c.id)) v->occlusion.glide_to(std::clamp(c.amount, 0.0f, 1.0f), c.fade);
}

void AudioEngine::handle(cmd::SetLooping& c) {
  Voice* v = find(c.id);
  if (!v) return;
  // The flag applies to generated sources too, and it also spares the voice when a full list must
  // make room.
  v->looping = c.looping;
  if (SampleSource* s = v->sample()) mixer::set_loop(*s, c.loop_start, c.loop_end, rate_);
}

void AudioEngine::handle(cmd::SetToneFrequency& c) {
  if (Voice* v = find(c.id))
    if (auto* tone = std::get_if<ToneSource>(&v->source))
      tone->frequency.glide_to(std::clamp(c.hz, 0.0f, mixer::MAX_TONE_FREQUENCY), c.fade);
}

}  // namespace orvex::audio
