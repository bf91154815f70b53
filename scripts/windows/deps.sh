#!/usr/bin/env bash
# Cross-builds the game's libraries for 64-bit Windows (x86_64-w64-mingw32) as
# static libraries, from Debian's own source packages, into one prefix:
#   ${ZUMBEL_CACHE:-~/.cache/zumbel}/mingw-<first 12 hex digits of this file's sha256>/prefix
# A prefix that is complete is reused as it is, so editing this file is what
# triggers a rebuild. Prints the prefix on the last line of its output.
#
# The sources come through a private apt configuration whose deb-src entries
# are made from this machine's own apt sources; the system's apt state is not
# touched. libmysofa is not built (the Windows build does not use it), and
# concurrentqueue is header-only: its headers come from the native
# libconcurrentqueue-dev package (the source tarball is not always served).
#
# Needs: g++-mingw-w64-x86-64-posix, mingw-w64-tools, libz-mingw-w64-dev,
# icu-devtools (same ICU version as the source), dpkg-dev, cmake, ninja,
# pkg-config, libconcurrentqueue-dev (see scripts/setup.sh).
set -euo pipefail

script="$(readlink -f "${BASH_SOURCE[0]}")"
hash="$(sha256sum "$script" | cut -c1-12)"
cache="${ZUMBEL_CACHE:-$HOME/.cache/zumbel}/mingw-$hash"
prefix="$cache/prefix"
jobs="${JOBS:-2}"

mkdir -p "$cache"
# One builder per cache: a second caller waits and then finds it complete.
exec 9>"$cache.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "deps: reusing $prefix"
  echo "$prefix"
  exit 0
fi

work="$cache/work"
rm -rf "$prefix" "$work"
mkdir -p "$prefix/bin" "$work/src" "$work/build" "$work/apt/sources.list.d" \
  "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
log_dir="$work/logs"
mkdir -p "$log_dir"

host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix
export RC=$host-windres WINDRES=$host-windres STRIP=$host-strip
export PKG_CONFIG=pkg-config
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$prefix/share/pkgconfig"
unset PKG_CONFIG_PATH

