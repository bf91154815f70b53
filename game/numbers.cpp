#include "game/numbers.h"

#include <algorithm>
#include <array>

#include "engine/audio/sound_library.h"
#include "engine/screens/context.h"

namespace zumbel {

namespace {

constexpr std::array<const char*, 10> kDigits{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr std::array<const char*, 10> kTens{"", "10", "20", "30", "40", "50", "60", "70", "80", "90"};

// One place of a group of four digits: its digit, then the place's unit
// clip; a 1 is left out before the unit.
void append_place(std::vector<std::string>& out, std::int64_t digit, const char* unit) {
  if (digit == 0) return;
  if (digit != 1) out.emplace_back(kDigits[digit]);
  out.emplace_back(unit);
}

// A count of a large unit (ten thousands, hundred millions), 1 to 9999:
// every place, the tens too, is the digit before its unit clip, and a 1 is
// left out before "1000", "100" and "10" but spoken on its own.
void append_group(std::vector<std::string>& out, std::int64_t w) {
  append_place(out, w / 1000, "1000");
  append_place(out, (w / 100) % 10, "100");
  append_place(out, (w / 10) % 10, "10");
  if (const std::int64_t units = w % 10; units != 0) out.emplace_back(kDigits[units]);
}

// A count of hundred millions of any size: counts of 10000 and more are
// spoken in ten thousands of hundred millions, since there is no larger clip.
void append_large_count(std::vector<std::string>& out, std::int64_t count) {
  if (count >= 10000) {
    append_large_count(out, count / 10000);
    out.emplace_back("10000");
  }
  append_group(out, count % 10000);
}

}  // namespace

std::vector<std::string> number_clips(std::int64_t n) {
  std::vector<std::string> out;
  if (n < 1) {
    out.emplace_back("0");
    return out;
  }
  if (const std::int64_t hundred_millions = n / 100'000'000; hundred_millions != 0) {
    append_large_count(out, hundred_millions);
    out.emplace_back("100000000");
  }
  if (const std::int64_t w = (n / 10'000) % 10'000; w != 0) {
    append_group(out, w);
    out.emplace_back("10000");
  }
  // The last four digits: the tens have clips of their own ("20", not "2" "10").
  append_place(out, (n / 1000) % 10, "1000");
  append_place(out, (n / 100) % 10, "100");
  if (const std::int64_t tens = (n / 10) % 10; tens != 0) out.emplace_back(kTens[tens]);
  if (const std::int64_t units = n % 10; units != 0) out.emplace_back(kDigits[units]);
  return out;
}

double clip_length(const orvex::audio::Audio& audio, std::string_view name) {
  return static_cast<double>(audio.library().duration(name));
}

ClipListResult play_clip_list(orvex::audio::Audio& audio, const std::vector<std::string>& names,
                              double start) {
  ClipListResult out;
  double at = start;
  for (const std::string& name : names) {
    orvex::audio::PlayOptions options;
    options.bus = VOICE_BUS;
    options.at = at;
    if (auto handle = audio.play(name, options)) out.handles.push_back(std::move(*handle));
    at += clip_length(audio, name);
  }
  out.end = at;
  return out;
}

ClipListResult play_clip_list(orvex::screens::Context& ctx, const std::vector<std::string>& names,
                              double start) {
  return play_clip_list(ctx.audio, names, start);
}

ClipSequence& ClipSequence::push(ClipStep step) {
  steps_.push_back(std::move(step));
  return *this;
}

void ClipSequence::keep(orvex::audio::SoundHandle handle) {
  // Voices that have ended need no stopping; dropping them keeps the list short.
  std::erase_if(voices_, [](const orvex::audio::SoundHandle& h) { return h.finished(); });
  voices_.push_back(std::move(handle));
}

bool ClipSequence::update(orvex::audio::Audio& audio) {
  const double now = audio.now();
  if (now < cursor_) return false;
  for (;;) {
    if (steps_.empty()) return true;
    ClipStep current = std::move(steps_.front());
    steps_.pop_front();
    cursor_ = std::max(cursor_, now);
    if (auto* s = std::get_if<step::Play>(&current)) {
      auto result = play_clip_list(audio, {s->clip}, cursor_);
      for (auto& h : result.handles) keep(std::move(h));
      cursor_ = result.end;
    } else if (auto* s = std::get_if<step::Start>(&current)) {
      auto result = play_clip_list(audio, {s->clip}, cursor_);
      for (auto& h : result.handles) keep(std::move(h));
    } else if (auto* s = std::get_if<step::Pause>(&current)) {
      cursor_ += static_cast<double>(s->seconds);
    } else if (auto* s = std::get_if<step::Number>(&current)) {
      auto result = play_clip_list(audio, number_clips(s->value), cursor_);
      for (auto& h : result.handles) keep(std::move(h));
      cursor_ = result.end;
    }
    if (now < cursor_) return false;
  }
}

bool ClipSequence::update(orvex::screens::Context& ctx) { return update(ctx.audio); }

void ClipSequence::cancel() {
  for (const auto& h : voices_) h.stop(0.0f);
  voices_.clear();
  steps_.clear();
  cursor_ = 0.0;
}

}  // namespace zumbel
