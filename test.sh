#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a normal build with GCC (build/) and a clang build with AddressSanitizer +
# UndefinedBehaviorSanitizer and fuzzing coverage (build-asan/), whose
# libFuzzer targets then fuzz the readers of outside data; then the threaded
# tests run under ThreadSanitizer (build-tsan/); last, the Windows build's
# test programs and the packaged zumbel.exe run under Wine (its libraries are
# built, once, beside the Linux sections). Exits non-zero when anything
# fails.
set -uo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
set -e
orvex_install_packages
set +e

JOBS="${ORVEX_JOBS:-$(nproc)}"
status=0

# Compiler cache, kept outside the clone and shared by every clone of the
# project on this machine: paths inside the clone are hashed relative to it.
LAUNCHER=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  ccache --zero-stats >/dev/null 2>&1 || true
fi

# The Windows libraries take long to build the first time (about half an
# hour beside the Linux sections on a 2-core machine). Their build starts
# now, at low priority (deps.sh runs its compilers under nice), so that it
# fills the time the Linux sections leave a core idle (configure scripts,
# test runs, fuzzing); the Windows section waits for it. With the libraries
# cached it returns at once.
mkdir -p build-windows
deps_log="$PWD/build-windows/deps.log"
scripts/windows/deps.sh >"$deps_log" 2>&1 &
deps_pid=$!
deps_start=$SECONDS

echo "== lint"
if ! scripts/lint.sh; then status=1; fi

echo "== normal build"
if cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_WERROR=ON "${LAUNCHER[@]}" &&
   cmake --build build -j "$JOBS"; then
  ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600 || status=1
else
  echo "test.sh: normal build failed" >&2
  status=1
fi

echo "== sanitizer build (clang: address, undefined, fuzzing coverage)"
# One clang build serves the whole test suite under ASan+UBSan and the
# libFuzzer targets. clang 16 is the first clang that compiles our
# std::expected code against GCC 12's standard library.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
asan_start=$SECONDS
asan_built=0
if CC=clang-16 CXX=clang++-16 cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DORVEX_SANITIZE=ON -DORVEX_FUZZ=ON -DORVEX_GENERATE_ASSETS=OFF -DORVEX_BUILD_BENCH=OFF "${LAUNCHER[@]}" &&
   cmake --build build-asan -j "$JOBS"; then
  asan_built=1
  echo "asan: build took $((SECONDS - asan_start)) s"
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 900 || status=1
else
  echo "test.sh: sanitizer build failed" >&2
  status=1
fi
echo "asan: section took $((SECONDS - asan_start)) s"

echo "== fuzzing"
# libFuzzer on every reader of outside data, for a bounded time per target,
# each on a copy of its seed corpus (the fuzzer adds what it finds to the
# corpus it is given).
FUZZ_SECONDS="${ORVEX_FUZZ_SECONDS:-20}"
fuzz_start=$SECONDS
if [ "$asan_built" = 1 ]; then
  # A memory-backed folder when there is one: the decoder and the storage
  # reader go through a scratch file for every input.
  fuzz_work="$(mktemp -d -p /dev/shm orvex-fuzz.XXXXXX 2>/dev/null || mktemp -d)"
  rm -rf build-asan/artifacts
  root="$PWD"
  for corpus in fuzz/corpus/*/; do
    name="$(basename "$corpus")"
    mkdir -p "$fuzz_work/$name/corpus" "$fuzz_work/$name/artifacts"
    cp "$corpus"* "$fuzz_work/$name/corpus/"
    if (cd "$fuzz_work/$name" &&
        TMPDIR="$fuzz_work/$name" ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0" \
        "$root/build-asan/fuzz/fuzz_$name" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 -artifact_prefix=artifacts/ corpus >log 2>&1); then
      echo "fuzz_$name: no crash in $(grep -o 'number_of_executed_units: *[0-9]*' "$fuzz_work/$name/log" | grep -o '[0-9]*$') runs"
    else
      echo "test.sh: fuzz_$name found a crash; its input is kept in build-asan/artifacts/$name" >&2
      tail -n 60 "$fuzz_work/$name/log" >&2
      mkdir -p build-asan/artifacts/$name
      cp "$fuzz_work/$name/artifacts/"* build-asan/artifacts/$name/ 2>/dev/null
      status=1
    fi
  done
  rm -rf "$fuzz_work"
else
  echo "test.sh: no fuzzing without the sanitizer build" >&2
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
     -DORVEX_GENERATE_ASSETS=OFF -DORVEX_BUILD_BENCH=OFF "${LAUNCHER[@]}" &&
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

echo "== Windows cross build under Wine"
# The main build above made the sounds and HRIR files the Wine runs use; the
# cross build reuses the cached MinGW libraries and ccache.
windows_start=$SECONDS
if wait "$deps_pid"; then
  grep '^deps: ' "$deps_log" || true
  echo "windows: the libraries were ready $((SECONDS - deps_start)) s after the start, $((SECONDS - windows_start)) s of waiting here"
  if ! JOBS="$JOBS" scripts/windows/test.sh; then
    echo "test.sh: the Windows build or its tests under Wine failed" >&2
    status=1
  fi
else
  echo "test.sh: building the Windows libraries failed; the end of $deps_log:" >&2
  tail -n 40 "$deps_log" >&2
  status=1
fi
echo "windows: section took $((SECONDS - windows_start)) s"

if [ ${#LAUNCHER[@]} -gt 0 ]; then
  ccache --show-stats 2>/dev/null | grep -iE 'hits|misses' | head -4 || true
fi
echo "test.sh: took $((SECONDS / 60)) min $((SECONDS % 60)) s"
exit $status
