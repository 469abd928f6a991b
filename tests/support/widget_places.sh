# shellcheck shell=bash
# The places in the program's windows where the scripts click, from the table beside this file
# that the tests read too. Source it from bash:
#     place NAME            prints the place's x and y
#     click_on WINDOW NAME  clicks there in the window (an X window id), as a person would
widget_places=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/widget_places.txt

place() {
    awk -v name="$1" '$1 !~ /^#/ && $2 == name { print $3, $4; found = 1 } END { exit !found }' \
        "$widget_places" || { echo "no place '$1' in $widget_places" >&2; return 1; }
}

click_on() {
    local at
    at=$(place "$2") || exit 1
    # shellcheck disable=SC2086 # x and y are two words
    xdotool mousemove --sync --window "$1" $at click 1
}
