#include "engine/app/app.h"

#include <cmath>

#include "engine/core/log.h"

namespace orvex::app {

float clamp_dt(float dt) {
  if (!(dt > 0.0f)) return 0.0f;  // negative and NaN
  return dt > 0.25f ? 0.25f : dt;
}

App::App(screens::Context context, std::optional<input::Recording> recording, std::uint32_t fps,
         bool stepped_audio)
    : context_(std::make_unique<screens::Context>(std::move(context))),
      recording_(std::move(recording)),
      pacer_(fps),
      stepped_audio_(stepped_audio) {}

App::~App() {
  // A recording still held here (a fatal error unwound the loop) is saved.
  save_recording();
  // Screens go first, without on_exit; the context's subsystems follow in
  // reverse order of their members.
  stack_.clear();
  // Background jobs are stopped and joined before any subsystem goes.
  context_->background.shutdown();
  for (auto& hook : destroy_hooks_) hook();
}

void App::compute_window_title() {
  std::string title = context_->messages.tr("window-title");
  window_title_ = title == "window-title" ? context_->app_id : title;
}

void App::tick(float dt) {
  auto& ctx = *context_;
  dt = clamp_dt(dt);
  ctx.dt = dt;
  ctx.time += static_cast<double>(dt);
  ctx.frame_count += 1;
  if (recording_) input::record_frame(*recording_, dt, ctx.input);
  ctx.input.begin_frame();
  screens::Transition transition = screens::quit();
  if (auto* top = stack_.top()) transition = top->update(ctx);
  stack_.apply(ctx, std::move(transition));
  ctx.input.end_frame();
  // Only a stepped output needs the frame loop to move the mixer on.
  if (ctx.audio.is_stepped()) ctx.audio.advance(static_cast<double>(dt));
  ctx.audio.collect_garbage();
}

void App::focus_changed(bool focused) {
  auto& ctx = *context_;
  ctx.focused = focused;
  ctx.input.focus_changed(focused);
  if (focused) return;
  screens::Transition transition = screens::stay();
  if (auto* top = stack_.top()) transition = top->on_focus_lost(ctx);
  if (!stack_.empty() || !screens::is_stay(transition)) stack_.apply(ctx, std::move(transition));
}

void App::window_created(FramePacer::Instant now, float width, float height) {
  context_->input.window_resized(width, height);
  context_->speech.window_ready();
  pacer_.start(now);
}

void App::save_recording() {
  if (!recording_) return;
  input::save_recording(*recording_);
  recording_.reset();
}

}  // namespace orvex::app
