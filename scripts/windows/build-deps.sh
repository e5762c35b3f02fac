#!/usr/bin/env bash
# Cross-builds Velinde's third-party libraries for 64-bit Windows with Debian's
# mingw-w64 toolchain (posix thread model), from Debian's own source packages.
#
#   bash scripts/windows/build-deps.sh
#
# Everything lives under ${VELINDE_WIN_CACHE:-~/.cache/velinde-windows}:
#   src/     the unpacked Debian source packages (Debian's patches applied)
#   build/   one build folder per library
#   prefix/  the one install prefix for all of them; prefix/.done-<name> marks a
#            library as finished, so a second run skips it. Delete the stamp to
#            rebuild that library.
#
# The Velinde build then points CMake at the prefix with
#   -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake [-DVELINDE_WIN_PREFIX=...]
#
# Runs for well over an hour on two cores the first time (Qt alone ~50 min).
# Run it in the background with a log, e.g.
#   nice bash scripts/windows/build-deps.sh > ~/.cache/velinde-windows/build-deps.log 2>&1 &
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
toolchain=$repo/cmake/toolchain-mingw64.cmake

cache=${VELINDE_WIN_CACHE:-$HOME/.cache/velinde-windows}
src=$cache/src
build=$cache/build
prefix=$cache/prefix
jobs=${VELINDE_JOBS:-2}
triple=x86_64-w64-mingw32

# The toolchain file reads this, in try_compile() projects too.
export VELINDE_WIN_PREFIX=$prefix

mkdir -p "$src" "$build" "$prefix"

log() { printf '\n=== %s  %s\n' "$(date '+%F %T')" "$*"; }
die() { printf 'build-deps: %s\n' "$*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
# Waits for the dpkg lock instead of failing when another apt-get is running.
apt_get() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1800 "$@"
}

# ---------------------------------------------------------------- set-up

packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  protobuf-compiler nsis wine wine64 cmake ninja-build dpkg-dev xz-utils tcl
)

have_deb_src() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -Eq '^[[:space:]]*deb-src[[:space:]]|^[[:space:]]*Types:.*[[:space:]]deb-src([[:space:]]|$)' "$f" && return 0
  done
  return 1
}

setup() {
  local need_update=0 missing=() p
  if ! have_deb_src; then
    local debian_sources=/etc/apt/sources.list.d/debian.sources
    [ -f "$debian_sources" ] || die "no deb-src entry and no $debian_sources to copy one from"
    log "adding source package entries next to $debian_sources"
    # The same archives as the binary packages, as source stanzas.
    sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$debian_sources" |
      as_root tee /etc/apt/sources.list.d/velinde-src.sources >/dev/null
    need_update=1
  fi
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ] || ! apt-cache showsrc qtbase-opensource-src 2>/dev/null | grep '^Version: 5\.15\.8' >/dev/null; then
    need_update=1
  fi
  if [ "$need_update" = 1 ]; then
    log "apt-get update"
    apt_get update
  fi
  if [ "${#missing[@]}" -gt 0 ]; then
    log "installing ${missing[*]}"
    apt_get install -y --no-install-recommends "${missing[@]}"
  fi

  # Qt's mkspec calls x86_64-w64-mingw32-g++ and friends by their bare names,
  # which update-alternatives may point at the win32 thread model. A folder
  # of links to the posix compilers, first on PATH, settles it.
  local toolbin=$build/toolbin tool
  mkdir -p "$toolbin"
  for tool in gcc g++ c++ cpp; do
    [ -x "/usr/bin/$triple-$tool-posix" ] || die "/usr/bin/$triple-$tool-posix is missing"
    ln -sfn "/usr/bin/$triple-$tool-posix" "$toolbin/$triple-$tool"
  done
  export PATH=$toolbin:$PATH
  # Not grep -q: its early exit would fail the pipe (pipefail) at random.
  "$triple-g++" -v 2>&1 | grep 'Thread model: posix' >/dev/null || die "$triple-g++ is not the posix thread model"
}

# ---------------------------------------------------------------- helpers

