#include "engine/core/type_name.h"

#include <cstdlib>

// The C++ ABI's demangler comes with GCC's and clang's runtimes, not MSVC's.
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define ORVEX_HAS_DEMANGLER 1
#endif

namespace orvex::core {

std::string type_name(const std::type_info& type) {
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

}  // namespace orvex::core
