/*
 * Builds a reader from catalogue messages and turns a frame's input into at most one action on it.
 * Entering and resuming share one path that puts the current line back to the first. The update
 * step then moves that index and speaks the line it points at, while reading everything leaves it
 * alone.
 */
#include "engine/ui/text_reader.h"

#include <algorithm>

#include "engine/i18n/catalogue.h"
#include "engine/screens/context.h"
#include "engine/ui/menu.h"

namespace orvex::ui {

TextReader::TextReader(std::string title_text, std::vector<std::string> body)
    : title(std::move(title_text)), lines(std::move(body)) {}

std::unique_ptr<TextReader> TextReader::from_messages(const i18n::Catalogue& messages,
                                                      std::string_view title_id, std::string_view prefix) {
  std::vector<std::string> lines;
  // A gap ends the text: with "help-1", "help-2" and "help-4" defined, two lines are read. If the
  // first id is undefined, the reader has just a title.
  for (std::size_t n = 1; n <= TEXT_READER_MAX_LINES; ++n) {
    const std::string id = std::string(prefix) + "-" + std::to_string(n);
    if (!messages.has(id)) break;
    lines.push_back(messages.tr(id));
  }
  return std::make_unique<TextReader>(messages.tr(title_id), std::move(lines));
}

std::unique_ptr<TextReader> TextReader::from_messages(const screens::Context& ctx, std::string_view title_id,
                                                      std::string_view prefix) {
  return from_messages(ctx.messages, title_id, prefix);
}

void TextReader::on_enter(screens::Context& ctx) { enter(ctx); }

void TextReader::on_resume(screens::Context& ctx) { enter(ctx); }

void TextReader::enter(screens::Context& ctx) {
  // The key that opened the reader must not act in it.
  ctx.input.suppress_navigation(1);
  // Matches the first line spoken below, so the first Down reads the second.
  index = 0;
  if (read_all_on_enter) {
    read_all(ctx);
    return;
  }
  ctx.speech.speak(title, true);
  if (!lines.empty()) ctx.speech.speak(lines.front(), false);
  ctx.speech.speak(ctx.messages.tr("text-hint"), false);
}

void TextReader::read_all(screens::Context& ctx) const {
  ctx.speech.speak(title, true);
  for (const std::string& line : lines) ctx.speech.speak(line, false);
}

void TextReader::speak_line(screens::Context& ctx) const {
  if (index < lines.size()) ctx.speech.speak(lines[index], true);
}

screens::Transition TextReader::update(screens::Context& ctx) {
  const input::InputState& in = ctx.input;
  // Back is handled before the empty check so that a reader without lines can still be closed.
  if (in.back()) {
    play_ui_sound(ctx, "ui/back");
    return screens::pop();
  }
  // Without this, size() - 1 would wrap around for an empty list.
  if (lines.empty()) return screens::stay();
  const std::size_t last = lines.size() - 1;
  if (in.down()) {
    index = std::min(index + 1, last);
    play_ui_sound(ctx, "ui/move");
    speak_line(ctx);
  } else if (in.up()) {
    // Zero is tested first because the index is unsigned; the min pulls an index past the end back
    // in, such as 9 with three lines to 2.
    index = index == 0 ? 0 : std::min(index - 1, last);
    play_ui_sound(ctx, "ui/move");
    speak_line(ctx);
  } else if (in.home_key()) {
    index = 0;
    speak_line(ctx);
  } else if (in.end_key()) {
    index = last;
    speak_line(ctx);
  } else if (in.enter_key() || in.space_key() || in.key_pressed(input::Key::KeyR)) {
    read_all(ctx);
  } else if (in.digit_key() && in.digit_index() < lines.size()) {
    index = in.digit_index();
    speak_line(ctx);
  }
  return screens::stay();
}

}  // namespace orvex::ui
