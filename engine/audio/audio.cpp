/*
 * Turns play and control calls into commands on a channel shared with the mixer engine and the
 * sound handles, and picks at construction what drives that engine: a device, a pacing thread or
 * explicit steps. A play copies its options into a request, validates them and sends it under a
 * fresh id; the returned handle shares the channel and a finished flag with the voice. Handles,
 * cooldown times and positional settings kept on this side each have their own mutex. Released
 * objects and a lost device are dealt with in collect_garbage, which the advance methods call
 * after rendering.
 */
#include "engine/audio/audio.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/core/log.h"
#include "engine/audio/commands.h"
#include "engine/audio/output/device_hook.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/output/output.h"
#include "engine/audio/spatial/binaural.h"

namespace orvex::audio {

namespace {

// Drops the finished handles once the active list grows past this length.
constexpr std::size_t kActiveTrimLength = 256;

// The is_transparent tag, together with std::equal_to<>, lets last_played be searched with a
// string_view, so a lookup builds no temporary string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

// ---------------------------------------------------------------- buses

namespace {
// The order must match the values of Bus, because both conversions below use the enum value as an
// index into this array.
constexpr std::array<std::string_view, MAX_BUSES> kBusNames{"sfx", "music", "ui", "voice", "speech"};
}  // namespace

std::string_view bus_name(Bus bus) {
  const auto i = static_cast<std::size_t>(bus);
  return i < kBusNames.size() ? kBusNames[i] : std::string_view("?");
}

std::optional<Bus> bus_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kBusNames.size(); ++i)
    if (kBusNames[i] == name) return static_cast<Bus>(i);
  ORVEX_WARN(log::kAudio, "audio: no bus named {}", name);
  return std::nullopt;
}

// ---------------------------------------------------------------- handle

SoundHandle::SoundHandle(std::shared_ptr<CommandChannel> channel, std::shared_ptr<const std::string> name,
                         std::shared_ptr<VoiceStatus> status, std::uint64_t id)
    : channel_(std::move(channel)), name_(std::move(name)), status_(std::move(status)), id_(id) {}

// The static empty string gives a handle without a name something to return by reference that
// outlives the call.
const std::string& SoundHandle::name() const {
  static const std::string empty;
  return name_ ? *name_ : empty;
}

bool SoundHandle::finished() const { return !status_ || status_->finished.load(std::memory_order_acquire); }

// Expands to the whole return statement. The null test comes first, so an empty handle returns
// false without touching a channel.
#define ORVEX_HANDLE_SEND(...) return channel_ != nullptr && channel_->send(__VA_ARGS__)

bool SoundHandle::stop(float fade) const { ORVEX_HANDLE_SEND(cmd::Stop{id_, fade}); }
bool SoundHandle::set_volume(float volume, float fade) const {
  ORVEX_HANDLE_SEND(cmd::SetVolume{id_, volume, fade});
}
bool SoundHandle::set_pitch(float semitones, float fade) const {
  ORVEX_HANDLE_SEND(cmd::SetPitch{id_, semitones, fade});
}
bool SoundHandle::set_speed(float speed, float fade) const {
  ORVEX_HANDLE_SEND(cmd::SetSpeed{id_, speed, fade});
}
bool SoundHandle::set_paused(bool paused) const { ORVEX_HANDLE_SEND(cmd::SetPaused{id_, paused}); }
bool SoundHandle::set_detune(float cents, float fade) const {
  ORVEX_HANDLE_SEND(cmd::SetDetune{id_, cents, fade});
}
bool SoundHandle::set_pan(float pan, float fade) const { ORVEX_HANDLE_SEND(cmd::SetPan{id_, pan, fade}); }
bool SoundHandle::set_position(float x, float y, float z) const {
  ORVEX_HANDLE_SEND(cmd::SetPosition{id_, x, y, z});
}
bool SoundHandle::set_filter(std::optional<FilterSpec> filter) const {
  ORVEX_HANDLE_SEND(cmd::SetFilter{id_, filter});
}
bool SoundHandle::glide_filter(std::optional<FilterSpec> filter, float fade) const {
  ORVEX_HANDLE_SEND(cmd::GlideFilter{id_, filter, fade});
}
bool SoundHandle::set_tremolo(float rate_hz, float depth, float fade) const {
  ORVEX_HANDLE_SEND(cmd::SetTremolo{id_, rate_hz, depth, fade});
}
bool SoundHandle::set_occlusion(float amount, float fade) const {
  ORVEX_HANDLE_SEND(cmd::SetOcclusion{id_, amount, fade});
}
bool SoundHandle::set_looping(bool looping, float loop_start, float loop_end) const {
  ORVEX_HANDLE_SEND(cmd::SetLooping{id_, looping, loop_start, loop_end});
}
bool SoundHandle::set_tone_frequency(float hz, float fade) const {
  ORVEX_HANDLE_SEND(cmd::SetToneFrequency{id_, hz, fade});
}

