#!/usr/bin/env bash
# The Debian package: built by CPack, free of lintian errors, every file in its place. Unpacked
# into a scratch root (never installed on this machine) and put on PATH and XDG_DATA_DIRS, it
# makes Mendrel the program for .ips files through its installed menu entry alone; once the root
# is gone, as after removing the package, no entry of Mendrel's is left in the user's folders.
source "$(dirname "$0")/lib.sh"
: "${MENDREL_BUILD_DIR:?the build folder to package}"
: "${CPACK_COMMAND:?path of cpack}"

app=io.github.mendrel.Mendrel
"$CPACK_COMMAND" -G DEB --config "$MENDREL_BUILD_DIR/CPackConfig.cmake" -B "$work/package" \
    >"$work/cpack.log" 2>&1 || fail "cpack failed: $(cat "$work/cpack.log")"
debs=("$work/package"/mendrel_*_amd64.deb)
deb=${debs[0]}
[[ -f "$deb" ]] || fail "no mendrel_<version>_amd64.deb was made"

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
grep -v 'root privileges' "$work/lintian.log" || true

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/files"
for file in /usr/bin/mendrel /usr/bin/uips \
    /usr/lib/mendrel/mendrel /usr/lib/mendrel/uips.exe /usr/lib/mendrel/Mendrel.txt \
    /usr/share/applications/$app.desktop /usr/share/metainfo/$app.metainfo.xml \
    /usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$app.png \
    /usr/share/icons/hicolor/scalable/apps/$app.svg /usr/share/man/man1/{mendrel,uips}.1.gz \
    /usr/share/bash-completion/completions/uips \
    /usr/share/doc/mendrel/copyright /usr/share/doc/mendrel/changelog.gz; do
    grep -qx -- "$file" "$work/files" || fail "the package lacks $file"
done
for field in Depends Recommends Description; do
    [[ -n "$(dpkg-deb -f "$deb" "$field")" ]] || fail "the package has no $field"
done

# "Installing": the package's files under a scratch root, found the way the system's are.
root="$work/root"
dpkg-deb -x "$deb" "$root"
# What desktop-file-utils' trigger does when a package adds a menu entry.
update-desktop-database "$root/usr/share/applications"
export PATH="$root/usr/bin:$PATH" XDG_DATA_DIRS="$root/usr/share:/usr/share"
# Read whole, not piped into grep -q: grep leaving early would fail gio with SIGPIPE.
listed=$(gio mime application/x-ips-patch 2>&1)
[[ $listed == *"$app.desktop"* ]] || fail "GIO does not list Mendrel for IPS patches: $listed"

start_display
caption="Mendrel 1.11 - What do you want to patch today?"
patch="$work/my roms/fix it.ips"
mkdir -p "$(dirname "$patch")"
printf 'PATCHEOF' >"$patch"

# The first start switches the association on, through the installed entry only.
mendrel &
pid=$!
main=$(wait_for_window "$caption")
close_window "$main"
expect_clean_exit "$pid"
[[ "$(xdg-mime query default application/x-ips-patch)" == "$app.desktop" ]] ||
    fail "Mendrel is not the default for IPS patches"
[[ -z "$(ls -A "$XDG_DATA_HOME/applications" 2>/dev/null)" ]] ||
    fail "the installed program wrote entries of its own: $(ls -A "$XDG_DATA_HOME/applications")"

gio open "$patch" &
dialog=$(wait_for_window "Select file to patch")
main=$(wait_for_window "$caption")
[[ "$(readlink "/proc/$(xdotool getwindowpid "$main")/exe")" == "$root/usr/lib/mendrel/mendrel" ]] ||
    fail "the patch was opened by another program"
xdotool windowfocus --sync "$dialog" key Escape
wait_until_gone "$dialog"
close_window "$main"
for _ in $(seq 100); do window_exists "$caption" || break; sleep 0.1; done
window_exists "$caption" && fail "Mendrel started through GIO did not close"

# "Removing the package": nothing in the user's folders may hide a reinstalled entry or name the
# removed program.
rm -rf "$root"
leftovers=$(grep -rlF -e "$root" -e "$app" "$XDG_DATA_HOME" 2>/dev/null || true)
[[ -z "$leftovers" ]] || fail "left behind: $leftovers"
echo "PASS"
