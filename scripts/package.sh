#!/bin/sh
# Builds the Debian package of DVKova: dvkova_<version>_amd64.deb in
# build-package/ (or $DVKOVA_PACKAGE_BUILD_DIR), with the window program, the
# command-line program, the simulator, their manual pages, the desktop entry
# and the icons.
#
#   scripts/package.sh [CMAKE-OPTION...]   extra options go to the configure step,
#                                          e.g. -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
#   scripts/package.sh --from DIR [CMAKE-OPTION...]
#                                          packages the programs an existing build
#                                          made (CI: the ones its tests ran), adding
#                                          only the manual pages; the package goes
#                                          into DIR
#
# Without --from the build is a Release build of its own, without tests or
# benchmarks, so it does not disturb build/. Either way the programs are
# stripped into the package. Prints the path of the package as its last line.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${DVKOVA_PACKAGE_BUILD_DIR:-build-package}"
FROM=0
if [ "${1:-}" = "--from" ]; then
    if [ ! -f "${2:-}/CMakeCache.txt" ]; then
        echo "package: --from needs a configured build directory, not '${2:-}'" >&2
        exit 2
    fi
    BUILD_DIR=$2
    FROM=1
    shift 2
fi

# The build's own packages (libcli11-dev among them) come with deps.sh's
# defaults; help2man makes the manual pages; dpkg-dev (dpkg-shlibdeps) and
# file find the libraries the package depends on.
scripts/deps.sh help2man dpkg-dev file

if [ "$FROM" -eq 1 ]; then
    cmake -S . -B "$BUILD_DIR" -DDVKOVA_BUILD_GUI=ON -DDVKOVA_BUILD_TOOLS=ON \
        -DDVKOVA_BUILD_MANPAGES=ON "$@" >/dev/null
else
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DDVKOVA_BUILD_TESTS=OFF -DDVKOVA_BUILD_BENCH=OFF -DDVKOVA_BUILD_FUZZ=OFF \
        -DDVKOVA_BUILD_GUI=ON -DDVKOVA_BUILD_TOOLS=ON -DDVKOVA_BUILD_MANPAGES=ON "$@" >/dev/null
fi
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
rm -f "$BUILD_DIR"/dvkova_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)

set -- "$BUILD_DIR"/dvkova_*_*.deb
if [ "$#" -ne 1 ] || [ ! -f "$1" ]; then
    echo "package: CPack made no dvkova_*.deb in $BUILD_DIR" >&2
    exit 1
fi
echo "$1"
