#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a normal build (build/) and an AddressSanitizer + UndefinedBehaviorSanitizer
# build (build-asan/). Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
set -e
orvex_install_packages
set +e

JOBS="${ORVEX_JOBS:-$(nproc)}"
status=0

echo "== lint"
if ! scripts/lint.sh; then status=1; fi

echo "== normal build"
if cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_WERROR=ON &&
   cmake --build build -j "$JOBS"; then
  ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600 || status=1
else
  echo "test.sh: normal build failed" >&2
  status=1
fi

echo "== sanitizer build (address, undefined)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
if cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEX_WERROR=ON -DORVEX_SANITIZE=ON \
     -DORVEX_GENERATE_ASSETS=OFF -DORVEX_BUILD_BENCH=OFF &&
   cmake --build build-asan -j "$JOBS"; then
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 900 || status=1
else
  echo "test.sh: sanitizer build failed" >&2
  status=1
fi

exit $status