#undef ORVEX_HANDLE_SEND

// ---------------------------------------------------------------- front end

struct Audio::Impl {
  int mode = 2;
  SoundLibrary library;
  // Shared with the engine and with each handle given out, so a handle kept longer than the Audio
  // object still holds a valid channel pointer.
  std::shared_ptr<CommandChannel> channel = std::make_shared<CommandChannel>();
  std::shared_ptr<AudioClock> clock = std::make_shared<AudioClock>();
  std::unique_ptr<AudioOutput> output;
  // The mixer's binaural renderer; the game side starts loading its data
  // once the mode or a voice has asked for it.
  std::shared_ptr<spatial::BinauralSystem> binaural;
  // Starts at 1, so no started sound gets the 0 that an empty handle carries. Atomic because
  // play_samples may take ids on any thread.
  std::atomic<std::uint64_t> next_id{1};
  // Buses whose dropped duck has been told in the log.
  std::uint32_t told_duck_buses = 0;

  mutable std::mutex active_mutex;
  // Holds handles from play only; tones, noise and raw samples are not entered, so they count
  // towards neither max_instances nor active_handle_count.
  std::vector<SoundHandle> active;

  std::mutex last_mutex;
  // The time of the last successful start under each name, used by the cooldown test in play.
  std::unordered_map<std::string, std::chrono::steady_clock::time_point, StringHash, std::equal_to<>>
      last_played;

  mutable std::mutex spatial_mutex;
  SpatialSettings spatial;
  Listener listener;

  // The fixed seed makes the jitter sequence the same on each run until seed_rng or use_rng
  // changes it.
  std::mt19937_64 own_rng{0};
  std::mt19937_64* rng = nullptr;
  std::function<std::chrono::steady_clock::time_point()> time_source;

  Impl(int m, std::uint32_t rate, SoundLibrary lib, const std::optional<std::string>& wanted_device)
      : mode(m), library(std::move(lib)) {
    // A rate of 0 means the default here, which also keeps AudioClock::seconds from dividing by
    // zero.
    const std::uint32_t headless_rate = rate == 0 ? HEADLESS_RATE : rate;
    clock->sample_rate = headless_rate;
    // Every mode but 0 and 1 is stepped.
    if (mode != 0 && mode != 1) {
      output = AudioOutput::stepped(make_engine(headless_rate));
      return;
    }
    if (mode == 0) {
      if (auto opened = open_device_output(channel, clock, wanted_device)) {
        // Taken before the opened output is moved into AudioOutput::device on the next line.
        binaural = opened->binaural;
        output = AudioOutput::device(std::move(*opened));
        return;
      }
      // A mixer that was made for the device is gone and has closed the
      // channel: start over as if there had never been a device.
      channel = std::make_shared<CommandChannel>();
      // A new clock as well, so time starts at frame 0 and at the headless rate, whatever the
      // failed attempt did to the old one.
      clock = std::make_shared<AudioClock>();
      clock->sample_rate = headless_rate;
    }
    // Reached by mode 1 directly and by mode 0 when no device opened. The mode field stays 0 in
    // the second case.
    output = AudioOutput::paced(make_engine(headless_rate));
  }
  // Also stores the engine's binaural system in this object, so that set_spatial and
  // collect_garbage can drive the loading of the data that engine uses.
  std::unique_ptr<AudioEngine> make_engine(std::uint32_t rate) {
    auto engine = std::make_unique<AudioEngine>(channel, clock, rate);
    binaural = engine->binaural_system();
    return engine;
  }
  ~Impl() {
    // The engine goes first, so that it closes the channel before anything
    // else lets go of it; then whatever it gave back is freed here.
    output.reset();
    channel->collect();
  }

