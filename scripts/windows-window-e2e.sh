#!/bin/sh
# A whole session of the Windows window, dvkova.exe, under Wine on an X
# display (Xvfb) against the Linux STB simulator, worked from outside by
# dvkova-windrive.exe (keys typed, menu commands, the file dialog, a
# screenshot) and read through the status rows the window writes with
# --status-file.
# scripts/test-windows.sh calls it with Wine's prefix, server and DISPLAY set
# up; the simulator's pseudo-terminal becomes COM1 (it restarts the server).
#
#   windows-window-e2e.sh boot SIM EXE_DIR WORKDIR
#       the STB asks for its image, the file dialog is answered with it, and
#       the boot runs whole: the image the simulator received is intact, the
#       status rows say the boot is done, a screenshot is kept; then Setting >
#       Disconnect and Connect by keyboard (the menu item's text follows), the
#       simulator's last lines come in, and the capture file holds every
#       byte it sent; Setting > Com Port with COM2 typed in writes the
#       settings file (%APPDATA%\dvkova\LCom.cfg, 24 bytes, port row 1) and
#       the first row names COM2; the window closes in order (status 0; the
#       time it took is printed; more than 10 s counts as hung)
#   windows-window-e2e.sh reconnect SIM EXE_DIR WORKDIR
#       after the first boot the simulator hangs its line up and comes back
#       (--replug), COM1 being a link that follows it; the window waits, opens
#       COM1 again by itself and serves the second boot whole
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
MODE=$1
SIM=$2
EXE_DIR=$(cd "$3" && pwd)
DIR=$4
mkdir -p "$DIR"
cd "$DIR"
DIR=$(pwd)
DRIVE="$EXE_DIR/tools/windrive/dvkova-windrive.exe"
WINDOW="$EXE_DIR/winapp/dvkova.exe"
SESSION=windows-window-e2e
LOGS="sim.log status.txt window.err"
# shellcheck source=scripts/windows-session.sh
. "$HERE/windows-session.sh"

drive() {
    wine "$DRIVE" "$@" </dev/null 2>>drive.err
}

# Waits at most $1 tenths of a second until status row $2 (1..4) matches $3.
row_says() {
    tries=0
    until sed -n "${2}p" status.txt 2>/dev/null | grep -q -- "$3"; do
        tries=$((tries + 1))
        [ "$tries" -le "$1" ] || return 1
        sleep 0.1
    done
}

# Waits at most $1 tenths of a second until the Setting menu's connect item
# (the line after the rows) reads $2.
menu_says() {
    row_says "$1" 5 "^$2\$"
}

"$SIM" --make-image image.sdl --blocks 6 --short-fields >/dev/null
case "$MODE" in
boot) set -- --expect image.sdl --out received.sdl --linger 45 ;;
reconnect) set -- --expect image.sdl --count 2 --replug 1 --link "$DIR/com1" ;;
*) fail "unknown mode" ;;
esac

start_sim --console 'Wine window test STB\r\nBoot loader 1.0\r\n' "$@"

# The settings file's defaults: COM1, 115200 bit/s, 8N1, no flow control.
wine "$WINDOW" --status-file status.txt </dev/null >window.out 2>window.err &
APP_PID=$!
drive window 60 || fail "the window did not appear"
# The STB's start frame makes the engine ask for the image.
drive answer-open "Z:$(echo "$DIR/image.sdl" | tr / '\\')" 90 || fail "the file dialog did not open"

if [ "$MODE" = reconnect ]; then
    wait "$SIM_PID" || fail "the simulator failed"
    SIM_PID=""
    [ "$(grep -c '^stbsim: image intact' sim.log)" -eq 2 ] ||
        fail "the simulator did not get both images intact"
    row_says 100 3 '^Boot done' || fail "the status rows do not say the second boot is done"
    row_says 300 4 'waiting for the device' || fail "the window does not wait for COM1 again"
    drive close
    ends_within 100 || fail "the window did not close within 10 s while waiting"
    APP_PID=""
    echo "windows-window-e2e ($MODE): passed; two boots across a replug"
    exit 0
fi

row_says 900 3 '^Boot done' || fail "the status rows do not say the boot is done"
grep -q '^stbsim: image intact' sim.log || fail "the simulator did not see the image intact"
cmp image.sdl received.sdl || fail "the image the STB received differs"
drive shot window.bmp || fail "no screenshot"

# Setting > Disconnect, then Connect, typed on the keyboard while the
# simulator's line lingers.
menu_says 50 Disconnect || fail "the open port's item is not Disconnect"
drive keys-connect 10 || fail "the keys did not reach the window"
menu_says 100 Connect || fail "Disconnect did not close the port"
row_says 50 4 '^Disconnected' || fail "the message row does not say the port was closed"
drive keys-connect 10 || fail "the keys did not reach the window"
menu_says 100 Disconnect || fail "Connect did not open the port again"
row_says 50 4 '^Ready' || fail "the message row does not say Ready after Connect"

wait "$SIM_PID" || fail "the simulator failed"
SIM_PID=""
grep -q '^stbsim: done ok' sim.log || fail "the simulator's checks failed"
# The last lines reach the capture file once the window has read them.
tries=0
until cmp -s sent.bin dvkovadbg.bin; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { cmp sent.bin dvkovadbg.bin; fail "the capture file differs from what the STB sent"; }
    sleep 0.1
done

# Setting > Com Port: a port typed into the dialog's field is taken and saved.
CFG=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/dvkova/LCom.cfg' 2>/dev/null | head -n 1)
[ -z "$CFG" ] || rm -f "$CFG"
drive command comport
drive answer-comport COM2 60 || fail "the Com Port dialog did not open"
row_says 100 1 'COM2' || fail "the first row does not name COM2 after the Com Port dialog"
CFG=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Roaming/dvkova/LCom.cfg' | head -n 1)
[ -n "$CFG" ] || fail "no LCom.cfg in %APPDATA%\\dvkova"
[ "$(wc -c <"$CFG")" -eq 24 ] || fail "LCom.cfg is not 24 bytes"
[ "$(od -An -tx1 -N4 "$CFG" | tr -d ' ')" = 01000000 ] || fail "LCom.cfg does not hold port row 1 (COM2)"
rm -f "$CFG" # the next session starts on COM1 again

drive close
ends_within 100 || fail "the window did not close within 10 s"
wait "$APP_PID" || fail "the window ended with an error status"
APP_PID=""
[ -s dvkova-report.csv ] || fail "no report of the box served"
echo "windows-window-e2e ($MODE): passed; $(wc -c <dvkovadbg.bin) bytes captured byte-exact;" \
    "the window closed within $tries tenths of a second of the request (with Wine's end of the" \
    "process: without a window manager, Wine waits 2 s for a window to be withdrawn)"
