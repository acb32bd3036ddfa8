#!/usr/bin/env bash
# The .ips association from a file manager's point of view: after a start Mendrel is the
# default for IPS patches, opening a patch the way a file manager does starts Mendrel with
# the patch chosen (its file dialog opens), and switching the option off removes only
# Mendrel's default.
source "$(dirname "$0")/lib.sh"
start_display
start_window_manager

caption="Mendrel 1.11 - What do you want to patch today?"
patch="$work/my roms/fix it.ips"
mkdir -p "$(dirname "$patch")"
printf 'PATCHEOF' >"$patch"
printf '[Default Applications]\ntext/plain=an-editor.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

# The first start registers the association silently.
"$MENDREL" &
pid=$!
main=$(wait_for_window "$caption")
close_window "$main"
expect_clean_exit "$pid"
default=$(xdg-mime query default application/x-ips-patch)
[[ "$default" == "io.github.mendrel.Mendrel.desktop" ]] || fail "the default for IPS patches is '$default'"

# Opened as a file manager opens it (through GIO): Mendrel starts with the patch and asks for the file.
gio open "$patch" &
dialog=$(wait_for_window "Select file to patch")
main=$(wait_for_window "$caption")
xdotool windowfocus --sync "$dialog" key Escape
wait_until_gone "$dialog"
close_window "$main"
for _ in $(seq 100); do window_exists "$caption" || break; sleep 0.1; done
window_exists "$caption" && fail "Mendrel started from the file manager did not close"

# Switching the option off asks first; Yes removes Mendrel's default and nothing else.
"$MENDREL" &
pid=$!
main=$(wait_for_window "$caption")
# fbnAssoc: 960,3720 / 330 x 330 twips, so its middle is at 75,259 pixels.
xdotool mousemove --window "$main" 75 259 click 1
question=$(wait_for_window "Mendrel - Please confirm")
# No is the default button; Yes is chosen on purpose.
xdotool windowfocus --sync "$question" key y
wait_until_gone "$question"
close_window "$main"
expect_clean_exit "$pid"
[[ -z "$(xdg-mime query default application/x-ips-patch)" ]] || fail "Mendrel is still the default"
grep -qx "text/plain=an-editor.desktop" "$XDG_CONFIG_HOME/mimeapps.list" ||
    fail "another program's default was lost"
echo "PASS"
