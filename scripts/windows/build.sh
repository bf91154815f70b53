#!/usr/bin/env bash
# Cross-builds the game for 64-bit Windows: build-windows/zumbel.exe, linked
# statically (libstdc++, winpthread and every library), so that it runs from
# a folder holding it and assets/ alone. The libraries come from deps.sh
# (built once, then cached). Sounds are made by a native build (assetgen).
#
# Usage: scripts/windows/build.sh [TARGET...]      (default: zumbel)
#   ZUMBEL_WINDOWS_TESTS=ON  also configures the test programs
#   JOBS=N                   parallel jobs (default 2)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

# deps.sh reports its steps; its last line is the prefix. tee appends: when
# standard error is a log file, opening it afresh would cut the log short.
prefix="$(scripts/windows/deps.sh | tee -a /dev/stderr | tail -n 1)"
build="$root/build-windows"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DZUMBEL_MINGW_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DORVEX_WERROR=ON -DORVEX_BUILD_BENCH=OFF -DORVEX_GENERATE_ASSETS=OFF \
  -DORVEX_BUILD_TESTS="${ZUMBEL_WINDOWS_TESTS:-OFF}" "${launcher[@]}" >/dev/null

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(zumbel)
nice -n 5 cmake --build "$build" -j "${JOBS:-2}" --target "${targets[@]}"
if [ -f "$build/zumbel.exe" ]; then
  echo "build: $build/zumbel.exe, $(stat -c %s "$build/zumbel.exe") bytes"
fi
