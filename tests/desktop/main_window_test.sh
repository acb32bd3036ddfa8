#!/usr/bin/env bash
# The real program on a real X display: its window by caption and size, and the start
# without uips.exe, which shows only the message and ends after OK.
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

# The same program in a folder without the tool.
lonely="$work/lonely"
mkdir -p "$lonely"
cp "$MENDREL" "$lonely/mendrel"
"$lonely/mendrel" &
pid=$!
message=$(wait_for_window "uips.exe not found")
window_exists "$caption" && fail "the main window appeared although the tool is missing"
xdotool windowfocus --sync "$message" key Return
expect_clean_exit "$pid" "the program, after the message,"
window_exists "$caption" && fail "the main window appeared after the message"
echo "PASS"