  std::chrono::steady_clock::time_point monotonic_now() const {
    return time_source ? time_source() : std::chrono::steady_clock::now();
  }

  double draw_unit() {
    std::mt19937_64& g = rng ? *rng : own_rng;
    // The shift keeps the top 53 of 64 bits, as many as a double holds exactly. The largest draw
    // is (2^53 - 1) / 2^53, so the result lies in [0, 1) and does not reach 1.
    return static_cast<double>(g() >> 11) * 0x1.0p-53;
  }

  // The render side's index of a bus; nothing for a value no bus has
  // (a cast from a bad number).
  static std::optional<BusIndex> checked_bus(Bus bus) {
    if (static_cast<std::size_t>(bus) < MAX_BUSES) return bus_index(bus);
    ORVEX_WARN(log::kAudio, "audio: no bus {}", static_cast<unsigned>(bus));
    return std::nullopt;
  }

  // Copies the options into a request (jitter not applied).
  std::unique_ptr<PlayRequest> make_request(const PlayOptions& o, BusIndex bus) {
    auto r = std::make_unique<PlayRequest>();
    // Shared between the request and the later handle: the render side sets the flag and the
    // handle reads it, with no command sent back.
    r->status = std::make_shared<VoiceStatus>();
    r->bus = bus;
    // Assigns only the VoiceOptions part of the request. Bus, jitter, cooldown and instance limit
    // are members of PlayOptions itself and stay on this side.
    static_cast<VoiceOptions&>(*r) = o;
    return r;
  }

  // Maps a draw from [0, 1) to [-1, 1). A pitch_jitter of 2 with a draw of 0.75 adds 1 semitone; a
  // volume_jitter of 0.2 with a draw of 0.25 multiplies the volume by 0.9. A jitter of zero draws
  // nothing, and pitch draws before volume, so changing either rule alters the sounds a given seed
  // produces.
  void apply_jitter(PlayRequest& r, const PlayOptions& o) {
    if (o.pitch_jitter > 0.0f) r.semitones += o.pitch_jitter * static_cast<float>(2.0 * draw_unit() - 1.0);
    if (o.volume_jitter > 0.0f)
      r.volume *= 1.0f + o.volume_jitter * static_cast<float>(2.0 * draw_unit() - 1.0);
  }

  std::optional<SoundHandle> send_play(std::unique_ptr<PlayRequest> r,
                                       std::shared_ptr<const std::string> name) {
    // Relaxed order is enough, since ids need only be unique and no other data is published
    // through the counter.
    const std::uint64_t id = next_id.fetch_add(1, std::memory_order_relaxed);
    r->id = id;
    // Copied out before the request is moved into the command, because the handle needs it
    // afterwards.
    auto status = r->status;
    if (!channel->send(cmd::Play{std::move(r)})) return std::nullopt;
    return SoundHandle(channel, std::move(name), std::move(status), id);
  }

  bool options_valid(std::string_view name, PlayRequest& r, const PlayOptions& o) {
    // The two jitter amounts are tested here because they are not part of the request that
    // validate sees. A NaN would otherwise slip through apply_jitter, as it compares false with 0.
    if (std::isfinite(o.pitch_jitter) && std::isfinite(o.volume_jitter) && validate(r)) return true;
    ORVEX_WARN(log::kAudio, "audio: invalid play options for {}", name);
    return false;
  }

  // A generated source (tone, noise): `set_source` says which; `name`
  // stands for it in handles and the log.
  template <class SetSource>
  std::optional<SoundHandle> play_generated(const PlayOptions& options,
                                            const std::shared_ptr<const std::string>& name,
                                            SetSource&& set_source) {
    channel->collect();
    auto bus = checked_bus(options.bus);
    if (!bus) return std::nullopt;
    auto request = make_request(options, *bus);
    // Must come before options_valid, so that the kind and its parameters, such as a tone's
    // frequency, are in the request when it is validated.
    set_source(*request);
    if (!options_valid(*name, *request, options)) return std::nullopt;
    apply_jitter(*request, options);
    return send_play(std::move(request), name);
  }
};

