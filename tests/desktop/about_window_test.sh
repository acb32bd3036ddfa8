#!/usr/bin/env bash
# The real program on a real X display: a click on fbnAbout shows the About window centred
# over the main window's frame; a click on the About window hides it, and the next click on fbnAbout
# shows it again.
source "$(dirname "$0")/lib.sh"
start_display
start_window_manager

# True while the program shows window $1.
is_shown() {
    xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$1"
}

# Prints the id of the About window, the program's 320 x 239 window, waiting up to 20 s.
wait_for_about() {
    local id size
    for _ in $(seq 200); do
        for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            [[ "$id" == "$main" ]] && continue
            read -r _ _ size < <(window_geometry "$id" | awk '{print $1, $2, $3 "x" $4}')
            [[ "$size" == "320x239" ]] && { echo "$id"; return 0; }
        done
        sleep 0.1
    done
    fail "no About window appeared"
}

click_about_button() {
    # fbnAbout: 6480,3240 / 825 x 825 twips, so its middle is at 459,243 pixels.
    xdotool mousemove --window "$main" 459 243 click 1
}

"$MENDREL" &
pid=$!
main=$(wait_for_window "Mendrel 1.11 - What do you want to patch today?")

click_about_button
about=$(wait_for_about)
read -r main_x main_y main_width main_height < <(frame_geometry "$main")
read -r x y _ _ < <(window_geometry "$about")
expected_x=$((main_x + (main_width - 320) / 2))
expected_y=$((main_y + (main_height - 239) / 2))
[[ "$x,$y" == "$expected_x,$expected_y" ]] ||
    fail "About window at $x,$y, not centred over the main window at $expected_x,$expected_y"

# It takes the activation and keeps it.
for _ in $(seq 200); do
    [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$about" ]] && break
    sleep 0.1
done
[[ "$(xdotool getwindowfocus 2>/dev/null)" == "$about" ]] || fail "the About window is not active"
is_shown "$about" || fail "the About window hid by itself"

# A bare spot of its background, right of the title.
xdotool mousemove --window "$about" 300 10 click 1
for _ in $(seq 200); do
    is_shown "$about" || break
    sleep 0.1
done
is_shown "$about" && fail "a click on the About window did not hide it"

click_about_button
[[ "$(wait_for_about)" == "$about" ]] || fail "the second click showed another window"

close_window "$main"
expect_clean_exit "$pid" "the program, after its window was closed,"
echo "PASS"
