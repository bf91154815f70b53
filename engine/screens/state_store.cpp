#include "engine/screens/state_store.h"

#include <cstdio>
#include <cstdlib>

// The C++ ABI's demangler comes with GCC's and clang's runtimes, not MSVC's.
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define ORVEX_HAS_DEMANGLER 1
#endif

#include "engine/app/log.h"

namespace orvex::screens {

std::string demangled_type_name(const std::type_info& type) {
#ifdef ORVEX_HAS_DEMANGLER
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = (status == 0 && name) ? name : type.name();
  std::free(name);
  return out;
#else
  return type.name();
#endif
}

void missing_state(const std::type_info& type) {
  std::string message = "no state of type " + demangled_type_name(type);
  ORVEX_ERROR(log::kApp, "{}", message);
  log::get(log::kApp)->flush();
  std::fprintf(stderr, "fatal: %s\n", message.c_str());
  std::abort();
}

}  // namespace orvex::screens
