# Installing the game with the GNU directory layout, and packaging it as a
# Debian package (cpack -G DEB; scripts/package.sh).
#
# The program looks for its data at ../share/<app id> from its own folder, so
# an installed tree works wherever it is moved or unpacked: the executable
# goes one level below the prefix (bin/, or games/ as Debian places games)
# and the sounds and messages into share/zumbel. Only the game is installed:
# the tests, benchmarks, fuzz targets and the sound generator have no install
# rules.

include(GNUInstallDirs)

set(ZUMBEL_INSTALL_BINDIR "${CMAKE_INSTALL_BINDIR}" CACHE STRING
  "Folder of the installed executable, relative to the prefix (bin or games)")
if(IS_ABSOLUTE "${ZUMBEL_INSTALL_BINDIR}" OR ZUMBEL_INSTALL_BINDIR MATCHES "/" OR
   NOT CMAKE_INSTALL_DATADIR STREQUAL "share")
  message(WARNING "zumbel finds its installed data only at ../share/zumbel from its own folder; "
                  "ZUMBEL_INSTALL_BINDIR=${ZUMBEL_INSTALL_BINDIR} with CMAKE_INSTALL_DATADIR=${CMAKE_INSTALL_DATADIR} "
                  "needs ORVEX_ASSETS at run time")
endif()

# The identifier of the desktop entry, the AppStream component and the icon.
set(ZUMBEL_APP_ID io.github.zumbel.zumbel)
set(ZUMBEL_DATA_DESTINATION ${CMAKE_INSTALL_DATADIR}/zumbel)

install(TARGETS zumbel RUNTIME DESTINATION ${ZUMBEL_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/locales DESTINATION ${ZUMBEL_DATA_DESTINATION})
# The generated sounds; absent in builds that do not generate them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/sounds DESTINATION ${ZUMBEL_DATA_DESTINATION} OPTIONAL
  PATTERN ".assetgen-stamp" EXCLUDE)
# The binaural renderer's head-related impulse responses (tools/hrir).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/hrtf DESTINATION ${ZUMBEL_DATA_DESTINATION} OPTIONAL)

# Desktop menus start the program by its full installed path: /usr/games is
# not on every session's PATH.
if(IS_ABSOLUTE "${ZUMBEL_INSTALL_BINDIR}")
  set(ZUMBEL_DESKTOP_EXEC "${ZUMBEL_INSTALL_BINDIR}/zumbel")
else()
  set(ZUMBEL_DESKTOP_EXEC "${CMAKE_INSTALL_PREFIX}/${ZUMBEL_INSTALL_BINDIR}/zumbel")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/${ZUMBEL_APP_ID}.desktop.in
  ${PROJECT_BINARY_DIR}/packaging/${ZUMBEL_APP_ID}.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${ZUMBEL_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${ZUMBEL_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${ZUMBEL_APP_ID}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The man page, compressed as Debian expects.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/zumbel.6)
file(ARCHIVE_CREATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/zumbel.6.gz
  PATHS ${PROJECT_SOURCE_DIR}/packaging/zumbel.6 FORMAT raw COMPRESSION GZip)
install(FILES ${PROJECT_BINARY_DIR}/packaging/zumbel.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Its run-time dependencies are computed from the
# libraries the executable links (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zumbel)
set(CPACK_PACKAGE_VENDOR "The Zumbel developers")
set(CPACK_PACKAGE_CONTACT "The Zumbel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "timed rock-paper-scissors contest played by ear")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Zumbel is an audio game for blind and sighted players: every menu, throw,\n"
  "score and result reaches the player as recorded clips, music, effects and\n"
  "speech, through speech-dispatcher (and so the screen reader's voice) or a\n"
  "built-in espeak-ng voice. Answer the computer's hand in time with the one\n"
  "that beats it. Every level is faster.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Speech goes through the screen reader's speech daemon when it runs; the
# built-in voice needs nothing more than the library's own data.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS speech-dispatcher)
include(CPack)
