#!/usr/bin/env bash
# Builds the Debian package: a Release build in build-release/ (the game and
# its sounds; no tests or benchmarks), installed under /usr with the program
# in /usr/games, packed by CPack with its run-time dependencies computed from
# the libraries it links. Prints the path of the .deb.
#
#   scripts/package.sh            then, as root:  apt-get install ./zumbel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
orvex_install_packages

build="${ORVEX_PACKAGE_BUILD:-build-release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DORVEX_BUILD_TESTS=OFF -DORVEX_BUILD_BENCH=OFF -DORVEX_GENERATE_ASSETS=ON \
  -DCMAKE_INSTALL_PREFIX=/usr -DZUMBEL_INSTALL_BINDIR=games
cmake --build "$build" -j "${ORVEX_JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB)
deb="$(ls -t "$build"/zumbel_*.deb | head -n 1)"
cp "$deb" .
echo "package: $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
