#!/usr/bin/env bash
# Makes the pictures of the program's windows that the README and the help document show.
# Usage: resources/make_screenshots.sh [BUILD_DIR]   (default: build)
# It starts the built program under its own Xvfb, in a scratch copy of the program directory
# with a small example address book, and writes PNG files into resources/images/.
# Needs xvfb, xdotool and ImageMagick (import, mogrify).
#
# Each window has a function of its own below. Each starts with only the main window shown,
# opens its window as a person would (keys or clicks), takes its pictures and closes everything
# it opened again, so the functions can run in any order.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
if [ -z "${QUORVELIN_IN_XVFB:-}" ]; then
    QUORVELIN_IN_XVFB=1 exec xvfb-run -a -s "-noreset -screen 0 1024x768x24" "$0" "$build"
fi
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$build/program/quorvelin" "$build/program/Quorvelin.help.html" "$work/"
cp -r "$build/program/images" "$work/"
printf 'Ann Smith\n12 Elm Street, Springfield\n555 1234|Bob Jones\nbob@example.org|' \
    > "$work/Quorvelin.dat"

(cd "$work" && exec ./quorvelin) &
pid=$!

window() { # waits for a window with exactly this title (a regular expression), prints its id
    local id=""
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || { echo "no window '$1'" >&2; exit 1; }
    sleep 0.5
    echo "$id"
}
# Waits for a window of the program that is not one of the given ids (a message box, which has
# no title of its own), prints its id.
new_window() {
    local id=""
    for _ in $(seq 100); do
        for candidate in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            case " $* " in *" $candidate "*) ;; *) id=$candidate ;; esac
        done
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || { echo "no new window" >&2; exit 1; }
    sleep 0.5
    echo "$id"
}
gone() { # waits until the window with this id is no longer shown
    for _ in $(seq 100); do
        xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$1" || return 0
        sleep 0.1
    done
    echo "window $1 stayed open" >&2
    exit 1
}
keys() { xdotool windowfocus --sync "$1" key --delay 30 "${@:2}"; }
# click_on WINDOW NAME: the places come from the table that the end-to-end tests click by too.
# shellcheck source=SCRIPTDIR/../tests/support/widget_places.sh
. "$here/../tests/support/widget_places.sh"
shot() { import -window "$1" "$here/images/$2"; echo "wrote resources/images/$2"; }

main_window() {
    shot "$main" main-window.png
}

# The info window, and the statistics that its "File info..." button shows.
info_window() {
    keys "$main" i
    local info message
    info=$(window 'Quorvelin: info\.\.\.')
    shot "$info" info-window.png
    click_on "$info" infoFileInfoButton
    message=$(new_window "$main" "$info")
    shot "$message" file-info.png
    keys "$message" Return
    gone "$message"
    keys "$info" Return
    gone "$info"
}

# The help viewer. Its picture is shown in the help document itself, so it is scaled down to fit
# in a viewer of the usual width with room to spare.
help_viewer() {
    keys "$main" h
    local help
    help=$(window 'Quorvelin help')
    xdotool windowsize --sync "$help" 530 330
    sleep 0.5
    shot "$help" help-viewer.png
    mogrify -strip -resize 85% "$here/images/help-viewer.png"
    keys "$help" Escape
    gone "$help"
}

# The search window, in query mode with a query typed, then browsing the first match.
search_window() {
    keys "$main" s
    local search
    search=$(window 'Search\.\.\.')
    click_on "$search" searchInput
    xdotool type --delay 30 ann
    shot "$search" search-window.png
    keys "$search" Return # GO!
    sleep 0.5
    shot "$search" search-browsing.png
    click_on "$search" closeResultsButton
    gone "$search"
}

# The report window with every friend in it: "view all friends" and "make a report" on, then
# both off again.
report_window() {
    keys "$main" s
    local search report
    search=$(window 'Search\.\.\.')
    click_on "$search" viewAllButton
    click_on "$search" makeReportButton
    click_on "$search" goButton
    report=$(window 'Quorvelin: the report\.\.\.')
    shot "$report" report-window.png
    click_on "$report" reportOkButton
    gone "$report"
    keys "$main" s
    search=$(window 'Search\.\.\.')
    click_on "$search" viewAllButton
    click_on "$search" makeReportButton
    click_on "$search" searchCancelButton
    gone "$search"
}

# The insert window with a new friend typed in, then cancelled.
insert_window() {
    keys "$main" n
    local insert
    insert=$(window 'Insert New')
    click_on "$insert" insertText
    xdotool type --delay 30 $'Carla Rossi\nVia Roma 1, Milano\n333 987 654'
    shot "$insert" insert-window.png
    click_on "$insert" insertCancelButton
    gone "$insert"
}

# The main window's title as the build made it, as a regular expression.
main_title=$(sed -n 's/^#define QUORVELIN_MAIN_TITLE "\(.*\)"$/\1/p' "$build/generated/app/version.h")
main=$(window "$(sed 's/[][\\^$.|?*+(){}]/\\&/g' <<< "$main_title")")
for f in main_window info_window help_viewer search_window report_window insert_window; do
    if declare -F "$f" > /dev/null; then
        "$f"
    fi
done
keys "$main" x
wait "$pid" || true
pid=""
