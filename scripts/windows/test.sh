#!/usr/bin/env bash
# Cross-builds the unit, play-through and fault test programs and zumbel.exe
# for Windows, runs the test programs under Wine with no display, then makes
# the package and runs zumbel.exe unpacked from it under Wine in a virtual X
# display with SDL's disk audio driver: it must start, log the boot title it
# speaks, write sound into the captured file, reach the menu on Enter, quit on
# Escape and leave save.json in the Wine user's roaming application-data
# folder. Exits non-zero on a failure.
#
# Wine runs in a private prefix (ZUMBEL_WINEPREFIX, default
# ~/.cache/zumbel/wine), made on the first run and reused.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root" || exit 1
status=0
start=$SECONDS

TESTS=(test_engine_storage test_engine_input test_engine_audio test_engine_i18n test_engine_speech
  test_engine_settings test_engine_screens test_engine_ui test_engine_highscores test_engine_app
  test_engine_platform test_engine_sdl test_engine_core test_game test_e2e test_faults)

# The sounds and HRIR files come from native generators; the normal build
# makes them (only those two targets are built here when they are missing).
if [ ! -f assets/sounds/.assetgen-stamp ] || ! ls assets/hrtf/*.hrir >/dev/null 2>&1; then
  echo "windows: generating the sounds and HRIR files with a native build"
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_WERROR=ON "${launcher[@]}" >/dev/null &&
    cmake --build build -j "${JOBS:-2}" --target zumbel_sounds zumbel_hrtf || {
    echo "windows: could not generate the sounds and HRIR files" >&2
    exit 1
  }
fi

# ZUMBEL_WINDOWS_SMOKE_ONLY=1: build zumbel.exe and run only its smoke test.
if [ -n "${ZUMBEL_WINDOWS_SMOKE_ONLY:-}" ]; then TESTS=(); fi
if ! ZUMBEL_WINDOWS_TESTS=ON scripts/windows/build.sh zumbel "${TESTS[@]}"; then
  echo "windows: cross build failed" >&2
  exit 1
fi
echo "windows: deps and cross build took $((SECONDS - start)) s"
build="$root/build-windows"

export WINEPREFIX="${ZUMBEL_WINEPREFIX:-$HOME/.cache/zumbel/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer: nothing here needs .NET or HTML.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows: making the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wine wineboot --init >/dev/null 2>&1
  wineserver --wait
fi

# --- test programs -----------------------------------------------------------
tests_start=$SECONDS
total_passed=0
total_skipped=0
for program in "${TESTS[@]}"; do
  t0=$SECONDS
  # Test data is found through absolute Unix paths, which Wine resolves on
  # the drive of the current folder (Z:, the Unix root).
  if (cd "$build/tests" && wine "./$program.exe" --gtest_brief=1 >"$program.wine.log" 2>&1); then
    log="$build/tests/$program.wine.log"
    passed="$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -1)"
    skipped="$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -1)"
    echo "windows: $program passed ($((SECONDS - t0)) s; ${passed:-0} passed, ${skipped:-0} skipped)"
    ((total_passed += ${passed:-0}, total_skipped += ${skipped:-0}))
  else
    echo "windows: $program FAILED under Wine:" >&2
    grep -E '^\[  FAILED  \]|Failure|error' "$build/tests/$program.wine.log" | head -40 >&2
    tail -5 "$build/tests/$program.wine.log" >&2
    status=1
  fi
done
echo "windows: test programs took $((SECONDS - tests_start)) s; $total_passed tests passed, $total_skipped skipped"

# --- zumbel.exe in a virtual display -------------------------------------------
smoke() {
  if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "windows: smoke test skipped: Xvfb or xdotool is not installed"
    return 0
  fi
  local work game="" xvfb="" display=""
  work="$(mktemp -d)"
  # The folder a player unpacks from the package.
  local zip
  zip="$(scripts/windows/package.sh | sed -n 's/^package: \(.*\.zip\), .*/\1/p')"
  if [ -z "$zip" ] || ! unzip -q "$zip" -d "$work"; then
    echo "windows: smoke test FAILED: the package was not made" >&2
    rm -rf "$work"
    return 1
  fi
  mv "$work"/zumbel-*-windows-x64 "$work/Zumbel"
  for f in zumbel.exe README.md LICENSE THIRD-PARTY.md assets/locales/en.ftl assets/hrtf/default-48000.hrir; do
    [ -e "$work/Zumbel/$f" ] || { echo "windows: smoke test FAILED: the package has no $f" >&2; rm -rf "$work"; return 1; }
  done
  local user_dir
  user_dir="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/zumbel"
  rm -rf "$user_dir"

  for n in $(seq 150 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.05
  done
  local result=0
  (
    cd "$work" || exit 1
    DISPLAY="$display" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" ORVEX_LOG=debug \
      ORVEX_LOG_STYLE=never ORVEX_LANG=en exec wine "$work/Zumbel/zumbel.exe" >"$work/log" 2>&1
  ) &
  game=$!
  wait_for() { # pattern, seconds
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -lt $deadline ]; do
      grep -q "$1" "$work/log" && return 0
      kill -0 "$game" 2>/dev/null || break
      sleep 0.2
    done
    grep -q "$1" "$work/log"
  }
  fail() {
    echo "windows: smoke test FAILED: $1 (its log is kept in $build/smoke.log)" >&2
    echo "--- log" >&2
    tail -40 "$work/log" >&2
    cp "$work/log" "$build/smoke.log"
    result=1
  }
  keys() { # Wine takes keys in its focused window; without a window manager, focus it first
    local window
    window="$(DISPLAY="$display" xdotool search --name Zumbel 2>/dev/null | head -1)"
    [ -n "$window" ] && DISPLAY="$display" xdotool windowfocus "$window" 2>/dev/null
    DISPLAY="$display" xdotool key "$@" 2>/dev/null
  }
  if ! wait_for "screen: enter boot" 60; then
    fail "the boot screen never started"
  elif ! wait_for "speech!\?: Zumbel. Loading." 20; then
    fail "the boot title was not spoken"
  else
    local deadline=$((SECONDS + 90))
    while ! grep -q "screen: enter menu" "$work/log"; do
      [ $SECONDS -lt $deadline ] || break
      kill -0 "$game" 2>/dev/null || break
      keys Return
      sleep 0.5
    done
    if ! grep -q "screen: enter menu" "$work/log"; then
      fail "never reached the main menu"
    else
      # The first key ends the menu's entrance; Escape then leaves the game,
      # which says goodbye and ends after its exit sound.
      keys Down
      wait_for "input: key ArrowDown down" 10 || fail "the key Down did not arrive"
      sleep 0.5
      keys Escape
      wait_for "speech!\?: Goodbye" 20 || fail "Escape did not lead to the goodbye"
      for _ in $(seq 1 150); do
        kill -0 "$game" 2>/dev/null || break
        sleep 0.2
      done
      if kill -0 "$game" 2>/dev/null; then
        fail "Escape did not end the program"
      else
        wait "$game"
        local rc=$?
        game=""
        [ $rc -eq 0 ] || fail "exit code $rc"
        [ -f "$user_dir/data/save.json" ] || fail "no save.json in %APPDATA%\\zumbel\\data"
        # Sound: the captured stream holds more than silence.
        if [ ! -s "$work/audio.raw" ] || [ "$(tr -d '\0' <"$work/audio.raw" | head -c 64 | wc -c)" -lt 64 ]; then
          fail "no sound in the captured audio file"
        fi
      fi
    fi
  fi
  [ $result -eq 0 ] && echo "windows: smoke test: spoke the boot title, played $(stat -c %s "$work/audio.raw") bytes of sound, reached the menu, quit, saved"
  [ -n "$game" ] && kill "$game" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
  return $result
}
smoke_start=$SECONDS
smoke || status=1
echo "windows: smoke test took $((SECONDS - smoke_start)) s"
echo "windows: done in $((SECONDS - start)) s"
exit $status
