#!/bin/sh
# Cross-builds DVKova for 64-bit Windows with mingw-w64 (the core, the serial
# port, dvkova-cli, the window dvkova.exe and their tests), checks that its
# libraries link as the README's architecture picture allows, and runs the
# tests under Wine through CTest, then whole sessions of dvkova-cli.exe
# against the Linux STB simulator (scripts/windows-e2e.sh): a boot that loads
# an image, a serial-number session, two boots across a replugged line with
# --reconnect, and a stop by Ctrl-C; then the window on an Xvfb display
# (scripts/windows-window-e2e.sh): a whole boot with Disconnect and Connect
# and a screenshot (kept as window-boot.png in the build directory), and two
# boots across a replugged line. Last, it makes the setup program
# (scripts/package-windows.sh) and installs and uninstalls it silently in a
# fresh prefix (scripts/windows-setup-test.sh). Installs what is missing
# first. Fails when a test fails.
#
# The port's tests reach pseudo-terminals that Wine's registry names as COM
# ports (COM1 and COM2 joined like a null-modem cable, COM3 missing, COM4
# never read, COM5 vanishing); tests/serial/win32/PtyComRig.cpp drives them
# from Linux.
#
# Each run uses a fresh Wine prefix in a temporary directory, removed at the
# end, and one persistent wineserver, stopped on every way out.
#
#   DVKOVA_WINDOWS_BUILD_DIR  build directory (default build-windows)
#   DVKOVA_STBSIM             a Linux dvkova-stbsim to use (default: build one
#                             in the build directory's host/)
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR="${DVKOVA_WINDOWS_BUILD_DIR:-build-windows}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac

step() {
    echo "test-windows: $* ($(date +%T))"
}

step "packages"
scripts/deps.sh --only g++ cmake ninja-build googletest libcli11-dev \
    g++-mingw-w64-x86-64-posix wine wine64 xvfb python3

TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
GTEST_PREFIX="$BUILD_DIR/googletest"
mkdir -p "$BUILD_DIR"

# GoogleTest for the target, once per build directory.
if [ ! -f "$GTEST_PREFIX/lib/cmake/GTest/GTestConfig.cmake" ]; then
    step "GoogleTest for Windows"
    nice -n 10 cmake -G Ninja -S /usr/src/googletest -B "$BUILD_DIR/googletest-build" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$GTEST_PREFIX" >"$BUILD_DIR/googletest-build.log"
    nice -n 10 cmake --build "$BUILD_DIR/googletest-build" >>"$BUILD_DIR/googletest-build.log"
    cmake --install "$BUILD_DIR/googletest-build" >>"$BUILD_DIR/googletest-build.log"
fi

step "Linux side of the COM ports"
RIG="$BUILD_DIR/pty-com-rig"
nice -n 10 g++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$RIG" \
    "$ROOT/tests/serial/win32/PtyComRig.cpp" -lutil

# Wine: a fresh prefix, no dialogs for Mono or Gecko, no debug output.
WORK=$(mktemp -d "${TMPDIR:-/tmp}/dvkova-wine-XXXXXX")
export WINEPREFIX="$WORK/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
RIG_PID=""
XVFB_PID=""
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    if [ -n "$RIG_PID" ]; then
        kill "$RIG_PID" 2>/dev/null || true
        wait "$RIG_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The window's display, for every Wine program from the first on (Wine's
# desktop process takes it when the services start). Xvfb picks a free
# display number and writes it once it takes connections.
step "X display (Xvfb)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
tries=0
until [ -s "$WORK/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
        echo "test-windows: Xvfb did not start" >&2
        cat "$WORK/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done
export DISPLAY=":$(head -n 1 "$WORK/display")"

# Wine's background services keep the first wine process's stderr open: a
# pipe or a capture of it would never end, so it goes to a file.
step "Wine prefix"
wineboot --init >"$WORK/wineboot.log" 2>&1

mkdir -p "$WORK/ports"
"$RIG" "$WORK/ports" &
RIG_PID=$!
tries=0
while [ ! -f "$WORK/ports/ready" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$RIG_PID" 2>/dev/null; then
        echo "test-windows: the pseudo-terminals did not come up" >&2
        exit 1
    fi
    sleep 0.1
done
# A link made by hand in dosdevices is reset by Wine; the registry's is kept.
# The server then stays up, so that each test program starts in a fraction
# of a second, not in seconds.
step "COM ports"
. "$ROOT/scripts/wine-ports.sh"
WINE_LOG="$WORK/wineboot.log" wine_map_ports COM1="$WORK/ports/com1" COM2="$WORK/ports/com2" \
    COM3="$WORK/ports/missing" COM4="$WORK/ports/com4" COM5="$WORK/ports/com5" || exit 1

# The simulator is a Linux program: the one a Linux build made (CI passes
# it), or one built here.
SIM="${DVKOVA_STBSIM:-}"
if [ -z "$SIM" ]; then
    step "the STB simulator (Linux)"
    nice -n 10 cmake -G Ninja -S "$ROOT" -B "$BUILD_DIR/host" -DCMAKE_BUILD_TYPE=Release \
        -DDVKOVA_BUILD_GUI=OFF -DDVKOVA_BUILD_TESTS=OFF -DDVKOVA_BUILD_BENCH=OFF \
        >"$BUILD_DIR/host-configure.log"
    nice -n 10 cmake --build "$BUILD_DIR/host" --target dvkova-stbsim
    SIM="$BUILD_DIR/host/tools/stbsim/dvkova-stbsim"
fi
case "$SIM" in /*) ;; *) SIM="$ROOT/$SIM" ;; esac

step "build"
nice -n 10 cmake -G Ninja -S "$ROOT" -B "$BUILD_DIR" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
    -DGTest_DIR="$GTEST_PREFIX/lib/cmake/GTest" --graphviz="$BUILD_DIR/graph/dvkova.dot" \
    >"$BUILD_DIR/configure.log"
scripts/check-layers.sh --dot "$BUILD_DIR/graph/dvkova.dot"
nice -n 10 cmake --build "$BUILD_DIR"

step "tests under Wine"
export DVKOVA_WINE_COM_RIG=1
nice -n 10 ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 300

# The rig's ports are done with; COM1 leads to a simulator's line from now on.
kill "$RIG_PID" 2>/dev/null || true
wait "$RIG_PID" 2>/dev/null || true
RIG_PID=""
for mode in download serial reconnect stop; do
    step "end to end under Wine: $mode"
    scripts/windows-e2e.sh "$mode" "$SIM" "$BUILD_DIR/tools/cli/dvkova-cli.exe" "$WORK/e2e-$mode"
done

for mode in boot reconnect; do
    step "the window under Wine: $mode"
    scripts/windows-window-e2e.sh "$mode" "$SIM" "$BUILD_DIR" "$WORK/window-$mode"
done
python3 scripts/bmp2png.py "$WORK/window-boot/window.bmp" "$BUILD_DIR/window-boot.png"

step "the setup program"
SETUP=$(scripts/package-windows.sh "$BUILD_DIR" | tail -n 1)
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
scripts/windows-setup-test.sh "$SETUP" "$VERSION" "$WORK/setup"
step "passed"
