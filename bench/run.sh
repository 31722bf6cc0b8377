#!/bin/sh
# Builds with optimisation and measures the window program against the STB
# simulator; prints the table and adds it at the top of bench/RESULTS.md
# (the earlier runs stay below it).
#   bench/run.sh [--seconds S] [--repeats N] [--only NAME[,NAME...]]
# Names: idle, flood, latency, console, afterflood, serve, memory, and
# idle-poll, flood-poll, latency-poll, console-poll, afterflood-poll for the
# 1 ms polling design; console-cli, afterflood-cli, flood-cli for dvkova-cli
# and flood-picocom for picocom (a plain serial terminal) beside it in tmux.
# Defaults: 30 s per CPU figure, 5 runs of each, medians reported. Takes about
# 15 minutes; run it on a machine that is otherwise quiet.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh picocom tmux
BUILD_DIR="${DVKOVA_BENCH_BUILD_DIR:-build-bench}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
ninja -C "$BUILD_DIR" bench_process bench_window bench_polling_baseline dvkova dvkova-stbsim \
    dvkova-cli
exec "$BUILD_DIR/bench/bench_process" --bin "$BUILD_DIR" --repeats 5 --out bench/RESULTS.md "$@"
