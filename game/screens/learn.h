#pragma once
// Learn mode: a list screen that plays, at normal speed, the four sounds a
// throw is made of (the call and the three hands), each with its
// description. Main thread only.

#include <array>
#include <memory>
#include <string_view>

#include "engine/screens/context.h"
#include "engine/ui/list_screen.h"

namespace zumbel {

struct LearnEntry {
  std::string_view label;
  std::string_view description;
  std::string_view sound;
};

inline constexpr std::array<LearnEntry, 4> LEARN_ENTRIES{{
    {"learn-janken", "learn-janken-how", "janken"},
    {"throw-guu", "learn-guu-how", "guu"},
    {"throw-choki", "learn-choki-how", "choki"},
    {"throw-paa", "learn-paa-how", "paa"},
}};

// The learn screen (named "learn"), its texts looked up now.
std::unique_ptr<orvex::ui::ListScreen> make_learn_screen(const orvex::screens::Context& ctx);

}  // namespace zumbel
