#!/bin/sh
# Remakes docs/screenshot.png: the window program during a simulated boot, on
# a virtual X display (Xvfb), so it looks as it does on a desktop.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh xvfb xauth
scripts/build.sh
BUILD_DIR="${DVKOVA_BUILD_DIR:-build}"
mkdir -p docs
xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$BUILD_DIR/tools/screenshot/dvkova-screenshot" \
    --sim "$BUILD_DIR/tools/stbsim/dvkova-stbsim" --out docs/screenshot.png
echo "screenshot: docs/screenshot.png"
