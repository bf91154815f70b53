#pragma once
// What a rig heard: a record of the voices the mixer started, in the order
// the rig saw them, and a look at one voice the mixer still holds.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/mixer/engine.h"
#include "engine/audio/mixer/voice.h"

namespace orvex::testkit {

// Each rig keeps its own Record (with at least a `name`): what it needs to
// know of a voice differs from one kind of test to the next.
template <typename Record>
class HeardLog {
 public:
  void add(Record record) { records_.push_back(std::move(record)); }
  void clear() { records_.clear(); }

  const std::vector<Record>& all() const { return records_; }
  std::vector<Record> named(const std::string& name) const {
    std::vector<Record> out;
    for (const auto& r : records_) {
      if (r.name == name) out.push_back(r);
    }
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& r : records_) out.push_back(r.name);
    return out;
  }

 private:
  std::vector<Record> records_;
};

// `read` applied to the voice `id` as the mixer holds it now; nothing once
// the voice has ended.
template <typename Read>
auto read_voice(const audio::Audio& audio, std::uint64_t id, Read read)
    -> std::optional<std::invoke_result_t<Read, const audio::Voice&>> {
  std::optional<std::invoke_result_t<Read, const audio::Voice&>> out;
  audio.inspect_engine([&](const audio::AudioEngine& engine) {
    if (const auto* v = engine.find_voice(id)) out = read(*v);
  });
  return out;
}

}  // namespace orvex::testkit
