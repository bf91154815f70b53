# Windows-only parts of the build, included by CMakeLists.txt after the
# libraries are found (cross builds with cmake/mingw-w64.cmake).

# SDL's pkg-config module renames main to SDL_main and links SDL2main, whose
# WinMain calls it. The game keeps its own main (MinGW's start-up code calls
# main for windowed programs too) and the test programs keep GoogleTest's,
# so both are taken out; only zumbel.exe is a windowed program.
foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_LIBRARIES INTERFACE_LINK_OPTIONS)
  get_target_property(values PkgConfig::SDL2 ${property})
  if(values)
    list(FILTER values EXCLUDE REGEX "^-Dmain=SDL_main$|SDL2main|^-mwindows$")
    set_target_properties(PkgConfig::SDL2 PROPERTIES ${property} "${values}")
  endif()
endforeach()
target_compile_definitions(PkgConfig::SDL2 INTERFACE SDL_MAIN_HANDLED)

# ICU's data cut down to what the engine reads (scripts/windows/icu-data.sh),
# linked instead of the full 31 MB data library.
enable_language(ASM)
file(GLOB ZUMBEL_ICU_FULL_DATA "${ZUMBEL_MINGW_PREFIX}/share/icu/icudt*l.dat")
if(NOT ZUMBEL_ICU_FULL_DATA)
  message(FATAL_ERROR "no ICU data archive in ${ZUMBEL_MINGW_PREFIX}/share/icu")
endif()
set(ZUMBEL_ICU_DATA_ASM ${CMAKE_BINARY_DIR}/icu/icudata.S)
add_custom_command(
  OUTPUT ${ZUMBEL_ICU_DATA_ASM}
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows/icu-data.sh ${ZUMBEL_ICU_FULL_DATA} ${CMAKE_BINARY_DIR}/icu
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/windows/icu-data.sh ${ZUMBEL_ICU_FULL_DATA}
  COMMENT "Cutting ICU's data to what the engine uses"
  VERBATIM)
add_library(zumbel_icudata STATIC ${ZUMBEL_ICU_DATA_ASM})
get_target_property(icu_libs PkgConfig::ICU INTERFACE_LINK_LIBRARIES)
list(FILTER icu_libs EXCLUDE REGEX "sicudt")
list(APPEND icu_libs zumbel_icudata)
set_target_properties(PkgConfig::ICU PROPERTIES INTERFACE_LINK_LIBRARIES "${icu_libs}")
