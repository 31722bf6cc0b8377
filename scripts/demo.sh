#!/bin/sh
# Shows DVKova serving a simulated STB, with no hardware.
#
#   scripts/demo.sh              installs what is missing, builds, and runs the demo:
#                                the window when a display is there, dvkova-cli otherwise
#   scripts/demo.sh --headless   always the command-line program; ends when the STB is done
#   scripts/demo.sh --no-setup   skips the package check and the build (uses $DVKOVA_BUILD_DIR)
#
# It builds only the programs it runs, in build-demo/ (or $DVKOVA_DEMO_BUILD_DIR),
# configured without tests and benchmarks, so the first boot shows within minutes
# of a fresh clone.
#
# Everything it makes lives in one temporary directory, removed at the end:
# a loader image of a few blocks, a short serial-number list, the capture
# file, and a settings directory whose com1 link points COM1 at the
# simulator's pseudo-terminal (your own settings stay untouched).
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)

HEADLESS=0
SETUP=1
for arg in "$@"; do
    case "$arg" in
    --headless) HEADLESS=1 ;;
    --no-setup) SETUP=0 ;;
    -h | --help)
        sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "demo: unknown option $arg" >&2
        exit 2
        ;;
    esac
done

if [ "$HEADLESS" -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display found; running the command-line program instead of the window"
    HEADLESS=1
fi

if [ "$SETUP" -eq 1 ]; then
    scripts/deps.sh
    BUILD_DIR="${DVKOVA_DEMO_BUILD_DIR:-build-demo}"
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DDVKOVA_BUILD_TESTS=OFF -DDVKOVA_BUILD_BENCH=OFF
    fi
    # The window only when it will be shown: headless needs two programs.
    TARGETS="dvkova-stbsim dvkova-cli"
    if [ "$HEADLESS" -eq 0 ]; then
        TARGETS="$TARGETS dvkova"
    fi
    # shellcheck disable=SC2086
    cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target $TARGETS
else
    BUILD_DIR="${DVKOVA_BUILD_DIR:-build}"
fi
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
SIM="$BUILD_DIR/tools/stbsim/dvkova-stbsim"
CLI="$BUILD_DIR/tools/cli/dvkova-cli"
GUI="$BUILD_DIR/app/dvkova"
if [ "$HEADLESS" -eq 0 ] && [ ! -x "$GUI" ]; then
    echo "demo: the window program was not built; running the command-line program"
    HEADLESS=1
fi

WORK=$(mktemp -d /tmp/dvkova-demo-XXXXXX)
SIM_PID=""
TOOL_PID=""
TAIL_PID=""
cleanup() {
    trap - EXIT INT TERM
    for pid in $TOOL_PID $SIM_PID $TAIL_PID; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in $TOOL_PID $SIM_PID $TAIL_PID; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'echo; echo "demo: stopped"; exit 0' INT TERM

export XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$XDG_CONFIG_HOME/dvkova"
IMAGE="$WORK/demo.sdl"
LIST="$WORK/demo.ser"
"$SIM" --make-image "$IMAGE" --blocks 6 --short-fields
"$SIM" --make-list "$LIST" --records 5

# The simulated STB: console text, start, time, every segment of the image.
"$SIM" --pty --wait-open --link "$XDG_CONFIG_HOME/dvkova/com1" --expect "$IMAGE" --timeout 900 \
    --console 'DVKova demo STB\r\nBoot loader 1.0, waiting for the PC\r\n' >"$WORK/sim.log" 2>&1 &
SIM_PID=$!
tries=0
until grep -q '^stbsim: pty ' "$WORK/sim.log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$SIM_PID" 2>/dev/null; then
        echo "demo: the simulator did not start:" >&2
        cat "$WORK/sim.log" >&2
        exit 1
    fi
    sleep 0.1
done
echo "demo: simulated STB on $(sed -n 's/^stbsim: pty //p' "$WORK/sim.log"), COM1 points at it"
echo "demo: loader image $IMAGE"
echo "demo: serial-number list $LIST"

if [ "$HEADLESS" -eq 1 ]; then
    (cd "$WORK" && exec "$CLI" --port COM1 --file "$IMAGE") &
    TOOL_PID=$!
    wait "$SIM_PID" || true
    SIM_PID=""
    echo
    echo "demo: the simulated STB has finished; its line closes with it"
    sleep 0.3 # the last trace lines
    kill -TERM "$TOOL_PID" 2>/dev/null || true
    wait "$TOOL_PID" 2>/dev/null || true
    TOOL_PID=""
    echo
    echo "demo: what the simulated STB saw:"
    cat "$WORK/sim.log"
    grep -q '^stbsim: done ok' "$WORK/sim.log"
else
    echo "demo: when the window asks for a loader image, choose $IMAGE"
    echo "demo: close the window (or press Ctrl+C here) to end"
    tail -n +1 -f "$WORK/sim.log" &
    TAIL_PID=$!
    (cd "$WORK" && exec "$GUI") &
    TOOL_PID=$!
    wait "$TOOL_PID" || true
    TOOL_PID=""
fi
