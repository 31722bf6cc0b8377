#!/bin/sh
# Builds DVKova with a sanitizer and runs tests under it. Fails (non-zero)
# when a test fails or any sanitizer report appears.
#
#   scripts/sanitize.sh asan   AddressSanitizer, LeakSanitizer and
#                              UndefinedBehaviorSanitizer; everything is built
#                              (window program included) and every test runs
#   scripts/sanitize.sh tsan   ThreadSanitizer; builds and runs the tests that
#                              run threads: end to end, command line, window
#                              (the long run too), serial port, link engine,
#                              terminal model
#
# Each kind has its own build directory (build-asan, build-tsan; or
# $DVKOVA_SAN_BUILD_DIR). A report stops the program that made it with status
# 86, which fails its test. Beyond that, every AddressSanitizer, LeakSanitizer
# and ThreadSanitizer report is written to a log in <build>/sanitizer-logs, and
# any log there fails the run; UndefinedBehaviorSanitizer, which next to
# AddressSanitizer writes only to standard error, is looked for in every
# test's output. So a report from a child process whose exit status no test
# looks at still counts. What is suppressed, and why, is in scripts/sanitizers/.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)

KIND="${1:-}"
JOBS="${DVKOVA_SAN_JOBS:-$(nproc)}"
case "$KIND" in
asan)
    SAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    RUNTIMES="libasan8 libubsan1"
    SHIM=""
    ;;
tsan)
    SAN_FLAGS="-fsanitize=thread"
    RUNTIMES="libtsan2"
    # See the file: it works around a signal that ThreadSanitizer can lose.
    SHIM="scripts/sanitizers/EarlySignalContext.cpp"
    # The folders whose tests run more than one thread (see tests/CMakeLists.txt).
    LABELS="^(e2e|cli|app|serial|link|terminal)$"
    TARGETS="test_e2e test_cli test_app test_app_long test_app_command_line test_serial test_link test_terminal"
    ;;
-h | --help)
    sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
*)
    echo "usage: scripts/sanitize.sh asan|tsan" >&2
    exit 2
    ;;
esac

# shellcheck disable=SC2086 # one package name per word
scripts/deps.sh $RUNTIMES

BUILD_DIR="${DVKOVA_SAN_BUILD_DIR:-build-$KIND}"
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
LOGS="$BUILD_DIR/sanitizer-logs"
SUPP="$ROOT/scripts/sanitizers"

# The runtime options hold for the build too: listing the tests runs the
# test programs. halt_on_error stops a program at its first report, and its
# exit status then fails the test; log_path keeps a copy of every report.
# The sanitizers add ".<pid>" to log_path.
rm -rf "$LOGS"
mkdir -p "$LOGS"
export ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$LOGS/asan"
export LSAN_OPTIONS="exitcode=86:suppressions=$SUPP/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=86:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:exitcode=86:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp:print_suppressions=0:log_path=$LOGS/tsan"

LINK_FLAGS="$SAN_FLAGS"
if [ -n "$SHIM" ]; then
    mkdir -p "$BUILD_DIR"
    SHIM_OBJ="$BUILD_DIR/$(basename "$SHIM" .cpp).o"
    if [ ! -f "$SHIM_OBJ" ] || [ -n "$(find "$SHIM" -newer "$SHIM_OBJ")" ]; then
        # shellcheck disable=SC2086 # the flags are words
        c++ $SAN_FLAGS -O1 -g1 -c "$SHIM" -o "$SHIM_OBJ"
    fi
    LINK_FLAGS="$LINK_FLAGS $SHIM_OBJ"
fi

# Configured every time, so that a changed flag here reaches an existing
# build directory. -O1 keeps the runs fast and the stacks readable; -g1 keeps
# the line tables a report's stack needs and not the rest of the debug
# information, which would only make the build slower; Debug keeps assertions
# on. GCC warns that sanitizers raise false -Wmaybe-uninitialized
# warnings (it reports one inside <regex> here); the ordinary build keeps it.
# The long run (ctest -L long) boots STBs through the window for a minute
# instead of three: long enough to be the same test, short enough for CI.
cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_CXX_FLAGS="$SAN_FLAGS -fno-omit-frame-pointer -Wno-maybe-uninitialized" \
    -DCMAKE_EXE_LINKER_FLAGS="$LINK_FLAGS" \
    -DCMAKE_SHARED_LINKER_FLAGS="$SAN_FLAGS" \
    -DDVKOVA_BUILD_BENCH=OFF \
    -DDVKOVA_LONG_RUN_SECONDS=60 >/dev/null

START=$(date +%s)
status=0
if [ "$KIND" = asan ]; then
    cmake --build "$BUILD_DIR" --parallel "$JOBS" || status=$?
else
    # shellcheck disable=SC2086
    cmake --build "$BUILD_DIR" --parallel "$JOBS" --target $TARGETS || status=$?
fi
BUILT=$(date +%s)
echo "sanitize: $KIND build took $((BUILT - START)) s"

JUNIT="$BUILD_DIR/sanitizer-tests.xml"
rm -f "$JUNIT"
if [ "$status" -eq 0 ]; then
    export QT_QPA_PLATFORM=offscreen
    set -- --test-dir "$BUILD_DIR" --output-on-failure --timeout 600 -j "$JOBS" \
        --output-junit "$JUNIT" --test-output-size-passed 4194304 --test-output-size-failed 4194304
    if [ "$KIND" = tsan ]; then
        set -- "$@" -L "$LABELS"
    fi
    ctest "$@" || status=$?
    echo "sanitize: $KIND tests took $(($(date +%s) - BUILT)) s"
fi

# A sanitizer writes a report's first line as soon as it opens its log; an
# empty log holds no report (its process ended in between, or opened it for
# nothing), so it is named but not counted.
reports=$(find "$LOGS" -type f -size +0 | sort)
for log in $reports; do
    echo "==== sanitizer report: $log"
    cat "$log"
done
for log in $(find "$LOGS" -type f -empty | sort); do
    echo "==== an empty sanitizer log, no report in it: $log"
done
count=$(echo "$reports" | grep -c . || true)
if [ -f "$JUNIT" ] && grep -q "runtime error: " "$JUNIT"; then
    echo "==== UndefinedBehaviorSanitizer reports in the tests' output ($JUNIT):"
    grep -B2 -A12 "runtime error: " "$JUNIT"
    count=$((count + $(grep -c "runtime error: " "$JUNIT")))
fi
if [ "$count" -gt 0 ]; then
    echo "sanitize: $KIND: $count sanitizer report(s)" >&2
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "sanitize: $KIND: build or tests failed (status $status)" >&2
    exit "$status"
fi
echo "sanitize: $KIND: clean"
