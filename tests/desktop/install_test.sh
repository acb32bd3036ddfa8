#!/usr/bin/env bash
# cmake --install into a scratch prefix gives the program folder, the links, the icons, a valid
# menu entry, the metainfo, manual pages and completion, and the installed program started
# through its link finds its tool.
source "$(dirname "$0")/lib.sh"
: "${MENDREL_BUILD_DIR:?the build folder to install from}"
: "${CMAKE_COMMAND:?path of cmake}"

prefix="$work/prefix"
"$CMAKE_COMMAND" --install "$MENDREL_BUILD_DIR" --component mendrel --prefix "$prefix" \
    >"$work/install.log" 2>&1 || fail "installing failed: $(cat "$work/install.log")"

app=io.github.mendrel.Mendrel
for file in lib/mendrel/mendrel lib/mendrel/uips.exe; do
    [[ -f "$prefix/$file" && -x "$prefix/$file" ]] || fail "$file is missing or not executable"
done
for file in lib/mendrel/Mendrel.txt share/applications/$app.desktop share/metainfo/$app.metainfo.xml \
    share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$app.png \
    share/icons/hicolor/scalable/apps/$app.svg share/man/man1/{mendrel,uips}.1.gz \
    share/bash-completion/completions/uips share/doc/mendrel/{copyright,changelog.gz}; do
    [[ -f "$prefix/$file" ]] || fail "$file is missing"
done
[[ "$(readlink "$prefix/bin/mendrel")" == "../lib/mendrel/mendrel" ]] ||
    fail "bin/mendrel is not a relative link to the program folder"
[[ "$(readlink "$prefix/bin/uips")" == "../lib/mendrel/uips.exe" ]] ||
    fail "bin/uips is not a relative link to the tool"
[[ "$("$prefix/bin/uips" --help)" == "Usage: "* ]] || fail "uips --help does not begin with Usage:"
[[ "$(file -b --mime-type "$prefix/share/icons/hicolor/48x48/apps/$app.png")" == image/png ]] ||
    fail "the 48 px icon is no PNG image"

# The completion offers the commands first, then patches (in any letter case) for PATCH and any
# file after it, as far as each command takes files; a "--" after the command is no argument,
# nor is a --header option after a (whole, or split at its "=" as bash splits it).
mkdir -p "$work/files"
touch "$work/files/fix.ips" "$work/files/OLD.IPS" "$work/files/game.smc"
complete_uips() {
    (cd "$work/files" && bash -c 'shopt -s extglob; source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _uips 2>/dev/null
        printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' _ \
        "$prefix/share/bash-completion/completions/uips" uips "$@")
}
while IFS='|' read -r words expected; do
    read -ra words <<<"$words"
    got=$(complete_uips "${words[@]}" "")
    [[ "$got" == "$expected" ]] || fail "completing 'uips ${words[*]}' gave '$got', not '$expected'"
done <<'EOF'
|--help --version a c i
a|- OLD.IPS fix.ips
c|OLD.IPS fix.ips
i|- OLD.IPS fix.ips
a --|- OLD.IPS fix.ips
a fix.ips|OLD.IPS fix.ips game.smc
a -- fix.ips|OLD.IPS fix.ips game.smc
c fix.ips game.smc|OLD.IPS fix.ips game.smc
a fix.ips game.smc|- OLD.IPS fix.ips game.smc
a fix.ips game.smc out.smc|
i fix.ips|OLD.IPS fix.ips game.smc
i fix.ips game.smc|
a --header=skip|- OLD.IPS fix.ips
a --header = skip fix.ips|OLD.IPS fix.ips game.smc
a --header=add -- fix.ips game.smc|- OLD.IPS fix.ips game.smc
a --header=add fix.ips game.smc out.smc|
EOF

# Hardened as the Debian package is (see tests/package/debian_package_test.sh for the flags that
# are left out, and why).
hardening-check --quiet --nocfprotection "$prefix/lib/mendrel/uips.exe" >"$work/hardening" 2>&1 &&
    hardening-check --quiet --nocfprotection --nofortify "$prefix/lib/mendrel/mendrel" \
        >>"$work/hardening" 2>&1 || fail "not hardened: $(cat "$work/hardening")"

# No library search path: an empty entry in one would load libraries from the current folder.
for program in mendrel uips.exe; do
    [[ $(readelf -d "$prefix/lib/mendrel/$program" 2>/dev/null) =~ \((RPATH|RUNPATH)\) ]] &&
        fail "$program was installed with a library search path"
done

entry="$prefix/share/applications/$app.desktop"
desktop-file-validate "$entry" || fail "the menu entry is not valid"
grep -qx "Exec=$prefix/bin/mendrel %f" "$entry" || fail "the menu entry runs $(grep ^Exec= "$entry")"
grep -qx "MimeType=application/x-ips-patch;" "$entry" || fail "the menu entry takes no .ips files"

start_display
start_window_manager
"$prefix/bin/mendrel" &
pid=$!
id=$(wait_for_window "Mendrel 1.11 - What do you want to patch today?")
window_exists "uips.exe not found" && fail "the installed program did not find uips.exe"
# Docks group the window with its launcher by its class.
class=$(xprop -id "$id" WM_CLASS | sed 's/.*, "\(.*\)"$/\1/')
grep -qx "StartupWMClass=$class" "$entry" || fail "the menu entry names no StartupWMClass=$class"
close_window "$id"
expect_clean_exit "$pid" "the installed program, after its window was closed,"
echo "PASS"
