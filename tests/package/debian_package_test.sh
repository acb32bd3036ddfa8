#!/usr/bin/env bash
# The Debian package, built the way a distribution builds it: dpkg-buildpackage on a copy of the
# source tree with packaging/debian in place, from the declared Build-Depends. Built twice, in
# two different folders, the .deb files must be byte for byte the same. The package must pass
# lintian without an error or a warning, its programs must carry every hardening flag, and every
# file must be in its place. Unpacked into a scratch root (never installed on this machine) and
# put on PATH and XDG_DATA_DIRS, it makes Mendrel the program for .ips files through its
# installed menu entry alone; once the root is gone, as after removing the package, no entry of
# Mendrel's is left in the user's folders.
#   tests/package/debian_package_test.sh BUILD_DIR     (a build of the default preset, for its
#                                                      close_window helper)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "${1:?the build folder of the default preset}" && pwd)
export CLOSE_WINDOW="$build_dir/bin/close_window"
export MENDREL=/nonexistent # the package's own program is used below
source "$source_dir/tests/desktop/lib.sh"

app=io.github.mendrel.Mendrel
version=$(sed -n '1s/^mendrel (\([^)]*\)).*/\1/p' "$source_dir/packaging/debian/changelog")
project_version=$(sed -n 's/^project(Mendrel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[[ $version == "$project_version" ]] ||
    fail "debian/changelog says $version, the project $project_version"

# The tree as it stands, tracked and new files alike but nothing ignored, with debian/ where
# dpkg looks for it; taken once, so that both builds see the same sources however long they take.
snapshot="$work/snapshot/mendrel-$version"
mkdir -p "$snapshot"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 cp --parents --no-dereference -t "$snapshot")
cp -r "$snapshot/packaging/debian" "$snapshot/debian"

build_package() {
    local folder=$1
    mkdir -p "$folder"
    cp -a "$snapshot" "$folder/"
    (cd "$folder/mendrel-$version" && dpkg-checkbuilddeps && dpkg-buildpackage -us -uc) \
        >"$folder/build.log" 2>&1 || fail "dpkg-buildpackage in $folder failed: $(tail -n 40 "$folder/build.log")"
}

echo "Building the package twice, in two folders"
build_package "$work/first"
build_package "$work/second/elsewhere"
debs=(mendrel_"${version}"_amd64.deb mendrel-dbgsym_"${version}"_amd64.deb)
for deb in "${debs[@]}"; do
    [[ -f "$work/first/$deb" ]] || fail "no $deb was made"
    cmp -s "$work/first/$deb" "$work/second/elsewhere/$deb" ||
        fail "$deb differs between two builds: $(diff <(dpkg-deb -c "$work/first/$deb") \
            <(dpkg-deb -c "$work/second/elsewhere/$deb") | head -n 20)"
done
deb="$work/first/${debs[0]}"

status=0
# Lintian leaves some of its temporary files behind; here they go with the scratch folder.
TMPDIR="$work" lintian --fail-on error,warning "$work/first/mendrel_${version}_amd64.changes" \
    >"$work/lintian.out" 2>&1 || status=$?
# (Its remark on running as root is no finding.)
grep -v 'running with root privileges' "$work/lintian.out" >"$work/lintian.log" || true
[[ $status -eq 0 ]] || fail "lintian: $(cat "$work/lintian.log")"
echo "lintian: no errors or warnings$([[ -s "$work/lintian.log" ]] && printf '; it says:\n%s' "$(cat "$work/lintian.log")")"

root="$work/root"
dpkg-deb -x "$deb" "$root"
# Every flag for the tool, which reads patches from anywhere. Marked branch targets (control flow
# integrity) need a C++ runtime built with them, which the system's static one is not; the
# window's program calls no libc function whose size the compiler knows, so it has none to check.
hardening() {
    local checked
    checked=$(hardening-check "$@" 2>&1) || fail "hardening-check $*: $checked"
    echo "$checked"
}
hardening --nocfprotection "$root/usr/lib/mendrel/uips.exe"
hardening --nocfprotection --nofortify "$root/usr/lib/mendrel/mendrel"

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

# One start of the installed program, closed as soon as its window shows.
start_and_close() {
    mendrel &
    local pid=$!
    close_window "$(wait_for_window "$caption")"
    expect_clean_exit "$pid"
}

# The first start switches the association on, through the installed entry only.
start_and_close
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

# Switching the association off in the window: the installed entry's MimeType no longer makes
# Mendrel the opener (it is listed under [Removed Associations]), and a default the user had
# chosen before Mendrel's first start comes back.
switch_association_off() {
    mendrel &
    local pid=$! main box
    main=$(wait_for_window "$caption")
    xdotool mousemove --window "$main" 75 259 click 1
    box=$(wait_for_window "Mendrel - Please confirm")
    xdotool windowfocus --sync "$box" key alt+y
    wait_until_gone "$box"
    close_window "$main"
    expect_clean_exit "$pid" "Mendrel, after the association was switched off,"
}
switch_association_off
# (Not asked of xdg-mime here: outside a KDE session it falls back to the installed type index
# and never reads [Removed Associations].)
listed=$(gio mime application/x-ips-patch 2>&1)
[[ $listed != *"$app.desktop"* ]] || fail "switched off, GIO still lists Mendrel: $listed"
gio open "$patch" 2>/dev/null &
sleep 2
window_exists "Select file to patch" && fail "switched off, opening a patch still started Mendrel"

# A home whose user had chosen another program for patches before Mendrel first started.
rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$MENDREL_REGISTRY"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=true %%f\nMimeType=application/x-ips-patch;\n' \
    >"$XDG_DATA_HOME/applications/other.desktop"
printf '[Default Applications]\napplication/x-ips-patch=other.desktop;\n' >"$XDG_CONFIG_HOME/mimeapps.list"
start_and_close
[[ "$(xdg-mime query default application/x-ips-patch)" == "$app.desktop" ]] ||
    fail "registering did not make Mendrel the default over another program"
switch_association_off
[[ "$(xdg-mime query default application/x-ips-patch)" == other.desktop ]] ||
    fail "switched off, the user's own default did not come back: $(cat "$XDG_CONFIG_HOME/mimeapps.list")"
rm "$XDG_DATA_HOME/applications/other.desktop"

# "Removing the package": nothing in the user's folders may hide a reinstalled entry or name the
# removed program.
rm -rf "$root"
leftovers=$(grep -rlF -e "$root" -e "$app" "$XDG_DATA_HOME" 2>/dev/null || true)
[[ -z "$leftovers" ]] || fail "left behind: $leftovers"
echo "PASS"
