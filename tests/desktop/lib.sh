# Shared steps of the desktop tests: a private X display, a private home for settings, and
# ways to find, measure and close the program's windows. Sourced by each test script.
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
    exit 1
}

# Starts Xvfb on a free display number and exports DISPLAY.
start_display() {
    exec 9<> <(:)
    Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    local number
    read -r -t 20 number <&9 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$number"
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

# Prints "X Y WIDTH HEIGHT" of a window.
window_geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y $WIDTH $HEIGHT"
}

close_window() {
    "$CLOSE_WINDOW" "$1"
}

# Waits up to 20 s for process $1 (a child of the test) to end; fails unless its exit
# status is 0.
expect_clean_exit() {
    local pid=$1 status=0
    for _ in $(seq 200); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" || status=$?
            [[ $status == 0 ]] || fail "${2:-the program} ended with status $status"
            return 0
        fi
        sleep 0.1
    done
    fail "${2:-the program} did not end"
}
