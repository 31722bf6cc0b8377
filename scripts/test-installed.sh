#!/bin/sh
# Tries the installed DVKova programs (those on PATH, as the package puts
# them): their versions, the window program's answer without a display, that
# Qt's platform plugins find every library they need, and the headless demo:
# the simulator on a pseudo-terminal, COM1 pointed at it through a com1 link
# in a temporary settings directory, dvkova-cli serving it a loader image the
# simulator made. scripts/test-package.sh runs it inside a bare Debian root.
set -eu

fail() {
    echo "test-installed: $*" >&2
    exit 1
}

WORK=$(mktemp -d /tmp/dvkova-installed-XXXXXX)
SIM_PID=""
CLI_PID=""
cleanup() {
    trap - EXIT INT TERM
    for pid in $CLI_PID $SIM_PID; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# 1. Versions: each program answers on the terminal.
dvkova-cli --version
dvkova-stbsim --version
dvkova --version
for page in dvkova dvkova-cli dvkova-stbsim; do
    [ -s "/usr/share/man/man1/$page.1.gz" ] || fail "no manual page for $page"
done

# 2. No display: one line that names dvkova-cli, and a failing status.
if env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM dvkova 2>"$WORK/nodisplay.txt"; then
    fail "dvkova without a display exited 0"
fi
grep -q dvkova-cli "$WORK/nodisplay.txt" || fail "dvkova without a display said: $(cat "$WORK/nodisplay.txt")"

# 3. The platform plugins the window loads at run time, with all their libraries.
PLATFORMS=$(dirname "$(find /usr/lib -path '*qt6/plugins/platforms/libqxcb.so' | head -n 1)")
[ "$PLATFORMS" != "." ] || fail "Qt's xcb platform plugin is not installed"
for plugin in libqxcb.so libqoffscreen.so; do
    [ -f "$PLATFORMS/$plugin" ] || fail "no $PLATFORMS/$plugin"
    if ldd "$PLATFORMS/$plugin" | grep 'not found'; then
        fail "$plugin lacks the libraries above"
    fi
done

# The window itself on the offscreen platform: still up after three seconds
# (timeout's 124) means Qt found its platform plugin and every library.
status=0
mkdir "$WORK/window"
(cd "$WORK/window" &&
    XDG_CONFIG_HOME="$WORK/window/config" QT_QPA_PLATFORM=offscreen exec timeout 3 dvkova) \
    >"$WORK/window.txt" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "the window program ended with status $status: $(cat "$WORK/window.txt")"

# 4. The headless demo from the installed files.
export XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$XDG_CONFIG_HOME/dvkova"
IMAGE="$WORK/demo.sdl"
dvkova-stbsim --make-image "$IMAGE" --blocks 6 --short-fields
dvkova-stbsim --pty --wait-open --link "$XDG_CONFIG_HOME/dvkova/com1" --expect "$IMAGE" \
    --timeout 120 --console 'DVKova installed STB\r\n' >"$WORK/sim.log" 2>&1 &
SIM_PID=$!
tries=0
until grep -q '^stbsim: pty ' "$WORK/sim.log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$SIM_PID" 2>/dev/null; then
        cat "$WORK/sim.log" >&2
        fail "the simulator did not start"
    fi
    sleep 0.1
done
(cd "$WORK" && exec dvkova-cli --port COM1 --file "$IMAGE") >"$WORK/cli.log" 2>&1 &
CLI_PID=$!
sim_status=0
wait "$SIM_PID" || sim_status=$?
SIM_PID=""
kill -TERM "$CLI_PID" 2>/dev/null || true
wait "$CLI_PID" 2>/dev/null || true
CLI_PID=""
echo "test-installed: what dvkova-cli printed:"
cat "$WORK/cli.log"
echo "test-installed: what the simulated STB saw:"
cat "$WORK/sim.log"
[ "$sim_status" -eq 0 ] || fail "the simulator exited $sim_status"
grep -q '^stbsim: image intact' "$WORK/sim.log" || fail "the STB did not get the image whole"
grep -q '^stbsim: done ok' "$WORK/sim.log" || fail "the simulated STB did not finish"
grep -q 'DVKova installed STB' "$WORK/cli.log" || fail "dvkova-cli did not show the STB's console text"
echo "test-installed: passed"
