#pragma once
// PLACEHOLDER: the audio front end (to be written by the audio work).
namespace orvex::audio {
class Audio {
 public:
  Audio() = default;
};
}  // namespace orvex::audio
