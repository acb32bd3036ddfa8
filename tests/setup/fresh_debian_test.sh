#!/usr/bin/env bash
# The README's first command on a fresh machine: a minimal Debian 12 root (mmdebstrap's minbase
# variant, nothing but the essential packages and apt) gets a clone of this repository's HEAD in
# /root, a folder no other user may enter, and runs ./run there with no display. ./run must
# install what it needs, build, start Mendrel on a virtual display and save a screenshot of
# its window. Prints what ./run installed (packages, download and disk sizes).
#   tests/setup/fresh_debian_test.sh [MIRROR]     (default: deb.debian.org)
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mirror=${1:-http://deb.debian.org}

if ! command -v mmdebstrap >/dev/null; then
    echo "SKIP: mmdebstrap is not installed (tools/install-deps test installs it)"
    exit 0
fi
mode=root
if [[ $(id -u) -ne 0 ]]; then
    if ! unshare --user --map-root-user true 2>/dev/null; then
        echo "SKIP: a minimal root needs root, or user namespaces for mmdebstrap's unshare mode"
        exit 0
    fi
    mode=unshare
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/run.log"

# Everything happens inside mmdebstrap's hooks, while it keeps /proc, /sys and /dev mounted in
# the root and unmounts them however a hook ends. The environment is a login's, without the
# caller's DISPLAY or build settings.
status=0
mmdebstrap --mode="$mode" --variant=minbase \
    --customize-hook='test "$(stat -c %a "$1/root")" = 700' \
    --customize-hook="git clone -q '$source_dir' \"\$1/root/mendrel\"" \
    --customize-hook="chroot \"\$1\" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/bash -c 'cd /root/mendrel && ./run' >'$log' 2>&1" \
    --customize-hook="cp \"\$1/root/mendrel/build-run/mendrel-screenshot.png\" '$work/'" \
    bookworm "$work/root" \
    "deb $mirror/debian bookworm main" \
    "deb $mirror/debian bookworm-updates main" \
    "deb $mirror/debian-security bookworm-security main" >"$work/mmdebstrap.log" 2>&1 ||
    status=$?

echo "./run on a minimal Debian 12 root installed:"
grep -E 'newly installed|^Need to get|^After this operation' "$log" | sed 's/^/    /' || true
if [[ $status -ne 0 ]]; then
    echo "FAIL: making the root or running ./run in it failed; the last lines:" >&2
    tail -n 30 "$log" "$work/mmdebstrap.log" >&2
    exit 1
fi

screenshot="$work/mendrel-screenshot.png"
description=$(file -b "$screenshot")
[[ $description == "PNG image data, 496 x 278,"* ]] || {
    echo "FAIL: the screenshot is not the window's 496 x 278 pixels: $description" >&2
    exit 1
}
# A window that drew its pictures and texts has many colours; a blank or black one has few.
colours=$(convert "$screenshot" -format %k info:)
((colours > 100)) || {
    echo "FAIL: the screenshot shows $colours colours, not the drawn window" >&2
    exit 1
}
echo "PASS: Mendrel's window was drawn on the fresh root ($colours colours)"
