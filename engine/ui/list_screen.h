#pragma once
// A ready-made screen: a spoken menu of entries, each with a label, an
// optional description and an action that starts sounds. Activating an entry
// stops the sounds of the previous activation (0.05 s fade), reads the
// entry's description (or its label) queued behind current speech, and runs
// its action. Back pops the screen; leaving it stops every sound its entries
// started. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/screens/screen.h"
#include "engine/ui/menu.h"

namespace orvex::ui {

// The fade used to stop the previous activation's sounds.
inline constexpr float LIST_STOP_FADE = 0.05f;

struct ListEntry {
  std::string label;
  std::optional<std::string> description;
  // Starts the entry's sounds and returns their handles (may be empty).
  std::function<std::vector<audio::SoundHandle>(screens::Context&)> action;
};

class ListScreen : public screens::Screen {
 public:
  // One button per entry: id = the entry's position in decimal ("0", "1",
  // …), label = the entry's label. The menu keeps every default.
  ListScreen(std::string title, std::vector<ListEntry> entries, std::string name);

  Menu menu;
  std::vector<ListEntry> entries;
  // The sounds started by the last activation.
  std::vector<audio::SoundHandle> playing;

  std::string name() const override { return name_; }
  void on_enter(screens::Context& ctx) override;
  void on_exit(screens::Context& ctx) override;
  void on_resume(screens::Context& ctx) override;
  screens::Transition update(screens::Context& ctx) override;

  // Sends a stop with LIST_STOP_FADE to every playing sound and forgets them.
  void stop(screens::Context& ctx);

 private:
  void enter(screens::Context& ctx);

  std::string name_;
};

}  // namespace orvex::ui