Audio::Audio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Audio::Audio() : Audio(std::make_unique<Impl>(2, HEADLESS_RATE, SoundLibrary{}, std::nullopt)) {}
// The moves and the destructor are defaulted here rather than in the header because unique_ptr
// needs the complete Impl to destroy it.
Audio::Audio(Audio&&) noexcept = default;
Audio& Audio::operator=(Audio&&) noexcept = default;
Audio::~Audio() = default;

Audio Audio::create(int mode, std::uint32_t headless_rate, std::optional<std::string> device_name,
                    SoundLibrary library) {
  return Audio(std::make_unique<Impl>(mode, headless_rate, std::move(library), device_name));
}

Audio Audio::stepped(SoundLibrary library, std::uint32_t rate) {
  return Audio(std::make_unique<Impl>(2, rate, std::move(library), std::nullopt));
}

// The tests run before any random draw and before anything is recorded, so a refused play neither
// shifts the jitter sequence nor restarts its cooldown.
std::optional<SoundHandle> Audio::play(std::string_view name, const PlayOptions& options) {
  Impl& m = *impl_;
  m.channel->collect();
  SoundPtr sound = m.library.get(name);
  if (!sound) {
    ORVEX_WARN(log::kAudio, "audio: no sample named {}", name);
    return std::nullopt;
  }
  auto bus = m.checked_bus(options.bus);
  if (!bus) {
    ORVEX_WARN(log::kAudio, "audio: invalid play options for {}", name);
    return std::nullopt;
  }
  auto request = m.make_request(options, *bus);
  request->sound = std::move(sound);
  if (!m.options_valid(name, *request, options)) return std::nullopt;

  // One reading serves both the cooldown test and the stamp stored after the start, so the two
  // agree.
  const auto now = m.monotonic_now();
  if (options.cooldown_ms > 0) {
    std::lock_guard lock(m.last_mutex);
    if (auto it = m.last_played.find(name); it != m.last_played.end()) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second).count();
      // Elapsed time is cut to whole milliseconds: with a cooldown of 100, a repeat after 99.9 ms
      // counts as 99 and is refused, while one after exactly 100 ms goes ahead.
      if (elapsed < static_cast<long long>(options.cooldown_ms)) return std::nullopt;
    }
  }
  if (options.max_instances > 0) {
    std::lock_guard lock(m.active_mutex);
    // Ended voices must leave the list before counting, or they would use up the limit. With
    // max_instances at 3, two running sounds of this name let a third start, and three refuse the
    // next.
    std::erase_if(m.active, [](const SoundHandle& h) { return h.finished(); });
    const auto count = std::count_if(m.active.begin(), m.active.end(),
                                     [&](const SoundHandle& h) { return h.name() == name; });
    if (static_cast<std::uint64_t>(count) >= options.max_instances) return std::nullopt;
  }

  m.apply_jitter(*request, options);
  auto handle = m.send_play(std::move(request), std::make_shared<const std::string>(name));
  if (!handle) return std::nullopt;
  {
    // Stamped even when this call had no cooldown, so a later call that has one measures from this
    // start. The lookup first avoids building a string for a name already present.
    std::lock_guard lock(m.last_mutex);
    if (auto it = m.last_played.find(name); it != m.last_played.end())
      it->second = now;
    else
      m.last_played.emplace(std::string(name), now);
  }
  {
    std::lock_guard lock(m.active_mutex);
    // Scanning only from this length on spares shorter lists the cost on each play. If 200 of 256
    // handles have finished, 56 remain before the new one is added. Handles still running are
    // kept, so the length is a trigger and not a cap.
    if (m.active.size() >= kActiveTrimLength)
      std::erase_if(m.active, [](const SoundHandle& h) { return h.finished(); });
    m.active.push_back(*handle);
  }
  return handle;
}

