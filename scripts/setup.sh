#!/usr/bin/env bash
# Installs every Debian package the project needs that is missing (as root,
# or through sudo). Sourced by run.sh and test.sh.
set -euo pipefail

ORVEX_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang clang-format python3
  libsdl2-dev libsndfile1-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libicu-dev
  libconcurrentqueue-dev libspeechd-dev libespeak-ng-dev espeak-ng espeak-ng-data libmysofa-dev libopenal-dev
  libfluidsynth-dev fluid-soundfont-gm flite1-dev libebur128-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev
  xvfb xdotool ccache
  # The Windows build (scripts/windows/): MinGW-w64 cross compiler, Wine to
  # run its tests, ICU's tools for the cross build and the data cut, apt's
  # source tools for the libraries' Debian sources, zip and unzip for the package.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 wine icu-devtools dpkg-dev zip unzip
  # Installing and packaging: the desktop entry and AppStream checks, the
  # package's dependency computation.
  desktop-file-utils appstream file
)

orvex_missing_packages() {
  local missing=()
  for p in "${ORVEX_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]:-}"
}

orvex_install_packages() {
  local missing
  missing="$(orvex_missing_packages)"
  if [ -z "${missing// /}" ]; then
    return 0
  fi
  echo "setup: installing: $missing"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then sudo="sudo"; else
      echo "setup: need root (or sudo) to install: $missing" >&2
      return 1
    fi
  fi
  $sudo apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
}
