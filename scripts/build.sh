#!/bin/sh
# Configures and builds DVKova into build/ (or $DVKOVA_BUILD_DIR).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${DVKOVA_BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
