#!/usr/bin/env bash
# Makes the portable Windows package: dist/zumbel-<version>-windows-x64.zip
# holding one folder with zumbel.exe, assets/, the README, and the licence
# files where the tree has them (LICENSE*, THIRD-PARTY*). Builds what is
# missing first (the sounds and HRIR files natively, then the Windows program).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

version="$(sed -n 's/^project(zumbel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }
name="zumbel-$version-windows-x64"

if [ ! -f assets/sounds/.assetgen-stamp ] || ! ls assets/hrtf/*.hrir >/dev/null 2>&1; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j "${JOBS:-2}" --target zumbel_sounds zumbel_hrtf
fi
scripts/windows/build.sh zumbel

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name"
# Players get the program without its debugging sections (about a third of
# its size); build-windows/zumbel.exe keeps them.
x86_64-w64-mingw32-strip -o "$stage/$name/zumbel.exe" build-windows/zumbel.exe
# The generator's stamp is build bookkeeping, not a game file.
(cd "$root" && tar -cf - --exclude=.assetgen-stamp assets) | tar -xf - -C "$stage/$name"
cp README.md "$stage/$name/"
for f in LICENSE* COPYING* THIRD-PARTY*; do
  [ -e "$f" ] && cp -r "$f" "$stage/$name/"
done
mkdir -p dist
rm -f "dist/$name.zip"
(cd "$stage" && zip -qr -9 "$root/dist/$name.zip" "$name")
echo "package: dist/$name.zip, $(stat -c %s "dist/$name.zip") bytes"
