#!/usr/bin/env bash
# The real program on a real X display: its window by caption and size, a start with a
# patch on the command line, and the start without uips.exe, which shows only the message
# and ends after OK. No window manager runs here: the window must also come up right on a
# bare display.
source "$(dirname "$0")/lib.sh"
start_display

caption="Mendrel 1.11 - What do you want to patch today?"

"$MENDREL" &
pid=$!
id=$(wait_for_window "$caption")
read -r _ _ width height < <(window_geometry "$id")
[[ "$width x $height" == "496 x 278" ]] || fail "window is $width x $height"
close_window "$id"
expect_clean_exit "$pid" "the program, after its window was closed,"

# Logging out (SIGTERM) or a closed terminal (SIGHUP) closes the window as a click does.
# (SIGINT is ignored by programs a script starts in the background, and so stays ignored.)
for signal in TERM HUP; do
    "$MENDREL" &
    pid=$!
    wait_for_window "$caption" >/dev/null
    kill -"$signal" "$pid"
    expect_clean_exit "$pid" "the program, after SIG$signal,"
done

# Started with a patch, as `mendrel ~/fix.ips` from a shell: the patch is taken and the
# dialog for the file to patch opens at once.
patch="$work/a fix.ips"
printf 'PATCHEOF' >"$patch"
"$MENDREL" "$patch" &
pid=$!
dialog=$(wait_for_window "Select file to patch")
id=$(wait_for_window "$caption")
xdotool windowfocus --sync "$dialog" key Escape
wait_until_gone "$dialog"
close_window "$id"
expect_clean_exit "$pid" "the program started with a patch"

# The same program in a folder without the tool.
lonely="$work/lonely"
mkdir -p "$lonely"
cp "$MENDREL" "$lonely/mendrel"
"$lonely/mendrel" &
pid=$!
message=$(wait_for_window "uips.exe not found")
window_exists "$caption" && fail "the main window appeared although the tool is missing"
xdotool windowfocus --sync "$message" key Return
expect_exit "$pid" 1 "the program, after the message,"
window_exists "$caption" && fail "the main window appeared after the message"
echo "PASS"
