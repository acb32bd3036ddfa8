#!/usr/bin/env bash
# cmake --install into a scratch prefix gives the program folder, the link, the icon and a
# valid menu entry, and the installed program started through its link finds its tool.
source "$(dirname "$0")/lib.sh"
: "${MENDREL_BUILD_DIR:?the build folder to install from}"
: "${CMAKE_COMMAND:?path of cmake}"

prefix="$work/prefix"
"$CMAKE_COMMAND" --install "$MENDREL_BUILD_DIR" --component mendrel --prefix "$prefix" \
    >"$work/install.log" 2>&1 || fail "installing failed: $(cat "$work/install.log")"

for file in lib/mendrel/mendrel lib/mendrel/uips.exe; do
    [[ -f "$prefix/$file" && -x "$prefix/$file" ]] || fail "$file is missing or not executable"
done
for file in lib/mendrel/Mendrel.txt share/icons/hicolor/scalable/apps/mendrel.svg \
    share/applications/mendrel.desktop; do
    [[ -f "$prefix/$file" ]] || fail "$file is missing"
done
[[ "$(readlink "$prefix/bin/mendrel")" == "../lib/mendrel/mendrel" ]] ||
    fail "bin/mendrel is not a relative link to the program folder"

# No library search path: an empty entry in one would load libraries from the current folder.
for program in mendrel uips.exe; do
    readelf -d "$prefix/lib/mendrel/$program" 2>/dev/null | grep -q 'R.*PATH' &&
        fail "$program was installed with a library search path"
done

entry="$prefix/share/applications/mendrel.desktop"
desktop-file-validate "$entry" || fail "the menu entry is not valid"
grep -qx "Exec=$prefix/bin/mendrel %f" "$entry" || fail "the menu entry runs $(grep ^Exec= "$entry")"
grep -qx "MimeType=application/x-ips-patch;" "$entry" || fail "the menu entry takes no .ips files"

start_display
start_window_manager
"$prefix/bin/mendrel" &
pid=$!
id=$(wait_for_window "Mendrel 1.11 - What do you want to patch today?")
window_exists "uips.exe not found" && fail "the installed program did not find uips.exe"
close_window "$id"
expect_clean_exit "$pid" "the installed program, after its window was closed,"
echo "PASS"
