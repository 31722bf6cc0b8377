#!/bin/sh
# Installs the Debian packages DVKova needs to build, test and run, each only
# when it is missing. Uses sudo when not run as root.
set -eu

PACKAGES="g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
qt6-base-dev libgl-dev fonts-dejavu-core libpq-dev postgresql libcli11-dev"
# Optional extras, e.g. xvfb for the screenshot script: scripts/deps.sh xvfb;
# bench/run.sh asks for picocom and tmux (its comparison with a plain serial terminal).
# Only the named ones: scripts/deps.sh --only cmake wine
if [ "${1:-}" = "--only" ]; then
    shift
    PACKAGES="$*"
else
    PACKAGES="$PACKAGES $*"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "deps: installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