// Takes no part in the main thread's bookkeeping: it does not collect, read the library, draw
// random numbers or touch the active list. Keep it so, because other threads call it while the
// main thread uses those.
std::optional<SoundHandle> Audio::play_samples(SoundPtr sound, const PlayOptions& options) {
  Impl& m = *impl_;
  if (!sound) return std::nullopt;
  auto bus = m.checked_bus(options.bus);
  if (!bus) return std::nullopt;
  auto request = m.make_request(options, *bus);
  request->sound = std::move(sound);
  if (!m.options_valid("(samples)", *request, options)) return std::nullopt;
  // One shared empty name serves all such sounds. C++ makes the initialisation of a local static
  // thread-safe, which matters as the first call may come from any thread.
  static const auto unnamed = std::make_shared<const std::string>();
  return m.send_play(std::move(request), unnamed);
}

std::optional<SoundHandle> Audio::play_tone(Waveform waveform, float frequency_hz,
                                            const PlayOptions& options) {
  static const auto name = std::make_shared<const std::string>("(tone)");
  // The lambda captures by reference, which holds because play_generated runs it before returning
  // and does not keep it.
  return impl_->play_generated(options, name, [&](PlayRequest& r) {
    r.kind = SourceKind::Tone;
    r.waveform = waveform;
    r.tone_frequency = frequency_hz;
  });
}

std::optional<SoundHandle> Audio::play_noise(NoiseColour colour, const PlayOptions& options) {
  static const auto name = std::make_shared<const std::string>("(noise)");
  return impl_->play_generated(options, name, [&](PlayRequest& r) {
    r.kind = SourceKind::Noise;
    r.colour = colour;
  });
}

bool Audio::set_bus_volume(Bus bus, float volume, float fade, bool at_once) {
  auto b = impl_->checked_bus(bus);
  // A bus out of range gives false here after checked_bus has warned, and no command is sent. The
  // other bus setters follow the same pattern.
  return b && impl_->channel->send(cmd::SetBusVolume{*b, volume, fade, at_once});
}

bool Audio::set_bus_muted(Bus bus, bool muted, float fade) {
  auto b = impl_->checked_bus(bus);
  return b && impl_->channel->send(cmd::SetBusMuted{*b, muted, fade});
}

// The result tells only that the command was sent. A duck dropped because the bus has no room is
// reported later, by collect_garbage.
bool Audio::duck(Bus bus, std::uint64_t key, float factor, float fade) {
  auto b = impl_->checked_bus(bus);
  return b && impl_->channel->send(cmd::Duck{*b, key, factor, fade});
}

bool Audio::unduck(Bus bus, std::uint64_t key, float fade) {
  auto b = impl_->checked_bus(bus);
  return b && impl_->channel->send(cmd::Unduck{*b, key, fade});
}

bool Audio::set_bus_filter(Bus bus, std::optional<FilterSpec> filter) {
  auto b = impl_->checked_bus(bus);
  return b && impl_->channel->send(cmd::SetBusFilter{*b, filter});
}

bool Audio::stop_all(std::optional<Bus> bus, float fade) {
  // Only an absent bus means all of them. A bus that is given but out of range returns false below
  // instead of stopping everything.
  if (!bus) return impl_->channel->send(cmd::StopAll{std::nullopt, fade});
  auto b = impl_->checked_bus(*bus);
  return b && impl_->channel->send(cmd::StopAll{*b, fade});
}

bool Audio::set_master_volume(float volume, float fade, bool at_once) {
  return impl_->channel->send(cmd::SetMasterVolume{volume, fade, at_once});
}

bool Audio::set_compressor(const CompressorSettings& settings) {
  return impl_->channel->send(cmd::SetCompressor{settings});
}

bool Audio::set_routing(OutputRouting routing) { return impl_->channel->send(cmd::SetRouting{routing}); }

bool Audio::set_spatial(const SpatialSettings& settings) {
  // Sending comes first, so that settings the channel refuses are not stored and spatial() keeps
  // returning the previous ones. set_listener does the same.
  if (!impl_->channel->send(cmd::SetSpatial{settings})) return false;
  // The binaural data starts loading as soon as the mode asks for it, so
  // that it is there by the time voices play.
  if (settings.mode == SpatialMode::Binaural && impl_->binaural) {
    impl_->binaural->request();
    // Polling right away lets loading begin now instead of at the next collect_garbage.
    impl_->binaural->poll();
  }
  std::lock_guard lock(impl_->spatial_mutex);
  impl_->spatial = settings;
  return true;
}

