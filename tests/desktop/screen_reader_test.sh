#!/usr/bin/env bash
# Mendrel as a screen reader meets it: on its own session bus with the accessibility bus, a
# client walks the window through AT-SPI, toggles "make a Backup" through its action and finds
# the choice kept over a restart, then applies a patch and creates one through actions alone,
# hearing on the status line what the patch's readme says of the file.
if [[ -z "${MENDREL_OWN_SESSION_BUS:-}" ]]; then
    MENDREL_OWN_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
# The bus started before lib.sh gave this test a home of its own: without this, the services it
# starts on demand (the settings service the accessibility bus asks) write into the user's.
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR
reader() { /usr/bin/python3 "$(dirname "$0")/screen_reader.py" "$@" || fail "the screen reader: $*"; }

start_display
start_window_manager
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1 && break
    sleep 0.1
done
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
caption="Mendrel 1.11 - What do you want to patch today?"

start_mendrel() {
    "$MENDREL" &
    pid=$!
    main=$(wait_for_window "$caption")
}
stop_mendrel() {
    close_window "$main"
    expect_clean_exit "$pid"
}

start_mendrel
reader tree
reader backup on
reader toggle "make a Backup"
stop_mendrel
start_mendrel
reader backup off

# A 1 KiB file, and a patch that writes "MENDREL" at 0x100.
files="$work/files"
mkdir -p "$files"
head -c 1024 /dev/zero >"$files/game.smc"
cp "$files/game.smc" "$files/original.smc"
printf 'PATCH\x00\x01\x00\x00\x07MENDRELEOF' >"$files/fix.ips"
# The release's readme names the file to patch: the reader hears that it matches.
crc=$(/usr/bin/python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' \
    "$files/game.smc")
printf 'Apply to game.smc\nCRC32: %s\n' "$crc" >"$files/readme.txt"
heard=$(reader apply "$files/game.smc" "$files/fix.ips")
[[ "$heard" == "Done applying fix.ips to game.smc. It matches the ROM that readme.txt names." ]] ||
    fail "after the apply the reader heard: $heard"
[[ "$(dd if="$files/game.smc" bs=1 skip=256 count=7 2>/dev/null)" == MENDREL ]] ||
    fail "the patch applied through the reader did not change the file"
[[ -e "$files/game.smc.bak" ]] && fail "a backup was made with make a Backup off"

reader create "$files/original.smc" "$files/game.smc" made
[[ -f "$files/made.ips" ]] || fail "creating through the reader made no made.ips"
cp "$files/original.smc" "$files/check.smc"
"$UIPS" a "$files/made.ips" "$files/check.smc" >/dev/null || fail "made.ips does not apply"
cmp -s "$files/check.smc" "$files/game.smc" || fail "made.ips does not make the target"
stop_mendrel
echo "PASS"
