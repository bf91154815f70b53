#pragma once
// The collection: every bonus sound won so far, in the order won, one at a
// time. Up and down step by one, left and right by COLLECTION_PAGE, Enter
// plays the current one again, Back leaves; a step past either end plays the
// end entry again. Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/audio/audio.h"
#include "engine/screens/context.h"
#include "engine/screens/screen.h"

namespace zumbel {

inline constexpr std::int64_t COLLECTION_PAGE = 20;

class CollectionScreen final : public orvex::screens::Screen {
 public:
  CollectionScreen() = default;

  std::string name() const override { return "collection"; }
  void on_enter(orvex::screens::Context& ctx) override;
  void on_exit(orvex::screens::Context& ctx) override;
  orvex::screens::Transition update(orvex::screens::Context& ctx) override;

  std::uint32_t index() const { return index_; }
  const std::optional<orvex::audio::SoundHandle>& current() const { return current_; }

 private:
  void show(orvex::screens::Context& ctx, bool interrupt = true);
  void step(orvex::screens::Context& ctx, std::int64_t by);
  void stop_current();

  std::optional<orvex::audio::SoundHandle> current_;
  std::uint32_t index_ = 0;
};

}  // namespace zumbel
