#!/bin/sh
# The Windows setup program as a technician's PC gets it, under Wine: a silent
# install (/S) into a fresh Wine prefix, the installed dvkova-cli.exe and
# dvkova.exe --version, their Start-menu entries and the entry in the list
# of installed programs; then a silent uninstall, after which nothing of it is left.
# scripts/test-windows.sh calls it.
#
#   windows-setup-test.sh SETUP_EXE VERSION WORKDIR
#
# The prefix is WORKDIR/prefix, with a server of its own, stopped at the end.
set -eu
SETUP=$1
VERSION=$2
DIR=$3
mkdir -p "$DIR"
export WINEPREFIX="$DIR/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
LOG="$DIR/wine.log"

fail() {
    echo "windows-setup-test: $*" >&2
    exit 1
}
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

# Wine's services keep the first program's output open: a file, not a pipe.
wineboot --init >"$LOG" 2>&1
APPS="$WINEPREFIX/drive_c/Program Files/DVKova"
MENU="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/DVKova"
KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\DVKova'

# Each program, and what it started (the uninstaller runs a copy of itself
# from the temporary folder), has ended when the server has.
wine_and_wait() {
    wine "$@" </dev/null >>"$LOG" 2>&1 || return 1
    wineserver -w
}
# A program's standard output, through a file: a pipe would stay open as
# long as the services that this program may have started.
wine_output() {
    wine "$@" </dev/null >"$DIR/out.txt" 2>>"$LOG" || true
    tr -d '\r' <"$DIR/out.txt"
}

wine_and_wait "$SETUP" /S || fail "the silent install failed"
for file in dvkova.exe dvkova-cli.exe README.txt user-guide.txt LICENSE.txt uninstall.exe; do
    [ -f "$APPS/$file" ] || fail "not installed: $file"
done
[ -f "$MENU/DVKova command line.lnk" ] || fail "no Start-menu entry for the command line"
[ -f "$MENU/DVKova.lnk" ] || fail "no Start-menu entry for the window"
entry=$(wine_output reg query "$KEY" /v UninstallString)
echo "$entry" | grep -q 'uninstall.exe' || fail "not in the list of installed programs: $entry"
wine_output reg query "$KEY" /v DisplayVersion | grep -q "REG_SZ *$VERSION\$" ||
    fail "the installed programs' list lacks version $VERSION"

version=$(wine_output "C:\\Program Files\\DVKova\\dvkova-cli.exe" --version)
echo "$version" | grep -q "$VERSION" || fail "the installed dvkova-cli.exe --version said: $version"
version=$(wine_output "C:\\Program Files\\DVKova\\dvkova.exe" --version)
echo "$version" | grep -q "^dvkova $VERSION\$" || fail "the installed dvkova.exe --version said: $version"

wine_and_wait "C:\\Program Files\\DVKova\\uninstall.exe" /S || fail "the silent uninstall failed"
[ ! -e "$APPS" ] || fail "left behind: $(find "$APPS" | tr '\n' ' ')"
[ ! -e "$MENU" ] || fail "left behind in the Start menu: $(find "$MENU" | tr '\n' ' ')"
if wine reg query "$KEY" </dev/null >>"$LOG" 2>&1; then
    fail "the list of installed programs still names DVKova"
fi
echo "windows-setup-test: passed; installed, ran dvkova-cli.exe and dvkova.exe $VERSION, uninstalled without a trace"
