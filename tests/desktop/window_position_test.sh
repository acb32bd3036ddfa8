#!/usr/bin/env bash
# The window's place under a window manager, which frames it some time after it is shown:
# the first start centres the frame on the screen, and after the user has dragged the window
# elsewhere every later start puts the frame back exactly there, restart after restart.
source "$(dirname "$0")/lib.sh"
start_display
start_window_manager

caption="Mendrel 1.11 - What do you want to patch today?"

"$MENDREL" &
pid=$!
main=$(wait_for_window "$caption")
read -r screen_width screen_height < <(screen_size)
read -r _ _ frame_width frame_height < <(frame_geometry "$main")
centred="$(((screen_width - frame_width) / 2)) $(((screen_height - frame_height) / 2))"
place=$(frame_settles_at "$main" "$centred")
[[ "$place" == "$centred" ]] || fail "the first start put the frame at $place, not centred at $centred"

# The user drags the window by its title bar, gripped 100 pixels right of the frame's left
# edge and 10 below its top, until the frame stands at 100 150. The window manager follows
# the pointer at its own pace, so the pointer keeps moving until the frame is there.
read -r x y _ _ < <(frame_geometry "$main")
xdotool mousemove $((x + 100)) $((y + 10)) mousedown 1
for _ in $(seq 200); do
    xdotool mousemove 199 160 mousemove 200 160
    read -r x y _ _ < <(frame_geometry "$main")
    [[ "$x $y" == "100 150" ]] && break
    sleep 0.1
done
xdotool mouseup 1
[[ "$x $y" == "100 150" ]] || fail "dragging left the frame at $x $y"
close_window "$main"
expect_clean_exit "$pid"

for start in 1 2 3; do
    "$MENDREL" &
    pid=$!
    main=$(wait_for_window "$caption")
    place=$(frame_settles_at "$main" "100 150")
    [[ "$place" == "100 150" ]] || fail "start $start put the frame at $place instead of 100 150"
    close_window "$main"
    expect_clean_exit "$pid"
done
echo "PASS"
