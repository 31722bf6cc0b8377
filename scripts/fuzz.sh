#!/bin/sh
# Builds the libFuzzer targets (fuzz/) with clang, ASan and UBSan in a build
# directory of their own, and runs each of them in turn, one process at a time.
#
#   scripts/fuzz.sh                  1000000 executions per target
#   scripts/fuzz.sh --runs N         N executions per target
#   scripts/fuzz.sh --smoke          a brief run per target (20000 executions
#                                    or 25 seconds, whichever ends first), for CI
#   scripts/fuzz.sh --target NAME    only that target (repeatable), e.g. serial_list
#   scripts/fuzz.sh --save-corpus    afterwards, adds the inputs that reached new
#                                    code to the committed corpus (fuzz/corpus/)
#   scripts/fuzz.sh --no-setup       skips the package check
#
# The committed corpus is only read. New inputs, logs and crash inputs go to a
# scratch directory ($DVKOVA_FUZZ_SCRATCH, default build-fuzz/scratch). Exits 1
# when a target finds a fault (a sanitizer report, a broken invariant, a hang),
# after printing the path of the input that shows it; 0 when every target ran
# clean. The build directory is $DVKOVA_FUZZ_BUILD_DIR, default build-fuzz.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)

TARGETS_ALL="download_frames serial_frames segment_table serial_list settings_file"
RUNS=1000000
MAX_TIME=0
SAVE=0
SETUP=1
TARGETS=""
while [ $# -gt 0 ]; do
    case "$1" in
    --runs)
        [ $# -ge 2 ] || { echo "fuzz: --runs needs a number" >&2; exit 2; }
        RUNS=$2
        shift
        ;;
    --smoke)
        RUNS=20000
        MAX_TIME=25
        ;;
    --target)
        [ $# -ge 2 ] || { echo "fuzz: --target needs a name" >&2; exit 2; }
        case " $TARGETS_ALL " in
        *" $2 "*) TARGETS="$TARGETS $2" ;;
        *)
            echo "fuzz: no target $2 (targets: $TARGETS_ALL)" >&2
            exit 2
            ;;
        esac
        shift
        ;;
    --save-corpus) SAVE=1 ;;
    --no-setup) SETUP=0 ;;
    -h | --help)
        sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "fuzz: unknown option $1" >&2
        exit 2
        ;;
    esac
    shift
done
case "$RUNS" in
'' | *[!0-9]*)
    echo "fuzz: --runs needs a number, not $RUNS" >&2
    exit 2
    ;;
esac
TARGETS=${TARGETS:-$TARGETS_ALL}

if [ "$SETUP" -eq 1 ]; then
    scripts/deps.sh clang libclang-rt-14-dev
fi

BUILD_DIR="${DVKOVA_FUZZ_BUILD_DIR:-build-fuzz}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
SCRATCH="${DVKOVA_FUZZ_SCRATCH:-$BUILD_DIR/scratch}"
case "$SCRATCH" in /*) ;; *) SCRATCH="$ROOT/$SCRATCH" ;; esac

# The core alone: no window program, tests, tools or benchmarks.
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DDVKOVA_BUILD_FUZZ=ON -DDVKOVA_BUILD_GUI=OFF -DDVKOVA_BUILD_TESTS=OFF \
        -DDVKOVA_BUILD_TOOLS=OFF -DDVKOVA_BUILD_BENCH=OFF
fi
cmake --build "$BUILD_DIR" --target dvkova_fuzz --parallel "$(nproc)"

# Crash inputs of this invocation get a directory of their own.
ARTIFACTS="$SCRATCH/artifacts/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$ARTIFACTS" "$SCRATCH/logs" "$SCRATCH/tmp"
export TMPDIR="$SCRATCH/tmp" # the harnesses' own files; left there only after a crash

failed=""
for target in $TARGETS; do
    binary="$BUILD_DIR/fuzz/fuzz_$target"
    corpus="$SCRATCH/corpus/$target"
    log="$SCRATCH/logs/$target.log"
    mkdir -p "$corpus"
    started=$(date +%s)
    # New inputs go to the first corpus directory; the committed one is only read.
    # An input that runs for 20 s is a hang, reported like a crash.
    status=0
    "$binary" -runs="$RUNS" -max_total_time="$MAX_TIME" -timeout=20 -print_final_stats=1 \
        -artifact_prefix="$ARTIFACTS/$target-" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 ||
        status=$?
    seconds=$(($(date +%s) - started))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$status" -eq 0 ]; then
        echo "fuzz: $target: ${runs:-?} executions in $seconds s, no fault"
        continue
    fi
    echo "fuzz: $target: FAULT after $seconds s (log: $log)" >&2
    grep -E "invariant broken|ERROR:|SUMMARY:" "$log" | head -n 5 >&2 || true
    for input in "$ARTIFACTS/$target-"*; do
        if [ -e "$input" ]; then
            echo "fuzz: $target: input that shows it: $input" >&2
        fi
    done
    echo "fuzz: replay it with: $binary <that input>" >&2
    failed="$failed $target"
done

if [ "$SAVE" -eq 1 ]; then
    for target in $TARGETS; do
        # Merging keeps only the inputs that reach code the committed ones do not.
        "$BUILD_DIR/fuzz/fuzz_$target" -merge=1 "fuzz/corpus/$target" "$SCRATCH/corpus/$target" \
            >>"$SCRATCH/logs/$target.log" 2>&1
        echo "fuzz: $target: committed corpus now $(find "fuzz/corpus/$target" -type f | wc -l) files"
    done
fi

rmdir "$ARTIFACTS" 2>/dev/null || true # nothing found: no empty directory left
if [ -n "$failed" ]; then
    echo "fuzz: faults found in:$failed" >&2
    exit 1
fi
