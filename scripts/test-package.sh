#!/bin/sh
# Builds the Debian package (scripts/package.sh) and tries it as a technician
# would get it: installed with apt-get on a bare Debian 12 root, then
# dvkova-cli --version and the headless demo (the simulator on a
# pseudo-terminal, dvkova-cli serving it a loader image) from the installed
# files alone.
#
#   scripts/test-package.sh [--no-build] [CMAKE-OPTION...]
#       --no-build   test the package already in build-package/
#       CMAKE-OPTION passed to scripts/package.sh
#   scripts/test-package.sh --from DIR [CMAKE-OPTION...]
#       package the programs an existing build made (scripts/package.sh
#       --from DIR), as CI does with the build its tests ran, and test that
#
# Needs root (debootstrap, chroot, mounts) and a Debian mirror (the first one
# in /etc/apt/sources.list*, or $DVKOVA_PKGTEST_MIRROR). The bare root is made
# once with debootstrap and kept, with the packages apt downloads, in
# /var/cache/dvkova-pkgtest (or $DVKOVA_PKGTEST_CACHE): delete it to start
# over. Every run unpacks a fresh copy and removes it at the end.
set -eu
cd "$(dirname "$0")/.."
ROOT_DIR=$(pwd)
BUILD_DIR="${DVKOVA_PACKAGE_BUILD_DIR:-build-package}"
CACHE="${DVKOVA_PKGTEST_CACHE:-/var/cache/dvkova-pkgtest}"
SUITE=bookworm

BUILD=1
if [ "${1:-}" = "--no-build" ]; then
    BUILD=0
    shift
elif [ "${1:-}" = "--from" ]; then
    # "--from DIR" stays for package.sh. The package goes into DIR, where
    # the root's half (below, through sudo -E) looks for it.
    BUILD_DIR="${2:-}"
    export DVKOVA_PACKAGE_BUILD_DIR="$BUILD_DIR"
fi
if [ "$(id -u)" -ne 0 ]; then
    # As scripts/deps.sh does: through sudo when it is there.
    if command -v sudo >/dev/null 2>&1; then
        if [ "$BUILD" -eq 1 ]; then
            scripts/package.sh "$@" # built as the user, tested as root
        fi
        exec sudo -E "$0" --no-build "$@"
    fi
    echo "test-package: needs root for debootstrap, chroot and mounts" >&2
    exit 2
fi

now() { date +%s; }
T0=$(now)

# 1. The package.
if [ "$BUILD" -eq 1 ]; then
    scripts/package.sh "$@"
fi
DEB=""
for f in "$BUILD_DIR"/dvkova_*_*.deb; do
    DEB="$f"
done
if [ ! -f "$DEB" ]; then
    echo "test-package: no package in $BUILD_DIR" >&2
    exit 1
fi
T_PACKAGE=$(($(now) - T0))
echo "test-package: $DEB"

# 2. What dpkg itself says about it: the fields and the files a user relies
#    on, the licence and changelog Debian asks for among them.
dpkg-deb --info "$DEB"
CONTENTS=$(dpkg-deb --contents "$DEB" | awk '{ print $6 }')
missing=""
for path in ./usr/bin/dvkova ./usr/bin/dvkova-cli ./usr/bin/dvkova-stbsim \
    ./usr/share/man/man1/dvkova.1.gz ./usr/share/man/man1/dvkova-cli.1.gz \
    ./usr/share/man/man1/dvkova-stbsim.1.gz ./usr/share/applications/dvkova.desktop \
    ./usr/share/icons/hicolor/32x32/apps/dvkova.png ./usr/share/icons/hicolor/16x16/apps/dvkova.png \
    ./usr/share/doc/dvkova/copyright ./usr/share/doc/dvkova/changelog.gz; do
    echo "$CONTENTS" | grep -qx "$path" || missing="$missing $path"
done
if [ -n "$missing" ]; then
    echo "test-package: the package lacks:$missing" >&2
    exit 1
fi
DEPENDS=$(dpkg-deb --field "$DEB" Depends)
for dep in libqt6gui6 libqt6widgets6 libc6 fonts-dejavu-core; do
    case ", $DEPENDS," in
    *", $dep "* | *", $dep,"*) ;;
    *)
        echo "test-package: Depends lacks $dep: $DEPENDS" >&2
        exit 1
        ;;
    esac
