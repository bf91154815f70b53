# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (GCC, POSIX
# threads). The libraries come from scripts/windows/deps.sh: pass its prefix
# as ZUMBEL_MINGW_PREFIX (cache variable or environment).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)
set(CMAKE_AR ${_triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triplet}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT ZUMBEL_MINGW_PREFIX AND DEFINED ENV{ZUMBEL_MINGW_PREFIX})
  set(ZUMBEL_MINGW_PREFIX "$ENV{ZUMBEL_MINGW_PREFIX}")
endif()
if(NOT ZUMBEL_MINGW_PREFIX)
  message(FATAL_ERROR "ZUMBEL_MINGW_PREFIX is not set: run scripts/windows/deps.sh and pass the prefix it prints")
endif()
set(ZUMBEL_MINGW_PREFIX "${ZUMBEL_MINGW_PREFIX}" CACHE PATH "Cross-built libraries for Windows")
# try_compile projects see the variable too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZUMBEL_MINGW_PREFIX)

# The compiler's own libraries (kernel32, winpthread) are found there too.
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libkernel32.a
                OUTPUT_VARIABLE _kernel32 OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_sysroot "${_kernel32}" DIRECTORY)
get_filename_component(_sysroot "${_sysroot}" DIRECTORY)
set(CMAKE_FIND_ROOT_PATH "${ZUMBEL_MINGW_PREFIX}" "${_sysroot}")
set(CMAKE_PREFIX_PATH "${ZUMBEL_MINGW_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the cross prefix's modules.
set(ENV{PKG_CONFIG_LIBDIR} "${ZUMBEL_MINGW_PREFIX}/lib/pkgconfig:${ZUMBEL_MINGW_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under Wine (ctest, gtest_discover_tests).
find_program(ZUMBEL_WINE NAMES wine)
if(ZUMBEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ZUMBEL_WINE}")
endif()
