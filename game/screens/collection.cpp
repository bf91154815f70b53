/*
 * Reads out and plays the won sounds one entry at a time. Input in update either moves index_
 * through step or repeats the entry, and both end in show, which stops the previous sound, plays
 * the new one and speaks its position. The list is read from the session anew on each call, so
 * index_ is checked against its size before use.
 */
#include "game/screens/collection.h"

#include <algorithm>

#include "game/items.h"
#include "game/save/save.h"
#include "game/scoring.h"

namespace zumbel {

using orvex::screens::Context;

void CollectionScreen::on_enter(Context& ctx) {
  ctx.speech.speak(ctx.messages.tr("collection-title"), true);
  ctx.speech.speak(ctx.messages.tr("collection-hint"), false);
  // Queued, so that the title and the hint are heard first.
  show(ctx, false);
}

void CollectionScreen::on_exit(Context&) { stop_current(); }

void CollectionScreen::stop_current() {
  if (current_) current_->stop(0.0f);
  current_.reset();
}

void CollectionScreen::show(Context& ctx, bool interrupt) {
  stop_current();
  const auto& ids = save::session(ctx).saved.collection;
  // An empty collection ends here in silence, because step leaves index_ at 0.
  if (index_ >= ids.size()) return;
  const std::uint32_t id = ids[index_];
  orvex::audio::PlayOptions options;
  options.bus = orvex::audio::Bus::Sfx;
  current_ = ctx.audio.play(bonus_sound(id), options);
  ctx.speech.speak(ctx.messages.tr("collection-item", {{"index", index_ + 1}, {"total", ids.size()}}),
                   interrupt);
  if (id == SECRET_ID) ctx.speech.speak(ctx.messages.tr("shop-secret-how"), false);
}

void CollectionScreen::step(Context& ctx, std::int64_t by) {
  const auto count = static_cast<std::int64_t>(save::session(ctx).saved.collection.size());
  // Kept at 0 for an empty list, since clamp needs an upper bound that is not below the lower one.
  const std::int64_t last = std::max<std::int64_t>(count - 1, 0);
  // The sum is signed, so a page back from index 5 gives -15 and clamps to 0 instead of wrapping;
  // with 45 entries, a page on from 30 gives 50 and clamps to 44.
  const auto next = static_cast<std::uint32_t>(std::clamp<std::int64_t>(index_ + by, 0, last));
  // At either end the entry is read and played again, so that the player
  // hears that the list goes no further.
  index_ = next;
  show(ctx);
}

orvex::screens::Transition CollectionScreen::update(Context& ctx) {
  const auto& in = ctx.input;
  if (in.back()) {
    orvex::audio::PlayOptions options;
    options.bus = orvex::audio::Bus::Sfx;
    ctx.audio.play("out", options);
    return orvex::screens::pop();
  }
  if (in.up()) {
    step(ctx, -1);
  } else if (in.down()) {
    step(ctx, 1);
  } else if (in.left()) {
    step(ctx, -COLLECTION_PAGE);
  } else if (in.right()) {
    step(ctx, COLLECTION_PAGE);
  } else if (in.confirm()) {
    show(ctx);
  }
  return orvex::screens::stay();
}

}  // namespace zumbel
