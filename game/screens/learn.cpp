/*
 * Turns the LEARN_ENTRIES table into a list screen whose entries each carry an action that plays
 * their sound and hands the started handles back to the list.
 */
#include "game/screens/learn.h"

#include <string>
#include <vector>

namespace zumbel {

std::unique_ptr<orvex::ui::ListScreen> make_learn_screen(const orvex::screens::Context& ctx) {
  std::vector<orvex::ui::ListEntry> entries;
  for (const LearnEntry& learn : LEARN_ENTRIES) {
    orvex::ui::ListEntry entry;
    entry.label = ctx.messages.tr(learn.label);
    entry.description = ctx.messages.tr(learn.description);
    // Every sound is heard at normal speed, as in the first level of a game.
    entry.action = [sound = std::string(learn.sound)](orvex::screens::Context& c) {
      orvex::audio::PlayOptions options;
      options.bus = orvex::audio::Bus::Sfx;
      std::vector<orvex::audio::SoundHandle> started;
      // A sound that does not start adds no handle, so the list then gets an empty vector.
      if (auto handle = c.audio.play(sound, options)) started.push_back(std::move(*handle));
      return started;
    };
    entries.push_back(std::move(entry));
  }
  return std::make_unique<orvex::ui::ListScreen>(ctx.messages.tr("learn-title"), std::move(entries), "learn");
}

}  // namespace zumbel
