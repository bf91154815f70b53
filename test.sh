#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a normal build (build/) and an AddressSanitizer + UndefinedBehaviorSanitizer
# build (build-asan/); then fuzzes the readers of outside data (build-fuzz/)
# and runs the threaded tests under ThreadSanitizer (build-tsan/). Exits
# non-zero when anything fails.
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

echo "== fuzzing"
# libFuzzer on every reader of outside data, for a bounded time per target,
# each on a copy of its seed corpus (the fuzzer adds what it finds to the
# corpus it is given). clang 16 is the first clang that compiles our
# std::expected code against GCC 12's standard library.
FUZZ_SECONDS="${ORVEX_FUZZ_SECONDS:-20}"
fuzz_start=$SECONDS
if CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DORVEX_FUZZ=ON -DORVEX_BUILD_TESTS=OFF -DORVEX_BUILD_BENCH=OFF -DORVEX_GENERATE_ASSETS=OFF &&
   cmake --build build-fuzz -j "$JOBS" --target fuzz_targets; then
  echo "fuzz: build took $((SECONDS - fuzz_start)) s"
  # A memory-backed folder when there is one: the decoder and the storage
  # reader go through a scratch file for every input.
  fuzz_work="$(mktemp -d -p /dev/shm orvex-fuzz.XXXXXX 2>/dev/null || mktemp -d)"
  rm -rf build-fuzz/artifacts
  root="$PWD"
  for corpus in fuzz/corpus/*/; do
    name="$(basename "$corpus")"
    mkdir -p "$fuzz_work/$name/corpus" "$fuzz_work/$name/artifacts"
    cp "$corpus"* "$fuzz_work/$name/corpus/"
    if (cd "$fuzz_work/$name" &&
        TMPDIR="$fuzz_work/$name" ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0" \
        "$root/build-fuzz/fuzz/fuzz_$name" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 -artifact_prefix=artifacts/ corpus >log 2>&1); then
      echo "fuzz_$name: no crash in $(grep -o 'number_of_executed_units: *[0-9]*' "$fuzz_work/$name/log" | grep -o '[0-9]*$') runs"
    else
      echo "test.sh: fuzz_$name found a crash; its input is kept in build-fuzz/artifacts/$name" >&2
      tail -n 60 "$fuzz_work/$name/log" >&2
      mkdir -p build-fuzz/artifacts/$name
      cp "$fuzz_work/$name/artifacts/"* build-fuzz/artifacts/$name/ 2>/dev/null
      status=1
    fi
  done
  rm -rf "$fuzz_work"
else
  echo "test.sh: fuzz build failed" >&2
  status=1
fi
echo "fuzz: section took $((SECONDS - fuzz_start)) s"

echo "== thread sanitizer build"
# Only the programs whose tests run threads: the paced output and the sound
# library under concurrent use (audio), the speech thread with the fake
# backend (speech; app and game run it behind every screen), the game's
# preload worker beside the boot screen, and the fault runs (a speech
# backend that hangs, a child killed while saving).
tsan_start=$SECONDS
TSAN_TESTS=(test_engine_audio test_engine_speech test_engine_app test_game test_faults)
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
if cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_TSAN=ON \
     -DORVEX_GENERATE_ASSETS=OFF -DORVEX_BUILD_BENCH=OFF &&
   cmake --build build-tsan -j "$JOBS" --target "${TSAN_TESTS[@]}"; then
  echo "tsan: build took $((SECONDS - tsan_start)) s"
  for program in "${TSAN_TESTS[@]}"; do
    if ! (cd build-tsan/tests && "./$program" --gtest_brief=1); then
      echo "test.sh: $program failed under ThreadSanitizer" >&2
      status=1
    fi
  done
else
  echo "test.sh: thread sanitizer build failed" >&2
  status=1
fi
echo "tsan: section took $((SECONDS - tsan_start)) s"

exit $status
