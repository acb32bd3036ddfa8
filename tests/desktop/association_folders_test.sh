#!/usr/bin/env bash
# Whatever its folder is called, an uninstalled copy of Mendrel registers an entry that GIO
# accepts: opening a patch the way a file manager does starts that very copy with the patch.
source "$(dirname "$0")/lib.sh"
start_display

caption="Mendrel 1.11 - What do you want to patch today?"
patch="$work/fix.ips"
printf 'PATCHEOF' >"$patch"
program_folder=$(dirname "$(readlink -f "$MENDREL")")

for name in "100%" "100% done %f" "my apps" "it's \"quoted\"" "Überprüfung ñ 日本" 'a$b`c`\d'; do
    folder="$work/copies/$name"
    mkdir -p "$folder"
    cp "$program_folder/mendrel" "$program_folder/uips.exe" "$program_folder/Mendrel.txt" "$folder/"

    "$folder/mendrel" &
    pid=$!
    main=$(wait_for_window "$caption")
    close_window "$main"
    expect_clean_exit "$pid" "the copy in '$name'"
    entry="$XDG_DATA_HOME/applications/io.github.mendrel.Mendrel.desktop"
    desktop-file-validate "$entry" || fail "the entry for '$name' is not valid"

    gio open "$patch" 2>"$work/gio.log" &
    dialog=$(wait_for_window "Select file to patch")
    main=$(wait_for_window "$caption")
    started=$(readlink "/proc/$(xdotool getwindowpid "$main")/exe")
    [[ "$started" == "$folder/mendrel" ]] ||
        fail "for '$name' GIO started '$started' ($(grep ^Exec= "$entry"); $(cat "$work/gio.log"))"
    xdotool windowfocus --sync "$dialog" key Escape
    wait_until_gone "$dialog"
    close_window "$main"
    for _ in $(seq 100); do window_exists "$caption" || break; sleep 0.1; done
    window_exists "$caption" && fail "the copy in '$name' started through GIO did not close"
done
echo "PASS"
