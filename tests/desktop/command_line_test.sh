#!/usr/bin/env bash
# Help and version are answered on a terminal without a display, and before Mendrel writes its
# settings, its association or anything else.
source "$(dirname "$0")/lib.sh"
unset DISPLAY

for option in --help -h --version -v; do
    status=0
    answer=$("$MENDREL" "$option" 2>"$work/errors") || status=$?
    [[ $status -eq 0 ]] || fail "mendrel $option ended with status $status: $(cat "$work/errors")"
    case $option in
    --help | -h) [[ $answer == "Usage: "*"[patch.ips]"* ]] || fail "mendrel $option printed: $answer" ;;
    *) [[ $answer == "Mendrel 1.11" ]] || fail "mendrel $option printed: $answer" ;;
    esac
done

written=$(find "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" -mindepth 1 2>/dev/null)
[[ -z "$written" && ! -e "$MENDREL_REGISTRY" ]] ||
    fail "answering the command line wrote: $written $(ls "$MENDREL_REGISTRY" 2>/dev/null)"
echo "PASS"
