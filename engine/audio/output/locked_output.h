#pragma once
// The outputs that own the mixer outright (paced, stepped): whoever renders
// holds the lock for the block, and with_engine runs under the same lock.

#include <memory>
#include <mutex>

#include "engine/audio/mixer/engine.h"
#include "engine/audio/output/output.h"

namespace orvex::audio {

class LockedOutput : public AudioOutput {
 protected:
  explicit LockedOutput(std::unique_ptr<AudioEngine> engine) : engine_(std::move(engine)) {}

  bool visit_engine(void (*call)(void*, AudioEngine&), void* context) override {
    std::lock_guard lock(mutex_);
    call(context, *engine_);
    return true;
  }

  // Members of a derived output are destroyed first, so a rendering thread
  // there stops before the mixer goes.
  std::mutex mutex_;
  std::unique_ptr<AudioEngine> engine_;
};

}  // namespace orvex::audio
