#!/usr/bin/env bash
# Installs what is missing, builds into build/ (which also makes the sounds
# when they are missing or stale) and starts the game.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
orvex_install_packages
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target zumbel zumbel_sounds
exec ./build/zumbel
