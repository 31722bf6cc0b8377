#!/bin/sh
# Installs what is missing, builds, and runs every test. Fails when a test fails.
#
#   scripts/test.sh            every test, the long run included
#   scripts/test.sh --quick    every test but the long run (ctest label "long")
#
# Any further arguments go to ctest (for example -R CliOptions). At the end it
# lists the ten slowest tests of the run.
set -eu
cd "$(dirname "$0")/.."
QUICK=0
if [ "${1:-}" = "--quick" ]; then
    QUICK=1
    shift
fi
scripts/deps.sh
scripts/build.sh
BUILD_DIR="${DVKOVA_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
if [ "$QUICK" -eq 1 ]; then
    set -- -LE long "$@"
fi

# CTest's own output goes through as it comes; a copy is kept for the summary.
LOG="$BUILD_DIR/Testing/test-run.log"
mkdir -p "$BUILD_DIR/Testing"
STATUS_FILE="$BUILD_DIR/Testing/test-run.status"
{
    status=0
    ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 300 -j "$(nproc)" "$@" || status=$?
    echo "$status" >"$STATUS_FILE"
} 2>&1 | tee "$LOG"

# "  7/90 Test  #22: CliPort.Opens...  Passed    0.34 sec" -> "0.34 CliPort.Opens..."
echo
echo "The ten slowest tests:"
sed -n 's/^ *[0-9]*\/[0-9]* *Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$LOG" |
    sort -rn | head -n 10 | awk '{ printf "  %8.2f s  %s\n", $1, $2 }'
exit "$(cat "$STATUS_FILE")"
