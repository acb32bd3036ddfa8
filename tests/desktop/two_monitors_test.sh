#!/usr/bin/env bash
# Two monitors side by side on one screen, the left one primary: a window closed on the right
# monitor comes back there, one closed hanging below it comes back onto it, and one whose monitor
# has gone since comes back onto the primary.
source "$(dirname "$0")/lib.sh"
start_display 2560x800
xrandr --setmonitor left 1280/338x800/211+0+0 screen >/dev/null
xrandr --setmonitor right 1280/338x800/211+1280+0 none >/dev/null
start_window_manager

caption="Mendrel 1.11 - What do you want to patch today?"

"$MENDREL" &
pid=$!
main=$(wait_for_window "$caption")
read -r _ _ frame_width frame_height < <(frame_geometry "$main")
frame_settles_at "$main" "$(((1280 - frame_width) / 2)) $(((800 - frame_height) / 2))" >/dev/null
# The client moves there; its frame stands a border's width up and to the left.
xdotool windowmove "$main" 1800 150
for _ in $(seq 200); do
    read -r x y _ _ < <(frame_geometry "$main")
    ((x > 1280)) && break
    sleep 0.1
done
((x > 1280)) || fail "moving the window left its frame at $x $y"
moved="$x $y"
close_window "$main"
expect_clean_exit "$pid"

"$MENDREL" &
pid=$!
main=$(wait_for_window "$caption")
place=$(frame_settles_at "$main" "$moved")
[[ "$place" == "$moved" ]] || fail "closed at $moved on the right monitor, it came back at $place"
close_window "$main"
expect_clean_exit "$pid"

# Closed hanging below the right monitor, it comes back on the right monitor, moved up just far
# enough to lie wholly on it.
"$MENDREL" &
pid=$!
main=$(wait_for_window "$caption")
xdotool windowmove "$main" 1800 700
for _ in $(seq 200); do
    read -r x y _ _ < <(frame_geometry "$main")
    ((y > 800 - frame_height)) && break
    sleep 0.1
done
((y > 800 - frame_height)) || fail "moving the window below the monitor left its frame at $x $y"
below="$x $y"
close_window "$main"
expect_clean_exit "$pid"
"$MENDREL" &
pid=$!
main=$(wait_for_window "$caption")
raised="${below% *} $((800 - frame_height))"
place=$(frame_settles_at "$main" "$raised")
[[ "$place" == "$raised" ]] || fail "closed at $below below the right monitor, it came back at $place, not $raised"
close_window "$main"
expect_clean_exit "$pid"

# The right monitor is switched off: the window comes back at the primary monitor's far edge.
xrandr --delmonitor right >/dev/null
"$MENDREL" &
pid=$!
main=$(wait_for_window "$caption")
edge="$((1280 - frame_width)) ${raised#* }"
place=$(frame_settles_at "$main" "$edge")
[[ "$place" == "$edge" ]] || fail "with its monitor gone, it came back at $place, not $edge"
close_window "$main"
expect_clean_exit "$pid"
echo "PASS"
