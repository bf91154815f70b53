/*
 * Reports a missing record to the log and stderr, then aborts.
 */
#include "engine/screens/state_store.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/log.h"
#include "engine/core/type_name.h"

namespace orvex::screens {

void missing_state(const std::type_info& type) {
  std::string message = "no state of type " + core::type_name(type);
  ORVEX_ERROR(log::kApp, "{}", message);
  // Flushed here because abort runs no destructors that might do it.
  log::get(log::kApp)->flush();
  std::fprintf(stderr, "fatal: %s\n", message.c_str());
  std::abort();
}

}  // namespace orvex::screens
