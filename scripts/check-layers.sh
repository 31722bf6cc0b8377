#!/bin/sh
# Checks that the libraries link only as the architecture picture
# (docs/architecture.md) allows: every arrow that CMake knows (cmake
# --graphviz) between the project's libraries and programs must be drawn in
# the picture.
#
#   scripts/check-layers.sh                 configures a throw-away build (no
#                                           tests, no benchmarks) and checks it
#   scripts/check-layers.sh --dot FILE      checks a graph made earlier
#   scripts/check-layers.sh --picture FILE  reads the picture from FILE, not
#                                           docs/architecture.md
#
# The picture is the mermaid block after "<!-- layers -->": nodes
# named after their targets, one "a --> b" per line. Arrows from a target the
# picture does not draw (tests, benchmarks, fuzzers, the thin programs around
# their libraries) are not checked; an arrow from a drawn target to any dvkova
# target or Qt library must be drawn. Prints each arrow that is not and exits
# 1; exits 0 when every arrow is allowed.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CMAKE=${CMAKE:-cmake}
DOT=
PICTURE=$ROOT/docs/architecture.md
while [ $# -gt 0 ]; do
    case $1 in
    --dot) DOT=$2; shift 2 ;;
    --picture) PICTURE=$2; shift 2 ;;
    *) echo "check-layers.sh: unknown argument $1 (see the script's head)" >&2; exit 2 ;;
    esac
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
if [ -z "$DOT" ]; then
    DOT=$WORK/graph/dvkova.dot
    mkdir -p "$WORK/graph"
    if ! "$CMAKE" -S "$ROOT" -B "$WORK/build" -G Ninja -DDVKOVA_BUILD_TESTS=OFF \
        -DDVKOVA_BUILD_BENCH=OFF --graphviz="$DOT" >"$WORK/configure.log" 2>&1; then
        cat "$WORK/configure.log" >&2
        echo "check-layers.sh: the configure failed" >&2
        exit 1
    fi
fi

# Mermaid names no node with "::" or "-": Qt6::Widgets is drawn as
# Qt6_Widgets, dvkova-cli as dvkova_cli.
normalise() { sed 's/::/_/g; s/-/_/g'; }

# The picture: its arrows ("from to" a line) and every node it draws.
sed -n '/<!-- layers -->/,/^```$/p' "$PICTURE" | sed '1,2d; $d' >"$WORK/picture"
sed -n 's/^[[:space:]]*\([A-Za-z0-9_]*\)[^-]*-->[[:space:]]*\([A-Za-z0-9_]*\).*$/\1 \2/p' \
    "$WORK/picture" >"$WORK/allowed"
if [ ! -s "$WORK/allowed" ]; then
    echo "check-layers.sh: no arrows found in the picture of $PICTURE" >&2
    exit 1
fi
{
    sed -n 's/^[[:space:]]*\([A-Za-z0-9_]*\).*$/\1/p' "$WORK/picture"
    cut -d' ' -f2 "$WORK/allowed"
} | sort -u >"$WORK/drawn"

# CMake's edges carry their names in a comment: "node1" -> "node2" ... // a -> b
sed -n 's|^.*-> *"node[0-9]*".*// *\([^ ]*\) *-> *\([^ ]*\) *$|\1 \2|p' "$DOT" | normalise |
    sort -u >"$WORK/edges"
if [ ! -s "$WORK/edges" ]; then
    echo "check-layers.sh: no arrows found in $DOT" >&2
    exit 1
fi

status=0
while read -r from to; do
    case $from in
    dvkova*) grep -qx "$from" "$WORK/drawn" || continue ;;
    *) continue ;; # what Qt links is Qt's own business
    esac
    case $to in
    dvkova_warnings | Threads_Threads) continue ;; # every target may have these
    Qt6_moc | Qt6_rcc | Qt6_uic) continue ;;      # Qt's code generators, not links
    *_resources_[0-9]*) continue ;;                # a target's own compiled-in resources
    dvkova* | Qt6_*) ;;
    *) continue ;;
    esac
    if ! grep -qx "$from $to" "$WORK/allowed"; then
        echo "check-layers.sh: $from -> $to is not in the architecture picture"
        status=1
    fi
done <"$WORK/edges"
[ $status -eq 0 ] && echo "check-layers.sh: every arrow is in the picture ($(wc -l <"$WORK/allowed") drawn)"
exit $status
