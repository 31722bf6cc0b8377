# Sourced by scripts/test-windows.sh and scripts/windows-session.sh: names Linux
# devices as Wine's COM ports and waits until the programs Wine runs next
# see them, whatever the machine's load. WINEPREFIX must be set.
#
#   wine_map_ports COM1=/dev/pts/3 COM2=/path/to/link ...
#
# Wine reads its Ports key when its server starts, and the key reaches the
# prefix's registry file only when the server ends in order. So each step
# waits for what the next relies on, instead of for a while:
#   1. the keys are added (each reg add returns once the server holds it);
#   2. the server is asked to end (SIGTERM: it saves the registry, then
#      exits) and waited for until it is gone (its lock is free), however
#      long that takes; a server killed before it saved (wineserver -k does
#      so when its SIGINT has not ended it within seconds) loses the keys;
#   3. a persistent server is started, its first program starts Wine's
#      services, and the keys are read back from the registry;
#   4. the services' mount manager makes the ports' links in dosdevices:
#      each link is waited for until it leads to its device.
# Fails with a line on standard error naming the step that did not happen.
# Wine's own output goes to $WINE_LOG (default /dev/null): Wine's services
# keep the first program's output open, so it must not be a pipe.

wine_ports_fail() {
    echo "wine-ports: $*" >&2
    return 1
}

# Waits, at most about a minute, until the dosdevices link of port ($1,
# "COM1") leads to path ($2).
wine_ports_await_link() {
    link="$WINEPREFIX/dosdevices/$(echo "$1" | tr 'A-Z' 'a-z')"
    tries=0
    until [ "$(readlink "$link" 2>/dev/null)" = "$2" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 600 ] ||
            wine_ports_fail "$1 did not come to lead to $2 (it leads to '$(readlink "$link")')" ||
            return 1
        sleep 0.1
    done
}

wine_map_ports() {
    log="${WINE_LOG:-/dev/null}"
    for mapping in "$@"; do
        wine reg add 'HKLM\Software\Wine\Ports' /v "${mapping%%=*}" /d "${mapping#*=}" /f \
            </dev/null >>"$log" 2>&1 || wine_ports_fail "cannot add ${mapping%%=*} to the registry" ||
            return 1
    done
    # -k15 only sends the signal; -w waits until the server has ended.
    wineserver -k15 >/dev/null 2>&1 || true
    wineserver -w
    wineserver -p >/dev/null 2>&1
    # The services keep the first program's output open: not a pipe.
    wine cmd /c exit </dev/null >>"$log" 2>&1
    for mapping in "$@"; do
        kept=$(wine reg query 'HKLM\Software\Wine\Ports' /v "${mapping%%=*}" </dev/null 2>/dev/null |
            tr -d '\r' | awk -v name="${mapping%%=*}" '$1 == name { print $NF }')
        [ "$kept" = "${mapping#*=}" ] ||
            wine_ports_fail "${mapping%%=*} was not kept in the registry ('$kept')" || return 1
    done
    for mapping in "$@"; do
        wine_ports_await_link "${mapping%%=*}" "${mapping#*=}" || return 1
    done
}
