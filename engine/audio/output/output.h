#pragma once
// Who renders the mixer and when. Each output owns the mixer (or hands it
// to the host's device callback) and sits behind this interface:
//   - device (device.cpp): the host's device callback renders; a device
//     lost while the game runs is replaced by the default one, or by the
//     paced output when none opens, with the same mixer, so that every
//     voice keeps its place on the audio clock;
//   - paced (paced.cpp): the thread "audio-paced" renders at real-time
//     speed when there is no device;
//   - stepped (stepped.cpp): the frame loop advances the mixer by each
//     frame's duration (tests and the headless harness).
// The host's own audio layer (SDL) registers itself through device_hook.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "engine/audio/output/device_hook.h"

namespace orvex::audio {

class AudioEngine;

// The number of frames a stepped output renders for `dt` seconds at `rate`:
// the nearest integer to dt × rate; negative or not-a-number products give
// 0 and products beyond the 64-bit range saturate.
std::uint64_t stepped_frames(double dt, std::uint32_t rate);

class AudioOutput {
 public:
  enum class Kind { Device, Paced, Stepped };

  static std::unique_ptr<AudioOutput> stepped(std::unique_ptr<AudioEngine> engine);
  // Starts the pacing thread over `engine`.
  static std::unique_ptr<AudioOutput> paced(std::unique_ptr<AudioEngine> engine);
  // Keeps an open stream whose callback owns the mixer.
  static std::unique_ptr<AudioOutput> device(OpenedDevice opened);
  // Stops the pacing thread or closes the stream, then drops the mixer.
  virtual ~AudioOutput() = default;

  virtual Kind kind() const = 0;
  // The device's name while a device plays; nothing otherwise.
  virtual std::optional<std::string> device_name() const { return std::nullopt; }
  // Game thread, once a frame: logs what the device callback measured, and
  // when the device failed or went away logs "audio: stream error: {}" and
  // moves the mixer to the default device. When none opens it returns the
  // output that carries on with the mixer (paced), which replaces this one;
  // otherwise nothing.
  virtual std::unique_ptr<AudioOutput> poll() { return nullptr; }
  // Stepped: renders and discards stepped_frames(dt, rate) frames. The
  // other outputs render on their own and ignore it.
  virtual void advance(double dt) { (void)dt; }
  // Stepped: pulls out.size() / 2 stereo frames into `out`. The other
  // outputs leave `out` untouched.
  virtual void advance_into(std::span<float> out) { (void)out; }
  // Runs `f` with the engine under the output's lock (tests, diagnostics).
  // The device's mixer belongs to its callback: `f` is not run there, and
  // false is returned.
  template <class F>
  bool with_engine(F&& f) {
    using Fn = std::remove_reference_t<F>;
    return visit_engine([](void* context, AudioEngine& engine) { (*static_cast<Fn*>(context))(engine); },
                        const_cast<void*>(static_cast<const void*>(&f)));
  }

 protected:
  AudioOutput() = default;
  virtual bool visit_engine(void (*call)(void*, AudioEngine&), void* context) = 0;
};

}  // namespace orvex::audio