done

# What Debian's own checker says: no error and no warning. (Informational
# tags, and lintian's note about running as root, do not fail it.)
scripts/deps.sh --only lintian
lintian --fail-on error,warning "$DEB" || {
    echo "test-package: lintian finds fault with $DEB" >&2
    exit 1
}

# 3. A bare Debian root: made once, unpacked fresh for every run.
T1=$(now)
scripts/deps.sh debootstrap
mkdir -p "$CACHE/archives/partial"
if [ ! -f "$CACHE/base.tar" ]; then
    MIRROR="${DVKOVA_PKGTEST_MIRROR:-}"
    if [ -z "$MIRROR" ]; then
        MIRROR=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
            /etc/apt/sources.list.d/*.sources 2>/dev/null |
            grep -E '^[[:space:]]*(deb|URIs:)[[:space:]]' | grep -o -E 'https?://[^[:space:]]+' |
            grep -E '/debian/?$' | head -n 1 || true)
    fi
    MIRROR="${MIRROR:-http://deb.debian.org/debian}"
    echo "test-package: making a bare $SUITE root from $MIRROR (once; kept in $CACHE)"
    rm -rf "$CACHE/base.new"
    debootstrap --variant=minbase "$SUITE" "$CACHE/base.new" "$MIRROR" >"$CACHE/debootstrap.log" 2>&1 || {
        tail -n 20 "$CACHE/debootstrap.log" >&2
        echo "test-package: debootstrap failed (log: $CACHE/debootstrap.log)" >&2
        exit 1
    }
    tar -C "$CACHE/base.new" -cf "$CACHE/base.tar.new" .
    mv "$CACHE/base.tar.new" "$CACHE/base.tar"
    rm -rf "$CACHE/base.new"
fi

TARGET=$(mktemp -d /var/tmp/dvkova-pkgtest-XXXXXX)
MOUNTS=""
cleanup() {
    trap - EXIT INT TERM
    # Innermost first; a mount that will not go is detached, never deleted through.
    for m in $MOUNTS; do
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    done
    if grep -q " $TARGET/" /proc/mounts; then
        echo "test-package: left $TARGET in place: something is still mounted in it" >&2
    else
        rm -rf "$TARGET"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mount_in() { # mount_in TARGET-PATH MOUNT-ARGS...
    where="$1"
    shift
    mount "$@" "$where"
    MOUNTS="$where $MOUNTS"
}

tar -C "$TARGET" -xpf "$CACHE/base.tar"
cp /etc/resolv.conf "$TARGET/etc/resolv.conf" 2>/dev/null || true
mount_in "$TARGET/proc" -t proc proc
# The host's pseudo-terminals: the simulator's line is one of them.
mount_in "$TARGET/dev/pts" --bind /dev/pts
if [ ! -c "$TARGET/dev/ptmx" ]; then
    rm -f "$TARGET/dev/ptmx"
    touch "$TARGET/dev/ptmx"
    mount_in "$TARGET/dev/ptmx" --bind /dev/ptmx
fi
# apt's downloads outlive the root, so a second run fetches nothing twice.
mount_in "$TARGET/var/cache/apt/archives" --bind "$CACHE/archives"
T_ROOT=$(($(now) - T1))

# 4. apt-get install ./dvkova_*.deb, recommendations left out: Depends must do.
T2=$(now)
cp "$DEB" "$TARGET/tmp/"
NAME=$(basename "$DEB")
in_root() {
    chroot "$TARGET" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
in_root apt-get update -qq
in_root sh -c "cd /tmp && apt-get install -y -qq --no-install-recommends ./$NAME" >"$TARGET/tmp/apt.log" 2>&1 || {
    cat "$TARGET/tmp/apt.log" >&2
    echo "test-package: apt-get install failed" >&2
    exit 1
}
T_INSTALL=$(($(now) - T2))

# 5. The installed programs, run in the bare root.
T3=$(now)
cp "$ROOT_DIR/scripts/test-installed.sh" "$TARGET/tmp/"
in_root sh /tmp/test-installed.sh
T_RUN=$(($(now) - T3))

echo "test-package: passed in $(($(now) - T0)) s: package ${T_PACKAGE} s, bare root ${T_ROOT} s," \
    "apt-get install ${T_INSTALL} s, installed programs ${T_RUN} s"
