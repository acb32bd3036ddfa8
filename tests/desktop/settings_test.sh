#!/usr/bin/env bash
# Options and the window position survive a restart of the real program. No window manager
# frames the window here, so the stored place is the window's own.
source "$(dirname "$0")/lib.sh"
start_display

caption="Mendrel 1.11 - What do you want to patch today?"

"$MENDREL" &
pid=$!
main=$(wait_for_window "$caption")
# The window may still be moving itself to its first place when it shows: move it until the
# place holds, so that the place stored is the one asked for.
for _ in $(seq 50); do
    xdotool windowmove --sync "$main" 150 90
    sleep 0.2
    read -r x y _ _ < <(window_geometry "$main")
    [[ "$x,$y" == "150,90" ]] && break
done
# fbnMulti: 3840,1560 / 330 x 330 twips, so its middle is at 267,115 pixels.
xdotool mousemove --window "$main" 267 115 click 1
close_window "$main"
expect_clean_exit "$pid"

"$MENDREL" &
pid=$!
main=$(wait_for_window "$caption")
read -r x y _ _ < <(window_geometry "$main")
[[ "$x,$y" == "150,90" ]] || fail "the window came back at $x,$y instead of 150,90"
# With Multi on, the source button asks for all source files. fbnSource's middle: 56,152.
xdotool mousemove --window "$main" 56 152 click 1
dialog=$(wait_for_window "Select all source files")
xdotool windowfocus --sync "$dialog" key Escape
wait_until_gone "$dialog"
close_window "$main"
expect_clean_exit "$pid"
echo "PASS"
