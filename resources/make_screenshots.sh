#!/usr/bin/env bash
# Makes the pictures of the program's windows that the README and the help document show.
# Usage: resources/make_screenshots.sh [BUILD_DIR]   (default: build)
# It starts the built program under its own Xvfb, in a scratch copy of the program directory
# with a small example address book, and writes PNG files into resources/images/.
# Needs xvfb, xdotool and ImageMagick (import).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
if [ -z "${QUORVELIN_IN_XVFB:-}" ]; then
    QUORVELIN_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build"
fi
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$build/program/quorvelin" "$build/program/Quorvelin.help.html" "$work/"
printf 'Ann Smith\n12 Elm Street, Springfield\n555 1234|Bob Jones\nbob@example.org|' \
    > "$work/Quorvelin.dat"

(cd "$work" && exec ./quorvelin) &
pid=$!

window() { # waits for a window with exactly this title, prints its id
    local id=""
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || { echo "no window '$1'" >&2; exit 1; }
    sleep 0.5
    echo "$id"
}
shot() { import -window "$1" "$here/images/$2"; echo "wrote resources/images/$2"; }

main=$(window 'Quorvelin - ver\. 1\.3\.0')
shot "$main" main-window.png
