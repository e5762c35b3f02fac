#!/usr/bin/env bash
# Builds Velinde for 64-bit Windows on Debian 12 with mingw-w64: the libraries
# from Debian's source packages (scripts/windows/build-deps.sh, cached under
# ~/.cache/velinde-windows, one to two hours the first time), then
# velinde.exe from this tree, the portable ZIP and the installer:
#   build-windows/velinde-<version>-windows-x64.zip
#   build-windows/velinde-<version>-setup.exe
# Heavy steps run under nice. Needs nothing installed by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
cache=${VELINDE_WIN_CACHE:-$HOME/.cache/velinde-windows}
prefix=$cache/prefix
build=build-windows
triple=x86_64-w64-mingw32

bash scripts/windows/build-deps.sh
deps_done=$(date +%s)

# The program and the Windows unit tests, with the same CMake files as on Linux.
nice cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
  -DVELINDE_WIN_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DVELINDE_TESTS=ON -DVELINDE_BENCH=OFF -DVELINDE_FUZZ=OFF >/dev/null
nice cmake --build "$build" -j"$(nproc)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# The portable folder: what CMake installs, Qt's plugins, every DLL that the
# import tables name, and the libraries' licence notices.
name=velinde-$version-windows-x64
stage=$build/stage/$name
rm -rf "$build/stage"
cmake --install "$build" --prefix "$stage" >/dev/null
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll; do
  mkdir -p "$stage/$(dirname "$plugin")"
  cp "$prefix/plugins/$plugin" "$stage/$plugin"
done
mkdir -p "$stage/licenses"
for source in "$cache"/src/*/debian/copyright; do
  package=$(basename "$(dirname "$(dirname "$source")")")
  cp "$source" "$stage/licenses/${package%%-[0-9]*}.txt"
done
for package in mingw-w64-common libz-mingw-w64 gcc-mingw-w64-base; do
  [ -e "/usr/share/doc/$package/copyright" ] && cp "/usr/share/doc/$package/copyright" "$stage/licenses/$package.txt"
done
# Debian's copyright files name the common licences (Apache-2.0 for OpenSSL
# and OpenCV, the GPL and LGPL texts...) by a path that a Windows machine
# lacks; their texts go beside them.
for license in $(grep -ho '/usr/share/common-licenses/[A-Za-z0-9.+_-]*' "$stage"/licenses/*.txt | sed 's/\.$//' | sort -u || true); do
  if [ -f "$license" ]; then cp "$license" "$stage/licenses/common-licenses-$(basename "$license").txt"; fi
done
gcc_runtime=$(dirname "$($triple-g++-posix -print-libgcc-file-name)")
echo "DLLs laid out from the import tables:"
/usr/bin/python3 scripts/windows/bundle.py "$stage" "$triple-objdump" "$triple-strip" \
  "$prefix/bin" "/usr/$triple/lib" "$gcc_runtime" | sed 's/^/  /'

zip=$build/$name.zip
rm -f "$zip"
(cd "$build/stage" && /usr/bin/python3 -m zipfile -c "../$name.zip" "$name")
setup=$build/velinde-$version-setup.exe
makensis -V2 -DVERSION="$version" -DSOURCE="$PWD/$stage" -DOUTFILE="$PWD/$setup" install/windows/installer.nsi

finished=$(date +%s)
echo "libraries: $((deps_done - started)) s, program and packages: $((finished - deps_done)) s"
echo "$zip: $(stat -c %s "$zip") bytes; $setup: $(stat -c %s "$setup") bytes"
