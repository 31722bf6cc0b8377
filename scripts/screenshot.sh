#!/bin/sh
# Remakes the window's pictures in docs/: during and after a simulated boot,
# in serial-number mode and in erase mode, on a virtual X display (Xvfb), so
# they look as they do on a desktop.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh xvfb xauth
scripts/build.sh
BUILD_DIR="${DVKOVA_BUILD_DIR:-build}"
mkdir -p docs
shoot() {
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$BUILD_DIR/tools/screenshot/dvkova-screenshot" \
        --sim "$BUILD_DIR/tools/stbsim/dvkova-stbsim" --out "$1" --at "$2"
    echo "screenshot: $1"
}
shoot docs/screenshot.png during
shoot docs/window-boot-during.png during
shoot docs/window-boot-after.png after
shoot docs/window-serial.png serial
shoot docs/window-erase.png erase
