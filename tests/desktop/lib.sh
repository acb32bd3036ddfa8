# Shared steps of the desktop tests: a private X display, optionally with a window manager,
# a private home for settings, and ways to find, measure and close the program's windows. Sourced by each test script.
set -euo pipefail

: "${MENDREL:?path of the built mendrel program}"
: "${CLOSE_WINDOW:?path of the close-window helper}"

work=$(mktemp -d)
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime" MENDREL_REGISTRY="$work/registry.sqlite3"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

cleanup() {
    local pids
    pids=$(jobs -p)
    [[ -n "$pids" ]] && kill $pids 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "(display ${DISPLAY:-none}; Xvfb said: $(cat "$work/xvfb.log" 2>/dev/null))" >&2
    exit 1
}

# Starts Xvfb on a free display number and exports DISPLAY. Tests run side by side, and a
# number another test has just given up may still be held for a moment, so each test looks
# from a number of its own and takes a display only once its own server answers there. The
# server must not reset when that first client leaves: a program connecting during the reset
# would be refused. $1, if given, is the screen's size (1280x800 otherwise).
start_display() {
    local size=${1:-1280x800} number server
    for number in $(seq $((100 + $$ % 800)) 999); do
        [[ -e "/tmp/.X$number-lock" || -e "/tmp/.X11-unix/X$number" ]] && continue
        Xvfb ":$number" -screen 0 "${size}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
        server=$!
        for _ in $(seq 100); do
            kill -0 "$server" 2>/dev/null || break
            if xdpyinfo -display ":$number" >/dev/null 2>&1 && kill -0 "$server" 2>/dev/null; then
                export DISPLAY=":$number"
                return 0
            fi
            sleep 0.1
        done
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    done
    fail "Xvfb did not start: $(cat "$work/xvfb.log")"
}

# Starts openbox on the test's display and waits until it manages windows, so that windows
# get frames, activation and placement as on a user's desktop. Its settings come from the
# system, not from the user.
start_window_manager() {
    openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml >"$work/openbox.log" 2>&1 &
    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    fail "openbox did not start: $(cat "$work/openbox.log")"
}

# Prints the id of the visible window whose title is exactly $1, waiting up to 20 s.
wait_for_window() {
    local title=$1 id
    for _ in $(seq 200); do
        id=$(xdotool search --onlyvisible --name "^$(printf '%s' "$title" | sed 's/[][\.*^$?+(){}|]/\\&/g')\$" 2>/dev/null | head -n1 || true)
        [[ -n "$id" ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no window titled '$title' appeared"
}

# True when a visible window titled exactly $1 exists now.
window_exists() {
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

# Waits up to 20 s until window $1 is no longer shown.
wait_until_gone() {
    for _ in $(seq 200); do
        xdotool search --onlyvisible --name '.*' 2>/dev/null | grep -qx "$1" || return 0
        sleep 0.1
    done
    fail "window $1 stayed on the screen"
}

# Prints "X Y WIDTH HEIGHT" of a window, its place on the screen without any frame.
# (xdotool's geometry guesses at frames and is off by a pixel under a window manager.)
window_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
        /^ +Width:/ { w = $NF } /^ +Height:/ { h = $NF } END { print x, y, w, h }'
}

# Prints "X Y WIDTH HEIGHT" of a window's frame, from the extents its window manager gives
# it, waiting up to 20 s until it has them; the window itself where none frames it.
frame_geometry() {
    local x y width height extents
    for _ in $(seq 200); do
        extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
        [[ -n "$extents" ]] && break
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || break
        sleep 0.1
    done
    read -r x y width height < <(window_geometry "$1")
    if [[ -z "$extents" ]]; then
        echo "$x $y $width $height"
        return 0
    fi
    local left right top bottom
    IFS=, read -r left right top bottom <<<"$extents"
    echo "$((x - left)) $((y - top)) $((width + left + right)) $((height + top + bottom))"
}

# Waits up to 20 s until the frame of window $1 stands at "$2" ("X Y"); prints where it
# stands then.
frame_settles_at() {
    local x y
    for _ in $(seq 200); do
        read -r x y _ _ < <(frame_geometry "$1")
        [[ "$x $y" == "$2" ]] && break
        sleep 0.1
    done
    echo "$x $y"
}

# Prints "WIDTH HEIGHT" of the screen.
screen_size() {
    xdpyinfo | awk '/dimensions:/ { split($2, size, "x"); print size[1], size[2] }'
}

close_window() {
    "$CLOSE_WINDOW" "$1"
}

# Waits up to 20 s for process $1 (a child of the test) to end; fails unless its exit
# status is $2.
expect_exit() {
    local pid=$1 expected=$2 status=0
    for _ in $(seq 200); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" || status=$?
            [[ $status == "$expected" ]] || fail "${3:-the program} ended with status $status"
            return 0
        fi
        sleep 0.1
    done
    fail "${3:-the program} did not end"
}

expect_clean_exit() {
    expect_exit "$1" 0 "${2:-}"
}
