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
# A copy of the program, not a link: Sync now runs the quorvelin-cli beside the executable.
cp "$build/program/quorvelin" "$build/program/Quorvelin.help.html" "$work/"
cp -r "$build/program/images" "$work/"
printf 'Ann Smith\n12 Elm Street, Springfield\n555 1234|Bob Jones\nbob@example.org|' \
    > "$work/Quorvelin.dat"
# A trash with two entries of today, for the trash window.
trash_entry() { # trash_entry KIND SECONDS-AGO TEXT
    printf 'Quorvelin-trash %s %s %s\n%s\n' "$1" "$(date -d "-$2 seconds" +%Y-%m-%dT%H:%M:%S%:z)" \
        "$(printf '%s' "$3" | wc -c)" "$3"
}
{
    trash_entry deleted 7200 $'Dora Klein\nLindenweg 4, Bremen\n0421 555 19'
    trash_entry changed 600 $'Bob Jones\nbob@example.com'
} > "$work/Quorvelin.trash"
# A contact file for the import window: three cards, one of them cut off.
{
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carla Rossi\r\nTEL:333 987 654\r\nEND:VCARD\r\n'
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Emil Berg\r\nEMAIL:emil@example.org\r\nEND:VCARD\r\n'
    printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Fay Lund\r\nN:Lund;Fay\r\n'
} > "$work/contacts.vcf"
# Sync now, with a stand-in for quorvelin-cli's sync that prints two lines, so that the picture
# needs no contacts server.
touch "$work/Quorvelin.vdirsyncer.conf"
printf '#!/bin/sh\necho "Reading the vdir: 2 cards"\nsleep 1\necho "In step: 2 friends"\n' \
    > "$work/quorvelin-cli"
chmod +x "$work/quorvelin-cli"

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

# The main window's menu, opened with the right mouse button over the window.
main_menu() {
    local x y width height
    eval "$(xdotool getwindowgeometry --shell "$main" | grep -E '^(X|Y|WIDTH|HEIGHT)=' |
        sed 's/^X=/x=/; s/^Y=/y=/; s/^WIDTH=/width=/; s/^HEIGHT=/height=/')"
    xdotool mousemove --sync --window "$main" 150 55 click 3
    sleep 0.5
    import -window root -crop "${width}x${height}+${x}+${y}" +repage "$here/images/main-menu.png"
    echo "wrote resources/images/main-menu.png"
    xdotool key Escape
    sleep 0.3
}

# The import window with the preview of a contact file chosen in the file chooser.
import_window() {
    keys "$main" ctrl+i
    local chooser preview
    chooser=$(window 'Import contacts from:')
    keys "$chooser" End
    xdotool type --delay 30 contacts.vcf
    keys "$chooser" Return
    preview=$(window 'Import contacts')
    shot "$preview" import-window.png
    click_on "$preview" importCancelButton
    gone "$preview"
}

# The export window for the name that the save chooser offers.
export_window() {
    keys "$main" ctrl+e
    local chooser exporting
    chooser=$(window 'Export contacts to:')
    keys "$chooser" Return
    exporting=$(window 'Export contacts')
    shot "$exporting" export-window.png
    click_on "$exporting" exportCancelButton
    gone "$exporting"
}

# The trash window with its newest entry selected, scaled down as the help viewer's picture is:
# the window is wider than the help viewer.
trash_window() {
    keys "$main" ctrl+t
    local trash
    trash=$(window 'Trash')
    click_on "$trash" trashList.firstLine
    sleep 0.3
    shot "$trash" trash-window.png
    mogrify -strip -resize 85% "$here/images/trash-window.png"
    click_on "$trash" trashCloseButton
    gone "$trash"
}

# The sync window once the stand-in sync has ended.
sync_window() {
    keys "$main" Menu
    sleep 0.5
    xdotool key --delay 50 Up Return
    local sync
    sync=$(window 'Quorvelin: sync')
    sleep 2
    shot "$sync" sync-window.png
    click_on "$sync" syncCloseButton
    gone "$sync"
}

# The main window's title as the build made it, as a regular expression.
main_title=$(sed -n 's/^#define QUORVELIN_MAIN_TITLE "\(.*\)"$/\1/p' "$build/generated/gui/version.h")
main=$(window "$(sed 's/[][\\^$.|?*+(){}]/\\&/g' <<< "$main_title")")
for f in main_window info_window help_viewer search_window report_window insert_window \
    main_menu import_window export_window trash_window sync_window; do
    if declare -F "$f" > /dev/null; then
        "$f"
    fi
done
keys "$main" x
wait "$pid" || true
pid=""