# The toolchain the libraries are configured with lives here (not in cmake/)
# so that it is part of this file's hash.
toolchain="$work/toolchain.cmake"
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_AR $host-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB $host-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH "$prefix")
set(CMAKE_PREFIX_PATH "$prefix")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# --- sources -----------------------------------------------------------------
fetch_sources() {
  local apt_dir="$work/apt" f
  # deb-src entries for the same archives the machine installs binaries from.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    grep -E '^deb ' "$f" | sed 's/^deb /deb-src /' >"$apt_dir/sources.list.d/$(basename "$f").src.list" || true
  done
  local apt=(apt-get -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1")
  [ "$(id -u)" = 0 ] && apt+=(-o "APT::Sandbox::User=root")
  "${apt[@]}" update
  cd "$work/src"
  local p
  for p in libsdl2 libogg libvorbis flac opus lame mpg123 libsndfile fmtlib spdlog \
    googletest nlohmann-json3 icu; do
    # Some upstream signature files (*.asc) are not served: whether the
    # tarballs arrived is checked below (apt verified their hashes against the
    # signed Sources index).
    "${apt[@]}" source --only-source --download-only "$p" || true
    local dsc
    dsc="$(ls -1 "${p}"_*.dsc 2>/dev/null | head -1)"
    [ -n "$dsc" ] || { echo "deps: no source package for $p" >&2; return 1; }
    local dir
    dir="$p-$(sed -n 's/^Version: //p' "$dsc" | sed 's/^[0-9]*://; s/-[^-]*$//')"
    [ -d "$dir" ] || dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
  done
}

srcdir() { ls -d "$work/src/$1"-[0-9]*/ | head -1 | sed 's:/$::'; }

cmake_build() {
  local name="$1" src="$2"
  shift 2
  local b="$work/build/$name"
  nice -n 10 cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@"
  nice -n 10 cmake --build "$b" -j "$jobs"
  cmake --install "$b"
}

auto_build() {
  local name="$1" src="$2"
  shift 2
  local b="$work/build/$name"
  mkdir -p "$b"
  (cd "$b" && nice -n 10 "$src/configure" --host=$host --prefix="$prefix" \
    --disable-shared --enable-static "$@" && nice -n 10 make -j "$jobs" && make install)
}

# --- libraries ---------------------------------------------------------------
b_sdl2() {
  cmake_build sdl2 "$(srcdir libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL_STATIC_PIC=OFF
}
b_ogg() { cmake_build ogg "$(srcdir libogg)" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF; }
b_vorbis() { cmake_build vorbis "$(srcdir libvorbis)" -DBUILD_TESTING=OFF; }
b_flac() {
  # Without stack protector and fortify: with them every user needs -lssp.
  cmake_build flac "$(srcdir flac)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON \
    -DBUILD_CXXLIBS=OFF -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
  # Users of a static FLAC must not expect dllimport symbols.
  sed -i 's|^Cflags: -I${includedir}$|Cflags: -I${includedir} -DFLAC__NO_DLL|' \
    "$prefix/lib/pkgconfig/flac.pc"
}
b_opus() {
  # The 1.3.1 tarball lacks a file its CMakeLists.txt includes: autotools.
  auto_build opus "$(srcdir opus)" --disable-doc --disable-extra-programs \
    --disable-stack-protector CPPFLAGS=-D_FORTIFY_SOURCE=0
}
b_lame() { auto_build lame "$(srcdir lame)" --disable-frontend --disable-decoder --disable-gtktest; }
b_mpg123() {
  auto_build mpg123 "$(srcdir mpg123)" --disable-components --enable-libmpg123 \
    --with-default-audio=dummy
}
b_sndfile() {
  cmake_build sndfile "$(srcdir libsndfile)" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON \
    -DINSTALL_PKGCONFIG_MODULE=ON -DINSTALL_MANPAGES=OFF -DENABLE_CPACK=OFF \
    -DCMAKE_C_FLAGS="-DFLAC__NO_DLL"
}
b_fmt() { cmake_build fmt "$(srcdir fmtlib)" -DFMT_DOC=OFF -DFMT_TEST=OFF; }
b_spdlog() {
  cmake_build spdlog "$(srcdir spdlog)" -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF \
    -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF
}
b_gtest() { cmake_build gtest "$(srcdir googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON; }
b_json() { cmake_build json "$(srcdir nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON; }
b_concurrentqueue() {
  local dir
  dir="$(dpkg -L libconcurrentqueue-dev | grep 'concurrentqueue/concurrentqueue.h$' | xargs dirname)"
  mkdir -p "$prefix/include/concurrentqueue"
  cp "$dir"/*.h "$prefix/include/concurrentqueue/"
}
b_icu() {
  # ICU's cross build wants the tools of a native build of the same version;
  # Debian's icu-devtools (checked to be that version) stand in for one.
  local src native="$work/build/icu-native" b="$work/build/icu" v
  src="$(srcdir icu)"
  v="$(dpkg-query -W -f='${Version}' icu-devtools | sed 's/-.*//')"
  case "$src" in */icu-"$v") ;; *)
    echo "deps: icu-devtools $v does not match $src" >&2
    return 1
    ;;
  esac
  mkdir -p "$native/config" "$native/bin" "$native/lib" "$native/stubdata" "$native/tools/ctestfw" "$b"
  printf '%s\n' "CROSS_ICU_VERSION=$v" 'TOOLEXEEXT=' 'TOOLBINDIR=$(cross_buildroot)/bin' \
    'TOOLLIBDIR=$(cross_buildroot)/lib' 'INVOKE=' 'PKGDATA_INVOKE=' >"$native/config/icucross.mk"
  printf '%s\n' "CURR_FULL_DIR?=\$(shell pwd | sed 's/ /\\\\ /g')" >"$native/config/icucross.inc"
  local t
  for t in $(dpkg -L icu-devtools | grep -E '/s?bin/'); do ln -sf "$t" "$native/bin/"; done
  (cd "$b" && nice -n 10 "$src/source/configure" --host=$host --with-cross-build="$native" \
    --prefix="$prefix" --enable-static --disable-shared --with-data-packaging=static \
    --disable-tools --disable-tests --disable-samples --disable-extras --disable-icuio \
    --disable-layoutex && nice -n 10 make -j "$jobs" && make install)
  # MinGW's static data archive comes out as lib/sicudt.a while "make install"
  # installs the empty stub under the expected name.
  cp "$b/lib/sicudt.a" "$prefix/lib/libsicudt.a"
  # The full data archive, for the game's build to cut down to what it uses.
  mkdir -p "$prefix/share/icu"
  cp "$src/source/data/in/icudt"*l.dat "$prefix/share/icu/"
  # Static libraries carry an "s" prefix on Windows, and their users need
  # U_STATIC_IMPLEMENTATION (else the headers declare dllimport).
  local pc
  for pc in icu-uc icu-i18n; do
    sed -i -e 's/-licuuc/-lsicuuc/; s/-licudt/-lsicudt/; s/-licuin/-lsicuin/' \
      -e 's/^Cflags: -I${includedir}$/Cflags: -I${includedir} -DU_STATIC_IMPLEMENTATION/' \
      "$prefix/lib/pkgconfig/$pc.pc"
  done
}

step() {
  local name="$1" t0=$SECONDS
  # In a subshell of its own so that errexit holds inside the step.
  ("b_$name") >"$log_dir/$name.txt" 2>&1 &
  if ! wait $!; then
    echo "deps: $name FAILED; the end of $log_dir/$name.txt:" >&2
    tail -30 "$log_dir/$name.txt" >&2
    exit 1
  fi
  echo "deps: $name $((SECONDS - t0)) s"
}

b_sources() { fetch_sources; }
started=$SECONDS
for name in sources sdl2 ogg vorbis flac opus lame mpg123 sndfile fmt spdlog gtest json \
  concurrentqueue icu; do
  step "$name"
done
echo "deps: built in $((SECONDS - started)) s"
# The prefix is what is kept; sources and build trees are not.
rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