void Audio::set_hrtf_folder(const std::filesystem::path& folder) {
  if (impl_->binaural) impl_->binaural->set_folder(folder);
}

SpatialSettings Audio::spatial() const {
  std::lock_guard lock(impl_->spatial_mutex);
  return impl_->spatial;
}

bool Audio::set_listener(float x, float y, float z, float yaw) {
  const Listener l{x, y, z, yaw};
  if (!impl_->channel->send(cmd::SetListener{l})) return false;
  std::lock_guard lock(impl_->spatial_mutex);
  impl_->listener = l;
  return true;
}

Listener Audio::listener() const {
  std::lock_guard lock(impl_->spatial_mutex);
  return impl_->listener;
}

bool Audio::binaural_available() const { return impl_->binaural && impl_->binaural->ready(); }

double Audio::now() const { return impl_->clock->seconds(); }
const AudioClock& Audio::clock() const { return *impl_->clock; }
std::uint32_t Audio::sample_rate() const { return impl_->clock->sample_rate; }

void Audio::advance(double dt) {
  impl_->output->advance(dt);
  // Collecting after the render frees what this very step released.
  collect_garbage();
}

void Audio::advance_into(std::span<float> out) {
  impl_->output->advance_into(out);
  collect_garbage();
}

void Audio::inspect_engine(const std::function<void(const AudioEngine&)>& f) const {
  impl_->output->with_engine([&](const AudioEngine& e) { f(e); });
}

// The output is polled first, so that anything a replaced output gives back as it is destroyed can
// be collected in the same pass.
void Audio::collect_garbage() {
  Impl& m = *impl_;
  // A lost device with no other to open hands the mixer to the paced output.
  if (auto next = m.output->poll()) m.output = std::move(next);
  m.channel->collect();
  if (m.binaural) m.binaural->poll();
  // Masks out buses already reported, so each is warned about once in this object's life. If buses
  // 1 and 2 dropped ducks and bus 1 was told before, 0b00110 & ~0b00010 leaves 0b00100 and only
  // "ui" is logged.
  if (const std::uint32_t dropped = m.channel->take_dropped_ducks() & ~m.told_duck_buses; dropped != 0) {
    m.told_duck_buses |= dropped;
    for (std::size_t i = 0; i < MAX_BUSES; ++i) {
      if ((dropped >> i) & 1u)
        ORVEX_WARN(log::kAudio, "audio: bus {} already has {} ducks; further ducks are dropped",
                   bus_name(static_cast<Bus>(i)), BusState::MAX_DUCKS);
    }
  }
}

// Reseeds the owned generator only; while use_rng has another one set, the draws do not change.
void Audio::seed_rng(std::uint64_t seed) { impl_->own_rng.seed(seed); }
void Audio::use_rng(std::mt19937_64* rng) { impl_->rng = rng; }
// An empty function brings back the steady clock. Stored cooldown stamps are not converted, so a
// source with a different origin changes how old they appear.
void Audio::set_time_source(std::function<std::chrono::steady_clock::time_point()> source) {
  impl_->time_source = std::move(source);
}

SoundLibrary& Audio::library() { return impl_->library; }
const SoundLibrary& Audio::library() const { return impl_->library; }

std::optional<std::string> Audio::device_name() const { return impl_->output->device_name(); }
// Asks the present output and not the mode, so it turns true once a lost device has been replaced
// by the paced output, while mode() still returns 0.
bool Audio::headless() const { return impl_->output->kind() != AudioOutput::Kind::Device; }
int Audio::mode() const { return impl_->mode; }
bool Audio::is_stepped() const { return impl_->output->kind() == AudioOutput::Kind::Stepped; }

// Counts without removing, as the method is const; finished handles stay in the list until play
// trims it.
std::size_t Audio::active_handle_count() const {
  std::lock_guard lock(impl_->active_mutex);
  return static_cast<std::size_t>(std::count_if(impl_->active.begin(), impl_->active.end(),
                                                [](const SoundHandle& h) { return !h.finished(); }));
}

}  // namespace orvex::audio
