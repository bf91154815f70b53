#pragma once
// A ready-made screen that reads a title and lines aloud. On entering it
// reads the title, the first line and a hint (or, with `read_all_on_enter`,
// the title and every line); the arrows then read line by line, Home and End
// jump to the ends, a digit reads that line, and Enter, Space or R read
// everything. Back pops it. Main thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/screens/screen.h"

namespace orvex::i18n {
class Catalogue;
}

namespace orvex::ui {

// A text read from the catalogue has at most this many numbered lines.
inline constexpr std::size_t TEXT_READER_MAX_LINES = 199;

class TextReader : public screens::Screen {
 public:
  TextReader(std::string title, std::vector<std::string> lines);

  // The title from `title_id` and the lines from "<prefix>-1", "<prefix>-2",
  // … up to the first id that no catalogue of the lookup chain defines (at
  // most 199 lines), each formatted without arguments.
  static std::unique_ptr<TextReader> from_messages(const screens::Context& ctx, std::string_view title_id,
                                                   std::string_view prefix);
  static std::unique_ptr<TextReader> from_messages(const i18n::Catalogue& messages, std::string_view title_id,
                                                   std::string_view prefix);

  std::string title;
  std::vector<std::string> lines;
  // The current line.
  std::size_t index = 0;
  // On entering, read the title and every line instead of the title, the
  // first line and the hint.
  bool read_all_on_enter = false;

  // The screen name ("text" unless set).
  void set_name(std::string name) { name_ = std::move(name); }

  std::string name() const override { return name_; }
  void on_enter(screens::Context& ctx) override;
  void on_resume(screens::Context& ctx) override;
  screens::Transition update(screens::Context& ctx) override;

 private:
  void enter(screens::Context& ctx);
  void read_all(screens::Context& ctx) const;
  void speak_line(screens::Context& ctx) const;

  std::string name_ = "text";
};

}  // namespace orvex::ui
