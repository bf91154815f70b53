/*
 * Reads the user's language from the locale environment, giving one name or an empty list.
 * LANGUAGE is tried first, then the locale variables in order of precedence.
 */
#include "engine/platform/system_languages.h"

#include <string_view>

#include "engine/platform/environment.h"

namespace orvex::platform {
namespace {

// A POSIX locale name without its encoding and modifier ("pt_BR.UTF-8@euro"
// gives "pt_BR"); "C" and "POSIX" name no language.
std::string strip_posix_locale(std::string_view name) {
  auto cut = name.find_first_of(".@");
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  if (name == "C" || name == "POSIX") return {};
  return std::string(name);
}

}  // namespace

std::vector<std::string> system_languages() {
  std::vector<std::string> out;
  if (auto language = environment_variable("LANGUAGE"); language && !language->empty()) {
    std::string_view list(*language);
    // Only the first entry counts: "pt_BR:en" gives "pt_BR". If it is "C", the locale variables
    // below still get their turn.
    std::string first = strip_posix_locale(list.substr(0, list.find(':')));
    if (!first.empty()) {
      out.push_back(std::move(first));
      return out;
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = environment_variable(name);
    if (!value || value->empty()) continue;
    std::string language = strip_posix_locale(*value);
    if (!language.empty()) out.push_back(std::move(language));
    // The first non-empty variable decides even when it names no language: LC_ALL=C hides
    // LANG=de_DE.
    break;
  }
  return out;
}

}  // namespace orvex::platform
