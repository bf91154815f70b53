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

# shellcheck source=tests/smoke/lib.sh
. "$(dirname "$0")/lib.sh"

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
start_display

mkdir -p "$work/run" "$work/home"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
(cd "$work/run" && exec env -u ORVEX_ASSETS -u ORVEX_RECORD DISPLAY="$display" HOME="$work/home" \
  XDG_DATA_HOME="$work/home/data" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  ORVEX_LOG=debug ORVEX_LOG_STYLE=never ORVEX_LANG=en "$prefix/bin/zumbel") >"$work/log" 2>&1 &
game=$!

wait_for "assets at " 20 || fail "no assets line"
wait_for ": assets at $data" 1 || fail "the assets folder is not the installed $data"
if [ "$sounds" -gt 0 ]; then
  wait_for "audio: registered $sounds sounds from $data/sounds" 30 || fail "the $sounds installed sounds were not registered"
else
  wait_for "no sounds directory at $data/sounds" 30 || fail "no warning about the missing sounds"
fi
wait_for "speech!: $title" 20 || fail "the boot title \"$title\" was not spoken"
enter_menu
# The first key ends the menu's entrance; Escape then leaves the game, which
# says goodbye and ends after its exit sound.
key Down
wait_for "input: key ArrowDown down" 10 || fail "the key Down did not arrive"
sleep 0.5
key Escape
wait_for "speech!: $goodbye" 20 || fail "Escape did not lead to \"$goodbye\""
expect_exit 300
[ -s "$work/audio.raw" ] || fail "nothing reached the disk audio driver"
[ "$(tr -d '\0' <"$work/audio.raw" | head -c 1 | wc -c)" -eq 1 ] || fail "the disk audio output is all silence"
echo "installed: $prefix found $data ($sounds sounds), spoke \"$title\" and quit on Escape"
