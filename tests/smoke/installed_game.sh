#!/usr/bin/env bash
# Installs the game from a build tree into a temporary prefix (DESTDIR), moves
# the installed tree elsewhere and checks it: the desktop entry and AppStream
# file validate, only the game's executable is installed, no path of the
# build machine is compiled in; then starts the moved program in a virtual X
# display with SDL's disk audio driver and checks that it finds its installed
# data, speaks the boot title and quits on Escape from the main menu.
# Skips (exit 77) where no virtual display can be started.
set -uo pipefail
cmake="$1"
build="$2"
source_dir="$3"

work="$(mktemp -d)"
cleanup() {
  [ -n "${game:-}" ] && kill "$game" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $1"
  if [ -f "$work/log" ]; then echo "--- log"; cat "$work/log"; fi
  exit 1
}

DESTDIR="$work/stage" "$cmake" --install "$build" --prefix /usr --strip >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
mkdir -p "$work/elsewhere"
mv "$work/stage/usr" "$work/elsewhere/zumbel-moved" || fail "could not move the installed tree"
prefix="$(realpath "$work/elsewhere/zumbel-moved")"
data="$prefix/share/zumbel"

# What is installed.
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
desktops=("$prefix"/share/applications/*.desktop)
metainfos=("$prefix"/share/metainfo/*.metainfo.xml)
[ -f "${desktops[0]}" ] || fail "no desktop entry"
[ -f "${metainfos[0]}" ] || fail "no AppStream metadata"
desktop-file-validate "${desktops[@]}" || fail "the desktop entry does not validate"
grep -qx 'Categories=Game;' "${desktops[0]}" && grep -qx 'Terminal=false' "${desktops[0]}" ||
  fail "the desktop entry lacks Categories=Game; or Terminal=false"
appstreamcli validate --no-net "${metainfos[@]}" || fail "the AppStream metadata does not validate"
compgen -G "$prefix/share/icons/hicolor/scalable/apps/*.svg" >/dev/null || fail "no scalable icon"
[ -f "$prefix/share/man/man6/zumbel.6.gz" ] || fail "no man page in section 6"
[ -d "$data/locales" ] || fail "no locales folder in $data"
executables="$(cd "$prefix" && find . -type f -perm -u+x | sort)"
[ "$executables" = "./bin/zumbel" ] || fail "installed executables are not just bin/zumbel: $executables"
if grep -qF "$source_dir" "$prefix/bin/zumbel"; then fail "the program holds the path $source_dir"; fi
if grep -qF "$build" "$prefix/bin/zumbel"; then fail "the program holds the path $build"; fi
sounds="$(find "$data/sounds" -type f \( -name '*.wav' -o -name '*.ogg' -o -name '*.oga' -o -name '*.mp3' \
  -o -name '*.flac' \) 2>/dev/null | wc -l)"
title="$(sed -n 's/^boot-title = //p' "$data/locales/en.ftl")"
goodbye="$(sed -n 's/^goodbye = //p' "$data/locales/en.ftl")"
[ -n "$title" ] && [ -n "$goodbye" ] || fail "no boot-title or goodbye in the installed en.ftl"

# The moved program, run from an empty folder, without ORVEX_ASSETS.
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "skip: Xvfb or xdotool is not installed"; exit 77
fi
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if ! kill -0 "$xvfb" 2>/dev/null || [ ! -s "$work/display" ]; then echo "skip: Xvfb could not start"; exit 77; fi
display=":$(head -n1 "$work/display")"

mkdir -p "$work/run" "$work/home"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
(cd "$work/run" && exec env -u ORVEX_ASSETS -u ORVEX_RECORD DISPLAY="$display" HOME="$work/home" \
  XDG_DATA_HOME="$work/home/data" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  ORVEX_LOG=debug ORVEX_LOG_STYLE=never ORVEX_LANG=en "$prefix/bin/zumbel") >"$work/log" 2>&1 &
game=$!

wait_for() {  # fixed string, seconds
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    grep -qF "$1" "$work/log" && return 0
    kill -0 "$game" 2>/dev/null || break
    sleep 0.1
  done
  grep -qF "$1" "$work/log"
}

wait_for "assets at " 20 || fail "no assets line"
wait_for ": assets at $data" 1 || fail "the assets folder is not the installed $data"
if [ "$sounds" -gt 0 ]; then
  wait_for "audio: registered $sounds sounds from $data/sounds" 30 || fail "the $sounds installed sounds were not registered"
else
  wait_for "no sounds directory at $data/sounds" 30 || fail "no warning about the missing sounds"
fi
wait_for "speech!: $title" 20 || fail "the boot title \"$title\" was not spoken"
deadline=$((SECONDS + 60))
while ! grep -q "screen: enter menu" "$work/log"; do
  [ $SECONDS -lt $deadline ] || fail "never reached the main menu"
  kill -0 "$game" 2>/dev/null || fail "the program ended before the menu"
  DISPLAY="$display" xdotool key Return 2>/dev/null
  sleep 0.5
done
# The first key ends the menu's entrance; Escape then leaves the game, which
# says goodbye and ends after its exit sound.
DISPLAY="$display" xdotool key Down 2>/dev/null
wait_for "input: key ArrowDown down" 10 || fail "the key Down did not arrive"
sleep 0.5
DISPLAY="$display" xdotool key Escape 2>/dev/null
wait_for "speech!: $goodbye" 20 || fail "Escape did not lead to \"$goodbye\""
for _ in $(seq 1 300); do
  kill -0 "$game" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$game" 2>/dev/null && fail "Escape did not end the program"
wait "$game"
rc=$?
game=""
[ $rc -eq 0 ] || fail "exit code $rc"
[ -s "$work/audio.raw" ] || fail "nothing reached the disk audio driver"
[ "$(tr -d '\0' <"$work/audio.raw" | head -c 1 | wc -c)" -eq 1 ] || fail "the disk audio output is all silence"
echo "installed: $prefix found $data ($sounds sounds), spoke \"$title\" and quit on Escape"
