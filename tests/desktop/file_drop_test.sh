#!/usr/bin/env bash
# A file dragged from a real drag source onto Ips button, under a window manager: the source
# offers to copy, move or link it and proposes a move, as some file managers do; Mendrel, which
# only reads the file, takes it as a copy, so the source keeps the file.
source "$(dirname "$0")/lib.sh"
: "${DRAG_SOURCE:?path of the drag source helper}"
start_display 1024x768
start_window_manager
caption="Mendrel 1.11 - What do you want to patch today?"

files="$work/files"
mkdir -p "$files"
printf 'PATCH\x00\x01\x00\x00\x07MENDRELEOF' >"$files/fix.ips"

"$MENDREL" &
pid=$!
main=$(wait_for_window "$caption")
xdotool windowmove "$main" 400 100
"$DRAG_SOURCE" "$files/fix.ips" >"$work/dropped" &
source_pid=$!
source=$(wait_for_window "drag source")
xdotool windowmove "$source" 50 100
sleep 0.5

# From the middle of the source to the middle of fbnPatch (1680,360 twips, 48 pixels square),
# in small steps, as a hand moves.
read -r sx sy sw sh < <(window_geometry "$source")
read -r mx my _ _ < <(window_geometry "$main")
xdotool mousemove "$((sx + sw / 2))" "$((sy + sh / 2))" mousedown 1
tx=$((mx + 112 + 24)) ty=$((my + 24 + 24))
for step in $(seq 1 20); do
    xdotool mousemove "$((sx + sw / 2 + (tx - sx - sw / 2) * step / 20))" \
        "$((sy + sh / 2 + (ty - sy - sh / 2) * step / 20))"
    sleep 0.05
done
sleep 0.3
xdotool mouseup 1
for _ in $(seq 100); do
    [[ -s "$work/dropped" ]] && break
    sleep 0.1
done
chosen=$(cat "$work/dropped")
[[ "$chosen" == copy ]] || fail "the drop was taken as '$chosen', not as a copy"
[[ -f "$files/fix.ips" ]] || fail "the dropped patch is gone"
wait "$source_pid" 2>/dev/null || true
close_window "$main"
expect_clean_exit "$pid"
echo "PASS"
