#!/bin/sh
# Makes the Windows setup program, dvkova-setup-<version>.exe, with NSIS
# (cmake/windows/dvkova-setup.nsi): the window dvkova.exe and dvkova-cli.exe,
# the README, the user's guide and the licence, Start-menu entries and an
# uninstaller. Installs NSIS when it is missing.
#
#   scripts/package-windows.sh [BUILD_DIR]
#
# BUILD_DIR is a Windows build (default $DVKOVA_WINDOWS_BUILD_DIR, else
# build-windows); when it holds no dvkova-cli.exe yet, both programs are
# cross-built there first, without the tests. The setup program goes into
# BUILD_DIR; its path is the last line printed.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR="${1:-${DVKOVA_WINDOWS_BUILD_DIR:-build-windows}}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac

scripts/deps.sh --only nsis
CLI="$BUILD_DIR/tools/cli/dvkova-cli.exe"
if [ ! -f "$CLI" ]; then
    scripts/deps.sh --only cmake ninja-build libcli11-dev g++-mingw-w64-x86-64-posix
    cmake -G Ninja -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DDVKOVA_BUILD_TESTS=OFF >/dev/null
    cmake --build "$BUILD_DIR" --target dvkova-cli dvkova
fi

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
if [ -z "$VERSION" ]; then
    echo "package-windows: no project version in $BUILD_DIR/CMakeCache.txt" >&2
    exit 1
fi
OUT="$BUILD_DIR/dvkova-setup-$VERSION.exe"
set -- -DVERSION="$VERSION" -DOUTFILE="$OUT" -DCLI="$CLI" \
    -DREADME="$ROOT/README.md" -DGUIDE="$ROOT/docs/user-guide.md" -DLICENSE="$ROOT/LICENSE"
GUI="$BUILD_DIR/winapp/dvkova.exe"
if [ ! -f "$GUI" ]; then
    echo "package-windows: no window program $GUI" >&2
    exit 1
fi
set -- "$@" -DGUI="$GUI"
rm -f "$OUT"
makensis -V2 -NOCD "$@" "$ROOT/cmake/windows/dvkova-setup.nsi" >&2
if [ ! -f "$OUT" ]; then
    echo "package-windows: makensis made no $OUT" >&2
    exit 1
fi
echo "$OUT"
