/*
 * Looks up a variable through getenv; one that is set but empty yields an empty string, not
 * nothing.
 */
#include "engine/platform/environment.h"

#include <cstdlib>

namespace orvex::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  // A string_view need not end in a null character, which getenv requires.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace orvex::platform
