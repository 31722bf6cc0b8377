#!/bin/sh
# One whole session of the Windows dvkova-cli under Wine against the Linux STB
# simulator: the simulator's pseudo-terminal becomes COM1 (Wine's registry),
# dvkova-cli.exe serves it at 115200 bit/s, and what each side received is
# compared byte for byte. scripts/test-windows.sh calls it with Wine's
# prefix and server set up; it restarts the server to take up the new COM1.
#
#   windows-e2e.sh download SIM CLI_EXE WORKDIR
#       a whole boot: the image the simulator received is the image served,
#       and the capture file is every byte the simulator sent
#   windows-e2e.sh serial SIM CLI_EXE WORKDIR
#       a serial-number session: the simulator got the list's first record
#       with a good CRC, the ledger beside the list holds it for COM1, and the
#       capture file is every byte the simulator sent
#   windows-e2e.sh reconnect SIM CLI_EXE WORKDIR
#       dvkova-cli.exe --reconnect: after the first boot the simulator hangs
#       its line up and comes back on a new pseudo-terminal (--replug), COM1
#       being a link that follows it; dvkova-cli waits, opens COM1 again by
#       itself and serves the second boot whole, with one capture file of
#       both; when the simulator has ended it waits again, until Ctrl-C
#   windows-e2e.sh stop SIM CLI_EXE WORKDIR
#       Ctrl-C (SIGINT, which Wine hands to the console handler) on a quiet
#       line stops dvkova-cli in order: status 0, not Windows' Ctrl-C status
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
MODE=$1
SIM=$2
CLI=$3
DIR=$4
mkdir -p "$DIR"
cd "$DIR"
DIR=$(pwd)
SESSION=windows-e2e
LOGS="sim.log cli.out cli.err"
# shellcheck source=scripts/windows-session.sh
. "$HERE/windows-session.sh"

case "$MODE" in
download)
    "$SIM" --make-image image.sdl --blocks 6 --short-fields >/dev/null
    set -- --expect image.sdl --out received.sdl
    FILE=image.sdl
    ;;
serial)
    "$SIM" --make-list list.ser --records 3 >/dev/null
    set -- --mode serial --expect list.ser
    FILE=list.ser
    ;;
reconnect)
    "$SIM" --make-image image.sdl --blocks 6 --short-fields >/dev/null
    set -- --expect image.sdl --count 2 --replug 1 --link "$DIR/com1"
    FILE=image.sdl
    ;;
stop)
    set -- --mode silent --seconds 60
    FILE=none.sdl
    ;;
*)
    fail "unknown mode"
    ;;
esac

# The STB boots once when the port is open.
start_sim --console 'Wine test STB\r\nBoot loader 1.0\r\n' "$@"

# Standard input is no terminal: a file that cannot be used ends the run.
CLI_MODE=$MODE
RECONNECT=""
case "$MODE" in
stop) CLI_MODE=download ;;
reconnect) CLI_MODE=download RECONNECT=--reconnect ;;
esac
wine "$CLI" --port COM1 --speed 115200 --mode "$CLI_MODE" --file "$FILE" --capture capture.bin \
    --ledger issued.ledger $RECONNECT </dev/null >cli.out 2>cli.err &
APP_PID=$!

if [ "$MODE" = stop ]; then
    wait_for_line cli.err 'open at' "$APP_PID" 300 || fail "dvkova-cli did not open COM1"
    kill -INT "$APP_PID"
    ends_within 100 || fail "dvkova-cli did not stop within 10 s of Ctrl-C"
    status=0
    wait "$APP_PID" || status=$?
    APP_PID=""
    [ "$status" -eq 0 ] || fail "dvkova-cli ended with status $status after Ctrl-C, not 0"
    [ -f capture.bin ] && [ ! -s capture.bin ] || fail "the quiet line's capture file should be empty"
    echo "windows-e2e ($MODE): passed; Ctrl-C stopped dvkova-cli in order"
    exit 0
fi

# The simulator ends when its script is done (or failed, or timed out); its
# line closes with it, and dvkova-cli then ends on the lost port.
wait "$SIM_PID" || fail "the simulator failed"
SIM_PID=""

if [ "$MODE" = reconnect ]; then
    # Lost twice (the replug, the simulator's end), back once, and waiting again.
    tries=0
    until [ "$(grep -c 'COM1: waiting for the device to come back' cli.err)" -eq 2 ]; do
        tries=$((tries + 1))
        [ "$tries" -le 300 ] && kill -0 "$APP_PID" 2>/dev/null ||
            fail "dvkova-cli did not wait for COM1 after the simulator ended"
        sleep 0.1
    done
    grep -q '^dvkova-cli: COM1: the device is back; the port is open again' cli.err ||
        fail "dvkova-cli did not say that COM1 was back"
    [ "$(grep -c '^stbsim: image intact' sim.log)" -eq 2 ] ||
        fail "the simulator did not get both images intact"
    kill -INT "$APP_PID"
    status=0
    ends_within 100 || fail "dvkova-cli did not stop within 10 s of Ctrl-C while waiting"
    wait "$APP_PID" || status=$?
    APP_PID=""
    [ "$status" -eq 0 ] || fail "dvkova-cli ended with status $status after Ctrl-C, not 0"
    grep -q '^stbsim: done ok' sim.log || fail "the simulator's checks failed"
    cmp sent.bin capture.bin || fail "the capture file differs from what the STB sent"
    echo "windows-e2e ($MODE): passed; two boots across a replug, $(wc -c <capture.bin) bytes captured byte-exact"
    exit 0
fi
if ! ends_within 100; then
    echo "windows-e2e ($MODE): dvkova-cli did not notice the line closing; stopping it" >&2
    kill -INT "$APP_PID" 2>/dev/null || true
    ends_within 50 || kill -KILL "$APP_PID" 2>/dev/null || true
fi
wait "$APP_PID" 2>/dev/null || true
APP_PID=""

grep -q '^stbsim: done ok' sim.log || fail "the simulator's checks failed"
[ -f capture.bin ] || fail "no capture file"
cmp sent.bin capture.bin || fail "the capture file differs from what the STB sent"
case "$MODE" in
download)
    cmp image.sdl received.sdl || fail "the image the STB received differs"
    grep -q '^stbsim: image intact' sim.log || fail "the simulator did not see the image intact"
    ;;
serial)
    first=$(head -n 1 list.ser | tr -d '\r')
    grep -q "^stbsim: serial $first crc ok" sim.log || fail "the STB did not get $first"
    [ -f issued.ledger ] || fail "no ledger where --ledger named it"
    [ "$(wc -l <issued.ledger)" -eq 1 ] || fail "the ledger should hold one record"
    # The record, when it went out (local time and offset), the host, the port, the list.
    grep -Eq "^$first	[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{4}	[^	]+	COM1	list.ser	[0-9a-f]{12}\$" \
        issued.ledger || fail "the ledger line is not: record, local time, host, COM1, list, digest"
    ;;
esac
echo "windows-e2e ($MODE): passed; $(wc -c <capture.bin) bytes captured byte-exact"