# fetch_source PACKAGE DIR: unpacks Debian's source package PACKAGE into src/DIR.
fetch_source() {
  local pkg=$1 dir=$2
  [ -f "$src/$dir/.velinde-unpacked" ] && return 0
  log "apt-get source $pkg"
  rm -rf "${src:?}/$dir"
  # As root apt warns that the download runs unsandboxed; that is harmless.
  (cd "$src" && apt-get source -q "$pkg")
  [ -d "$src/$dir" ] || die "apt-get source $pkg did not unpack into $src/$dir"
  touch "$src/$dir/.velinde-unpacked"
}

# fetch_release_source PACKAGE: fetch_source for the libraries that follow
# Debian's security updates (OpenSSL, PostgreSQL, SQLite). Their upstream
# version, and with it the folder name, moves with those updates, so the
# folder is worked out from the version apt-get source picks. When the
# security archive cannot serve that version, the one in the bookworm release
# is taken instead. Sets source_dir to the folder under src/.
source_dir=
fetch_release_source() {
  local pkg=$1 specs=("$1" "$1/bookworm") dirs=() dsc version i
  local empty=$build/.empty
  # Asked from an empty folder: apt leaves out the files the current one holds.
  mkdir -p "$empty"
  for i in 0 1; do
    dsc=$(cd "$empty" && apt-get source -q --print-uris "${specs[$i]}" 2>/dev/null |
      sed -n "s/^'[^']*' \([^ ]*\)\.dsc .*/\1/p")
    [ -n "$dsc" ] || die "apt knows no source package for ${specs[$i]}"
    version=${dsc#*_}
    dirs[$i]=${dsc%%_*}-${version%-*}
  done
  # An earlier run may have unpacked either; no new download then.
  for source_dir in "${dirs[@]}"; do
    [ -f "$src/$source_dir/.velinde-unpacked" ] && return 0
  done
  for i in 0 1; do
    source_dir=${dirs[$i]}
    log "apt-get source ${specs[$i]}"
    rm -rf "${src:?}/$source_dir"
    if (cd "$src" && apt-get source -q "${specs[$i]}") && [ -d "$src/$source_dir" ]; then
      touch "$src/$source_dir/.velinde-unpacked"
      return 0
    fi
  done
  die "apt-get source $pkg did not unpack into $src/${dirs[0]} nor $src/${dirs[1]}"
}

# step NAME FUNCTION: runs FUNCTION unless prefix/.done-NAME exists.
step() {
  local name=$1 fn=$2 t0=$SECONDS
  if [ -f "$prefix/.done-$name" ]; then
    log "$name: already in the prefix ($(cat "$prefix/.done-$name")), skipping"
    return 0
  fi
  log "$name: building"
  "$fn"
  local dt=$((SECONDS - t0))
  printf 'built %s in %dm%02ds\n' "$(date '+%F %T')" $((dt / 60)) $((dt % 60)) >"$prefix/.done-$name"
  log "$name: done in $((dt / 60))m$((dt % 60))s"
}

# cmake_build NAME SOURCE_DIR [CMAKE_ARGS...]: configure, build and install one
# CMake project into the prefix. The build folder is kept, so a rerun after a
# failure only rebuilds what is missing.
cmake_build() {
  local name=$1 srcdir=$2
  shift 2
  cmake -S "$srcdir" -B "$build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVELINDE_WIN_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_TESTING=OFF \
    "$@"
  ninja -C "$build/$name" -j"$jobs"
  ninja -C "$build/$name" install
}

# ---------------------------------------------------------------- libraries

# The mingw runtime DLLs every program built here needs beside its .exe.
build_mingw_runtime() {
  local dll path
  mkdir -p "$prefix/bin"
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libgomp-1.dll zlib1.dll; do
    path=$("$triple-g++" -print-file-name="$dll")
    [ -f "$path" ] || path=/usr/$triple/lib/$dll
    [ -f "$path" ] || path=/usr/$triple/bin/$dll
    [ -f "$path" ] || die "cannot find $dll"
    install -m 0644 "$path" "$prefix/bin/$dll"
  done
}

build_pugixml() {
  fetch_source pugixml pugixml-1.13
  cmake_build pugixml "$src/pugixml-1.13" \
    -DBUILD_SHARED_LIBS=ON \
    -DPUGIXML_BUILD_TESTS=OFF
}

build_libzip() {
  fetch_source libzip libzip-1.7.3
  # zlib only; AES encryption through Windows' own bcrypt.
  cmake_build libzip "$src/libzip-1.7.3" \
    -DBUILD_SHARED_LIBS=ON \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_curl() {
  fetch_source curl curl-7.88.1
  # TLS through Windows' Schannel and its certificate store, nothing else.
  cmake_build curl "$src/curl-7.88.1" \
    -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF \
    -DCURL_USE_SCHANNEL=ON \
    -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_BEARSSL=OFF \
    -DCURL_USE_WOLFSSL=OFF -DCURL_USE_NSS=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DENABLE_MANUAL=OFF
}

build_protobuf() {
  fetch_source protobuf protobuf-3.21.12
  # Only the runtime library, static; the .proto files are compiled with the
  # host's protoc (protobuf-compiler, the same 3.21.12). Configuring from
  # cmake/ still works in 3.21 (with a deprecation warning).
  cmake_build protobuf "$src/protobuf-3.21.12/cmake" \
    -Dprotobuf_BUILD_TESTS=OFF \
    -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
    -Dprotobuf_BUILD_LIBPROTOC=OFF \
    -Dprotobuf_BUILD_SHARED_LIBS=OFF \
    -Dprotobuf_BUILD_EXAMPLES=OFF \
    -Dprotobuf_WITH_ZLIB=OFF
}

build_opencv() {
  fetch_source opencv opencv-4.6.0+dfsg
  local off=() w
  # Debian's source has no 3rdparty/ folder, so nothing may be built from it
  # and nothing optional may be looked for.
  for w in IPP ITT OPENCL OPENCL_SVM OPENCLAMDFFT OPENCLAMDBLAS LAPACK EIGEN \
    JPEG PNG TIFF WEBP OPENJPEG JASPER OPENEXR SPNG AVIF GDAL GDCM \
    IMGCODEC_HDR IMGCODEC_SUNRASTER IMGCODEC_PXM IMGCODEC_PFM \
    FFMPEG GSTREAMER MSMF MSMF_DXVA DSHOW 1394 V4L ARAVIS XIMEA PVAPI UEYE \
    OPENNI OPENNI2 LIBREALSENSE OBSENSOR OAK \
    ADE QUIRC VA VA_INTEL GTK QT WIN32UI OPENGL VTK DIRECTX \
    CUDA CUFFT CUBLAS NVCUVID TBB HPX PTHREADS_PF HALIDE VULKAN OPENVX \
    INF_ENGINE NGRAPH WEBNN TIMVX TENGINE CAROTENE CLP; do
    off+=("-DWITH_$w=OFF")
  done
  for w in ZLIB PNG JPEG TIFF WEBP OPENJPEG JASPER OPENEXR ITT IPP_IW PROTOBUF; do
    off+=("-DBUILD_$w=OFF")
  done
  # GCC does not keep the stack 32-byte aligned on Windows x64, so spilled AVX
  # registers crash with aligned moves; the assembler turns those into
  # unaligned ones, which keeps OpenCV's AVX2/AVX-512 code paths usable.
  local vecfix=-Wa,-muse-unaligned-vector-move
  cmake_build opencv "$src/opencv-4.6.0+dfsg" \
    "${off[@]}" \
    -DCMAKE_C_FLAGS="$vecfix" -DCMAKE_CXX_FLAGS="$vecfix" \
    -DBUILD_LIST=core,imgproc,dnn \
    -DBUILD_SHARED_LIBS=ON -DBUILD_opencv_world=OFF \
    -DWITH_OPENMP=ON \
    -DWITH_PROTOBUF=ON -DPROTOBUF_UPDATE_FILES=ON \
    -DProtobuf_PROTOC_EXECUTABLE=/usr/bin/protoc \
    -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_opencv_apps=OFF -DBUILD_JAVA=OFF -DBUILD_opencv_js=OFF \
    -DBUILD_opencv_python2=OFF -DBUILD_opencv_python3=OFF \
    -DBUILD_DOCS=OFF -DBUILD_PACKAGE=OFF \
    -DINSTALL_C_EXAMPLES=OFF -DINSTALL_PYTHON_EXAMPLES=OFF -DINSTALL_TESTS=OFF \
    -DENABLE_PRECOMPILED_HEADERS=OFF \
    -DOPENCV_GENERATE_PKGCONFIG=OFF \
    -DOPENCV_ENABLE_NONFREE=OFF
}

# libssl-3-x64.dll and libcrypto-3-x64.dll, for libpq's TLS.
build_openssl() {
  fetch_release_source openssl
  local s=$src/$source_dir b=$build/openssl
  mkdir -p "$b"
  [ -f "$b/configdata.pm" ] || (cd "$b" && "$s/Configure" mingw64 \
    --cross-compile-prefix=$triple- shared no-tests \
    --prefix="$prefix" --libdir=lib)
  # OpenSSL compiles in where it looks for openssl.cnf, engines and providers
  # at run time. Left to itself a mingw build takes them below $prefix, Linux
  # paths that Windows reads as \root\... on the current drive, where any
  # user may create the folders and plant a config that loads a DLL. These are
  # the folders of OpenSSL's own Windows build, writable by administrators
  # only. They go to make rather than to Configure, which (Perl on Linux)
  # takes C:/... for a relative path and puts $prefix in front.
  local rundirs=(
    OPENSSLDIR="C:/Program Files/Common Files/SSL"
    ENGINESDIR="C:/Program Files/OpenSSL/lib/engines-3"
    MODULESDIR="C:/Program Files/OpenSSL/lib/ossl-modules"
  )
  # Only the libraries, headers and import libraries: the openssl.exe tool,
  # the engines, the legacy provider and the manuals are not needed.
  make -C "$b" -j"$jobs" "${rundirs[@]}" build_libs
  make -C "$b" "${rundirs[@]}" install_dev
  local f
  for f in bin/libcrypto-3-x64.dll bin/libssl-3-x64.dll lib/libcrypto.dll.a lib/libssl.dll.a include/openssl/ssl.h; do
    [ -f "$prefix/$f" ] || die "OpenSSL install is missing $f"
  done
}

build_sqlite() {
  fetch_release_source sqlite3
  local s=$src/$source_dir b=$build/sqlite
  mkdir -p "$b"
  # The configure script as shipped, without autoreconf: Debian's configure.ac
  # patches only take effect through autoreconf, and their load_extension()
  # check looks for dlopen(), which Windows does not have. Threadsafe (1) and
  # the amalgamation stay at their defaults. When cross-compiling, configure
  # learns that the target is Windows only from config_TARGET_EXEEXT; without
  # it the library would be built with the Unix VFS. zlib is left out: only
  # the shell uses it, and the shipped libtool, too old to recognise 64-bit
  # import libraries, would build no DLL with -lz on the link line.
  [ -f "$b/Makefile" ] || (cd "$b" && "$s/configure" --host=$triple \
    --prefix="$prefix" config_TARGET_EXEEXT=.exe ac_cv_search_deflate=no \
    --enable-shared --disable-static --disable-readline --disable-editline \
    --disable-tcl)
  # sqlite3.c is put together by the host's tclsh and helper programs built
  # with the host's gcc, parse.c by a host lemon. Those helpers have no .exe
  # (configure gives them the target's suffix, BEXE), and Debian's cross patch
  # picks the host lemon only with CROSS_BUILDING=yes, which debian/rules
  # normally sets.
  local hostbuild=(BEXE= CROSS_BUILDING=yes)
  make -C "$b" -j"$jobs" "${hostbuild[@]}" libsqlite3.la sqlite3.h sqlite3.pc
  # "make install" would build the sqlite3.exe shell too; these are the
  # library's pieces of it.
  make -C "$b" "${hostbuild[@]}" lib_install
  install -d "$prefix/include" "$prefix/lib/pkgconfig"
  install -m 0644 "$b/sqlite3.h" "$s/src/sqlite3ext.h" "$prefix/include/"
  install -m 0644 "$b/sqlite3.pc" "$prefix/lib/pkgconfig/"
  local f
  for f in bin/libsqlite3-0.dll lib/libsqlite3.dll.a include/sqlite3.h; do
    [ -f "$prefix/$f" ] || die "SQLite install is missing $f"
  done
}

# libpq.dll, PostgreSQL's client library, with TLS through the OpenSSL above.
# Only libpq and what it is made from (src/port, src/common, the generated
# headers); the server, psql and the other tools are not built.
build_libpq() {
  fetch_release_source postgresql-15
  local s=$src/$source_dir b=$build/libpq
  # libpq compiles in the folder it reads pg_service.conf from when a
  # connection names a service. Left to itself that is $prefix/etc/postgresql,
  # a Linux path that Windows reads as \root\... on the current drive, where
  # any user may create the folders and plant a service file that points the
  # panel at another server. This is a folder only administrators can write.
  # Unlike OpenSSL's Configure, autoconf takes C:/... for an absolute path,
  # so it can go to configure; Makefile.global then appends /postgresql (the
  # path names neither "pgsql" nor "postgres" in lower case), and libpq.dll
  # looks in C:/Program Files/PostgreSQL/etc/postgresql.
  # No zlib: libpq itself never compresses, only pg_dump and friends do.
  local configure_args=(
    --host=$triple --prefix="$prefix" --sysconfdir="C:/Program Files/PostgreSQL/etc"
    --with-openssl --without-readline --without-icu --without-zlib
    --with-includes="$prefix/include" --with-libraries="$prefix/lib"
  )
  # configure runs once per build folder; one configured otherwise (by an
  # older version of this script) is made afresh, or a rebuild would keep
  # the old paths.
  if [ -f "$b/config.status" ] && [ "$(cat "$b/.velinde-configure-args" 2>/dev/null)" != "${configure_args[*]}" ]; then
    log "libpq: configured with other arguments before; configuring afresh"
    rm -rf "${b:?}"
  fi
  mkdir -p "$b"
  if [ ! -f "$b/config.status" ]; then
    (cd "$b" && "$s/configure" "${configure_args[@]}")
    printf '%s\n' "${configure_args[*]}" >"$b/.velinde-configure-args"
  fi
  # libpq's Makefile makes src/port, src/common and the generated headers
  # first.
  make -C "$b/src/interfaces/libpq" -j"$jobs"
  # libpq.dll into bin/, the import library libpq.a into lib/, libpq-fe.h and
  # libpq-events.h into include/ (libpq-int.h into include/postgresql/internal).
  make -C "$b/src/interfaces/libpq" install
  # The headers libpq-fe.h includes and pg_config.h, which CMake's
  # FindPostgreSQL reads the version from: the client part of what
  # src/include's "make install" puts in include/, without the server headers.
  install -d "$prefix/include/libpq"
  install -m 0644 "$s/src/include/postgres_ext.h" "$s/src/include/pg_config_manual.h" \
    "$b/src/include/pg_config.h" "$b/src/include/pg_config_ext.h" "$b/src/include/pg_config_os.h" \
    "$prefix/include/"
  install -m 0644 "$s/src/include/libpq/libpq-fs.h" "$prefix/include/libpq/"
  local f
  for f in bin/libpq.dll lib/libpq.a include/libpq-fe.h include/pg_config_ext.h; do
    [ -f "$prefix/$f" ] || die "libpq install is missing $f"
  done
  # A path under the prefix compiled into the DLL would be looked up on the
  # user's machine.
  if grep -aqF "$prefix/" "$prefix/bin/libpq.dll"; then
    die "libpq.dll still names a folder under $prefix"
  fi
}

qt_src_dir=qtbase-opensource-src-5.15.8+dfsg
qt_plugins=(platforms/windows styles/windowsvista imageformats/ico)

build_qt() {
  fetch_source qtbase-opensource-src "$qt_src_dir"
  local s=$src/$qt_src_dir b=$build/qtbase
  mkdir -p "$b"
  if [ ! -f "$b/.velinde-configured" ]; then
    # Debian's repack drops src/3rdparty/wintab (tablet input, which the
    # windows platform plugin would include) and src/3rdparty/sqlite: no
    # tablet events, no SQL drivers. Qt's own zlib, libpng, PCRE2 and
    # HarfBuzz are still in the source and are built in.
    (cd "$b" && "$s/configure" \
      -xplatform win32-g++ \
      -device-option CROSS_COMPILE=$triple- \
      -prefix "$prefix" \
      -release -shared -opensource -confirm-license \
      -nomake examples -nomake tests \
      -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz \
      -no-freetype -no-fontconfig -no-dbus -no-icu -no-openssl -no-opengl \
      -no-sql-sqlite -no-sql-odbc -no-sql-mysql -no-sql-psql \
      -no-sql-ibase -no-sql-db2 -no-sql-oci -no-sql-tds -no-sql-sqlite2 \
      -no-feature-tabletevent)
    touch "$b/.velinde-configured"
  fi

  # Makefiles for everything below src/ (cheap), then only what Velinde uses:
  # QtCore, QtGui, QtWidgets, qtmain, the platform support libraries the
  # windows plugin links, and the host tools moc, rcc and uic. The Makefiles
  # are generated once: running qmake again over a half-built tree gains
  # nothing, and make picks up where an earlier run stopped.
  [ -f "$b/src/Makefile" ] || make -C "$b" sub-src-qmake_all
  make -C "$b/src" -j"$jobs" sub-moc sub-rcc sub-uic
  make -C "$b/src" -j"$jobs" sub-widgets sub-winmain sub-platformsupport
  local p
  for p in "${qt_plugins[@]}"; do
    [ -f "$b/src/plugins/Makefile" ] || make -C "$b/src" sub-plugins-qmake_all
    [ -f "$b/src/plugins/$p/Makefile" ] || make -C "$b/src/plugins" qmake_all
  done
  for p in "${qt_plugins[@]}"; do
    make -C "$b/src/plugins/$p" -j"$jobs"
  done

  # Install those pieces. Each module's install also puts its CMake package
  # (lib/cmake/Qt5<Module>) and its .pri files into the prefix; corelib's
  # brings the Qt5 umbrella package too.
  local d
  for d in corelib gui widgets winmain platformsupport tools/moc tools/rcc tools/uic; do
    make -C "$b/src/$d" install
  done
  for p in "${qt_plugins[@]}"; do
    make -C "$b/src/plugins/$p" install
  done
  # qmake itself, syncqt and the mkspecs, for tools that ask qmake -query.
  make -C "$b" sub-qmake-qmake-aux-pro-install_subtargets install_mkspecs install_syncqt

  local f
  for f in Qt5/Qt5Config.cmake Qt5Core/Qt5CoreConfig.cmake Qt5Gui/Qt5GuiConfig.cmake \
    Qt5Widgets/Qt5WidgetsConfig.cmake Qt5Gui/Qt5Gui_QWindowsIntegrationPlugin.cmake; do
    [ -f "$prefix/lib/cmake/$f" ] || die "Qt install is missing lib/cmake/$f"
  done
}

# ---------------------------------------------------------------- main

log "cache $cache, toolchain $toolchain, $jobs jobs"
setup
log "compilers: $(command -v "$triple-g++") -> $(readlink -f "$(command -v "$triple-g++")")"

step mingw-runtime build_mingw_runtime
step pugixml build_pugixml
step libzip build_libzip
step curl build_curl
step protobuf build_protobuf
step opencv build_opencv
step openssl build_openssl
step sqlite build_sqlite
step libpq build_libpq
step qtbase build_qt

log "all done; prefix $prefix"
ls -1 "$prefix/bin"
