# shellcheck shell=sh
# Sourced by scripts/windows-e2e.sh and scripts/windows-window-e2e.sh: what a
# session of a Windows program under Wine against the Linux STB simulator
# takes on both sides. The caller sets HERE (the scripts' folder), SESSION
# (its name in messages), MODE, LOGS (the files whose last lines a failure
# shows), SIM and DIR (the session's folder, the current one), and keeps the
# Windows program's process id in APP_PID; the simulator's is SIM_PID. Both
# are stopped on exit.
#
#   fail WORDS...         says why on standard error with the logs' last
#                         lines, and exits 1
#   start_sim ARGS...     starts the simulator on a pseudo-terminal with ARGS
#                         (logging to sim.log), waits until it names its line,
#                         and makes that line COM1 (in reconnect mode the link
#                         $DIR/com1 that follows it)
#   wait_for_line FILE PATTERN PID TENTHS
#                         true once FILE holds a line matching PATTERN; false
#                         when PID ends first or TENTHS tenths of a second pass
#   ends_within TENTHS    true once the Windows program has ended, at most
#                         TENTHS tenths of a second from now; $tries says how
#                         many it took
# shellcheck source=scripts/wine-ports.sh
. "$HERE/wine-ports.sh"

fail() {
    echo "$SESSION ($MODE): $*" >&2
    for log in $LOGS; do
        [ -f "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }
    done
    exit 1
}

SIM_PID=""
APP_PID=""
stop_all() {
    for pid in $APP_PID $SIM_PID; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in $APP_PID $SIM_PID; do
        wait "$pid" 2>/dev/null || true
    done
}
trap stop_all EXIT

wait_for_line() {
    tries=0
    until grep -q "$2" "$1" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le "$4" ] && kill -0 "$3" 2>/dev/null || return 1
        sleep 0.1
    done
}

# The STB waits until the port is open (and set up).
start_sim() {
    "$SIM" --pty --wait-open --sent sent.bin --timeout 120 "$@" >sim.log 2>&1 &
    SIM_PID=$!
    wait_for_line sim.log '^stbsim: pty ' "$SIM_PID" 100 || fail "the simulator did not start"
    PTY=$(sed -n 's/^stbsim: pty //p' sim.log)
    # With --replug, COM1 is the link that follows the simulator's line.
    [ "$MODE" = reconnect ] && PTY="$DIR/com1"
    WINE_LOG="$DIR/wine.log" wine_map_ports COM1="$PTY" || fail "COM1 is not the simulator's line"
}

ends_within() {
    tries=0
    while kill -0 "$APP_PID" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -le "$1" ] || return 1
        sleep 0.1
    done
}
