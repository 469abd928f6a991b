#!/usr/bin/env bash
# Tests Quorvelin as a desktop program, the way a new user meets it:
#  1. builds the Debian package as the README does and checks its contents, its Depends, its
#     hardening (PIE, relro, now, stack protector, fortify), lintian (no errors, no hardening
#     tags), the menu entry and the manual;
#  2. installs it with apt-get, makes an ordinary user and, under a virtual X display of its
#     own, starts the program from the menu entry's command, adds a friend with the keyboard
#     and the mouse, and finds the friend's bytes in that user's own address book;
#  3. opens a vCard file through the installed desktop entry, as a file manager does (gio open,
#     with the MIME and desktop databases updated), and imports it from the preview;
#  4. checks the command: arguments reach the program, XDG_DATA_HOME with blanks, links that
#     are repaired at the next start, clear errors when no program directory can be made;
#  5. removes the package and checks that the user's address book and backup are untouched.
# Run as root on Debian 12 (it installs and removes the package, and adds and deletes a user):
#     packaging/test-package.sh [BUILD_DIR]        (default: build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
# click_on WINDOW NAME, at the places of tests/support/widget_places.txt.
# shellcheck source=SCRIPTDIR/../tests/support/widget_places.sh
. tests/support/widget_places.sh
build=${1:-build-package}
package=quorvelin
user=quorvelin-tester
export DEBIAN_FRONTEND=noninteractive

passed=0
failed=0
ok() {
    passed=$((passed + 1))
    echo "ok - $1"
}
not_ok() {
    failed=$((failed + 1))
    echo "FAILED - $1" >&2
}
# check DESCRIPTION COMMAND...: runs the command and counts the outcome.
check() {
    local what=$1
    shift
    if "$@"; then ok "$what"; else not_ok "$what"; fi
}
# require DESCRIPTION COMMAND...: as check, but the test cannot go on without it.
require() {
    local what=$1
    shift
    if "$@"; then
        ok "$what"
    else
        not_ok "$what"
        echo "package: $passed passed, $failed failed"
        exit 1
    fi
}

# --- cleaning up whatever this run made, also when it stops half-way
xvfb_pid=""
program_pid=""
made_user=""
work=$(mktemp -d)
cleanup() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        apt-get remove -y -qq "$package" > /dev/null 2>&1 || true
    fi
    if [ -n "$made_user" ]; then userdel -r "$user" > /dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== building the package"
rm -rf "$build"
cmake -S . -B "$build" -DBUILD_TESTING=OFF > "$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
# The version and the main window's title, as the build made them from CMakeLists.txt.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb_name=${package}_${version}_$(dpkg --print-architecture).deb
main_title=$(sed -n 's/^#define QUORVELIN_MAIN_TITLE "\(.*\)"$/\1/p' "$build/generated/gui/version.h")
require "the build tells the version and the main window's title" \
    test -n "$version" -a -n "$main_title"
cmake --build "$build" -j"$(nproc)" > "$work/build.log" || { tail -50 "$work/build.log"; exit 1; }
(cd "$build" && cpack -G DEB > "$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
deb=$PWD/$build/$deb_name
require "cpack makes $deb_name" test -f "$deb"

echo "== the package's contents"
dpkg-deb -c "$deb" | awk '{ print $1, $2, $NF }' > "$work/contents"
contains() { grep -qxF -- "$1" "$work/contents"; }
for entry in \
    "-rwxr-xr-x root/root ./usr/bin/quorvelin" \
    "-rwxr-xr-x root/root ./usr/bin/quorvelin-cli" \
    "-rw-r--r-- root/root ./usr/share/man/man1/quorvelin-cli.1.gz" \
    "-rwxr-xr-x root/root ./usr/lib/quorvelin/quorvelin" \
    "-rw-r--r-- root/root ./usr/lib/quorvelin/Quorvelin.help.html" \
    "-rw-r--r-- root/root ./usr/lib/quorvelin/README.pdf" \
    "-rw-r--r-- root/root ./usr/share/applications/quorvelin.desktop" \
    "-rw-r--r-- root/root ./usr/share/man/man1/quorvelin.1.gz" \
    "-rw-r--r-- root/root ./usr/share/doc/quorvelin/copyright" \
    "-rw-r--r-- root/root ./usr/share/doc/quorvelin/changelog.gz" \
    "-rw-r--r-- root/root ./usr/lib/systemd/user/quorvelin-sync.service" \
    "-rw-r--r-- root/root ./usr/lib/systemd/user/quorvelin-sync.timer"; do
    check "the package holds ${entry##* }" contains "$entry"
done
# Sync now and the import window run the quorvelin-cli beside the program.
check "the program directory links quorvelin-cli" \
    bash -c "dpkg-deb -c '$deb' | grep -qF './usr/lib/quorvelin/quorvelin-cli -> ../../bin/quorvelin-cli'"
for picture in resources/images/*.png; do
    check "the package holds the help picture ${picture##*/}" \
        contains "-rw-r--r-- root/root ./usr/lib/quorvelin/images/${picture##*/}"
done
for size in 16 32 48 64 128 256; do
    check "the package holds the ${size}x${size} icon" \
        contains "-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/quorvelin.png"
done

dpkg-deb -x "$deb" "$work/root"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Every library the program loads must come from a package named in Depends.
depends_on() { tr ',' '\n' <<< "$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$1"; }
needed=$(readelf -d "$work/root/usr/lib/quorvelin/quorvelin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for library in $needed; do
    owner=$(dpkg -S "*/$library" 2>/dev/null | grep -v -- '-dev' | head -n1 | sed 's/:.*//')
    check "Depends names ${owner:-the package of $library}, which holds $library" \
        depends_on "${owner:-none}"
done
for required in libfltk1.3 libstdc++6; do
    check "Depends names $required" depends_on "$required"
done
if grep -q 'libfltk_images' <<< "$needed"; then
    check "Depends names libfltk-images1.3" depends_on libfltk-images1.3
fi

lintian --tag-display-limit 0 --display-info --pedantic "$deb" > "$work/lintian.log" 2>&1 || true
sed 's/^/lintian: /' "$work/lintian.log"
check "lintian reports no errors" bash -c "! grep -q '^E:' '$work/lintian.log'"
check "lintian reports no hardening tag" bash -c "! grep -q ' hardening-' '$work/lintian.log'"

# Debian's hardening flags (cmake/Hardening.cmake), as they show in the program.
program=$work/root/usr/lib/quorvelin/quorvelin
check "the program is position independent (PIE)" \
    bash -c "readelf -hW '$program' | grep -Eq 'Type: +DYN'"
check "its relocations are read-only once it runs (relro)" \
    bash -c "readelf -lW '$program' | grep -q GNU_RELRO"
check "its symbols are bound at start (now)" bash -c "readelf -dW '$program' | grep -q BIND_NOW"
check "it has the stack protector" bash -c "readelf -sW --dyn-syms '$program' | grep -q __stack_chk_fail"
check "it has checked calls (fortify)" \
    bash -c "readelf -sW --dyn-syms '$program' | grep -q '__[a-z]*_chk\b'"
# lintian sees fortification only in the calls that it checks: every file is compiled with it.
compiled_fortified() {
    grep '"command"' "$build/compile_commands.json" > "$work/commands" &&
        ! grep -v -- '-D_FORTIFY_SOURCE=[23]' "$work/commands"
}
check "every file is compiled with -D_FORTIFY_SOURCE" compiled_fortified

check "the menu entry is valid" \
    desktop-file-validate "$work/root/usr/share/applications/quorvelin.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$work/root/usr/share/applications/quorvelin.desktop")
check "the menu entry runs the quorvelin command with the files opened" \
    test "$exec_line" = "quorvelin %F"
check "the menu entry opens vCard files" \
    grep -qx 'MimeType=text/vcard;text/x-vcard;text/directory;' \
    "$work/root/usr/share/applications/quorvelin.desktop"

pdftotext -layout "$work/root/usr/lib/quorvelin/README.pdf" "$work/README.txt"
for text in "What Quorvelin is" "Starting Quorvelin" "The windows" "The main window" \
    "The insert window" "The search window" "The report window" "Quorvelin.dat" \
    "Quorvelin.BAK" "Quorvelin.trash" "Reports" "Troubleshooting" "ERROR!!! Wrong directory" \
    ".local/share/quorvelin"; do
    check "README.pdf tells about \"$text\"" grep -qF "$text" "$work/README.txt"
done
man_warnings() { # prints what man says on its standard error
    { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" > /dev/null; } 2>&1
}
check "the manual page renders without a warning" \
    test -z "$(man_warnings "$work/root/usr/share/man/man1/quorvelin.1.gz")"
check "quorvelin-cli's manual page renders without a warning" \
    test -z "$(man_warnings "$work/root/usr/share/man/man1/quorvelin-cli.1.gz")"

echo "== installing the package"
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    apt-get remove -y -qq "$package" > /dev/null
fi
(cd "$build" && apt-get install -y -qq "./$deb_name") > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
require "apt-get installs the package" test -x /usr/bin/quorvelin

if id "$user" > /dev/null 2>&1; then
    userdel -r "$user" > /dev/null 2>&1 || true
fi
useradd --create-home --shell /bin/sh "$user"
made_user=1
home=$(getent passwd "$user" | cut -d: -f6)
dir=$home/.local/share/quorvelin

# A virtual X display that the user may use too (it listens only on its local socket). The
# numbers lie above those that xvfb-run picks, so other runs on this machine keep out of its way.
display=""
for n in $(seq 190 230); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=$n
        break
    fi
done
require "a free X display number" test -n "$display"
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -ac > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
sleep 0.2
require "Xvfb runs" kill -0 "$xvfb_pid"
export DISPLAY=:$display

# The user's command line: a clean environment, no process between this script and the
# command (setpriv and env both exec), so the id of a started command is the program's.
as_user=(setpriv --reuid="$user" --regid="$user" --init-groups
    env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin DISPLAY="$DISPLAY")
# as_user [VAR=VALUE...] COMMAND...: runs a command as the user from the home directory.
as_user() { (cd "$home" && exec "${as_user[@]}" "$@"); }
# start_program [VAR=VALUE...] COMMAND...: starts the command as the user in the background.
start_program() {
    (cd "$home" && exec "${as_user[@]}" "$@") > "$work/program.log" 2>&1 &
    program_pid=$!
}
# end_program: waits for the program to end by itself and sets status to its exit status.
end_program() {
    status=0
    for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$program_pid" 2>/dev/null; then
        echo "the program did not end: stopping it" >&2
        kill "$program_pid"
    fi
    wait "$program_pid" || status=$?
    program_pid=""
}
# window TITLE: waits for a window with exactly this title; prints its id.
window() {
    local pattern id=""
    # shellcheck disable=SC2001 # one sed escapes every special character at once
    pattern="^$(sed 's/[][\\^$.|?*+(){}]/\\&/g' <<< "$1")\$"
    for _ in $(seq 150); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1) || true
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] && sleep 0.3
    echo "$id"
}
gone() { # gone TITLE: waits until no window has this title
    for _ in $(seq 100); do
        [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ] && return 0
        sleep 0.1
    done
    return 1
}
press() { xdotool windowfocus --sync "$1" key --delay 30 "${@:2}"; }
links_to() { [ -L "$1" ] && [ "$(readlink -- "$1")" = "$2" ]; }
cwd_is() { [ "$(readlink "/proc/$program_pid/cwd")" = "$1" ]; }

echo "== the first start, from the menu entry's command"
start_program quorvelin
main=$(window "$main_title")
require "the main window appears" test -n "$main"
check "the program runs in the user's own program directory" cwd_is "$dir"
check "the program runs as the user" test "$(stat -c %U "/proc/$program_pid")" = "$user"
check "the program directory belongs to the user alone" \
    test "$(stat -c '%U %a' "$dir")" = "$user 700"
check "the executable is linked in" links_to "$dir/quorvelin" /usr/lib/quorvelin/quorvelin
check "the help document is linked in" \
    links_to "$dir/Quorvelin.help.html" /usr/lib/quorvelin/Quorvelin.help.html
check "README.pdf is linked in" links_to "$dir/README.pdf" /usr/lib/quorvelin/README.pdf
for picture in /usr/lib/quorvelin/images/*.png; do
    check "the help picture ${picture##*/} is linked in" \
        links_to "$dir/images/${picture##*/}" "$picture"
done
check "no address book before the first friend" test ! -e "$dir/Quorvelin.dat"

echo "== adding a friend as a person would"
press "$main" n
insert=$(window "Insert New")
require "New opens the insert window" test -n "$insert"
# Click into the text field, type two lines (Enter in the field starts a new line), then click
# OK; the places are those the end-to-end tests click.
click_on "$insert" insertText
xdotool type --delay 20 "Ann Smith"
xdotool key --delay 30 Return
xdotool type --delay 20 "12 Elm Street, Springfield"
click_on "$insert" insertOkButton
check "OK closes the insert window" gone "Insert New"
printf 'Ann Smith\n12 Elm Street, Springfield|' > "$work/expected.dat"
check "the friend's bytes are the user's whole address book" \
    cmp "$work/expected.dat" "$dir/Quorvelin.dat"
check "the address book belongs to the user" test "$(stat -c %U "$dir/Quorvelin.dat")" = "$user"
press "$main" x
end_program
check "Exit ends the program with status 0" test "$status" = 0

echo "== quorvelin-cli as the user"
check "quorvelin-cli --help works" bash -c "$(printf '%q ' "${as_user[@]}") quorvelin-cli --help | grep -q 'quorvelin-cli \[--dir DIR\]'"
check "quorvelin-cli trash finds the new user's trash empty" \
    bash -c "$(printf '%q ' "${as_user[@]}") quorvelin-cli trash | grep -qxF 'The trash is empty.'"
# shellcheck disable=SC2016 # the user's shell expands nothing here
as_user sh -c 'printf "Bob\nbob@example.org" | quorvelin-cli add'
printf 'Ann Smith\n12 Elm Street, Springfield|Bob\nbob@example.org|' > "$work/expected.dat"
check "quorvelin-cli add appends to the user's own address book" \
    cmp "$work/expected.dat" "$dir/Quorvelin.dat"
check "quorvelin-cli stats counts the user's friends" \
    bash -c "$(printf '%q ' "${as_user[@]}") quorvelin-cli stats | grep -qx 'Number of \"friends\": 2'"
check "quorvelin-cli query finds the address for mutt" \
    bash -c "$(printf '%q ' "${as_user[@]}") quorvelin-cli query --plain bob | grep -q '^bob@example.org'"

echo "== a vCard opened from the file manager"
# What the file manager does on a double click: the file's type from the MIME database, the
# program from the desktop entries that declare it.
update-mime-database /usr/share/mime > /dev/null 2>&1 || true
update-desktop-database /usr/share/applications > /dev/null 2>&1 || true
printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Carla Rossi\r\nTEL:333 987 654\r\nEND:VCARD\r\n' \
    > "$work/carla.vcf"
install -o "$user" -m 600 "$work/carla.vcf" "$home/carla.vcf"
check "the MIME database takes the file for a vCard" \
    test "$(as_user gio info -a standard::content-type "$home/carla.vcf" |
        sed -n 's/^ *standard::content-type: //p')" = text/vcard
as_user xdg-mime default quorvelin.desktop text/vcard
start_program gio open "$home/carla.vcf"
preview=$(window "Import contacts")
require "opening the vCard shows Quorvelin's import window" test -n "$preview"
opened_pid=$(pgrep -u "$user" -x quorvelin | head -n1)
press "$preview" Return # Import
# The result comes in a message box, a window without a title: Enter closes it.
sleep 1
for id in $(xdotool search --onlyvisible --pid "$opened_pid" 2>/dev/null); do
    [ -z "$(xdotool getwindowname "$id")" ] && press "$id" Return
done
printf 'Ann Smith\n12 Elm Street, Springfield|Bob\nbob@example.org|Carla Rossi\nPhone: 333 987 654|' \
    > "$work/expected.dat"
check "the vCard's friend is in the user's address book" \
    cmp "$work/expected.dat" "$dir/Quorvelin.dat"
opened=$(window "$main_title")
[ -n "$opened" ] && press "$opened" x
end_program
for _ in $(seq 100); do kill -0 "$opened_pid" 2>/dev/null || break; sleep 0.1; done
check "the program opened for the file ends with Exit" bash -c "! kill -0 '$opened_pid' 2>/dev/null"

echo "== the command: arguments, XDG_DATA_HOME, repaired links, errors"
# Broken and stale links, and files of the user's own, as an earlier version may leave them.
as_user ln -sfn /nonexistent/README.pdf "$dir/README.pdf"
as_user rm "$dir/Quorvelin.help.html"
as_user ln -s /usr/lib/quorvelin/images/withdrawn.png "$dir/images/withdrawn.png"
# shellcheck disable=SC2016 # the user's shell expands $1
as_user sh -c 'echo mine > "$1/images/notes.txt"' sh "$dir"
start_program quorvelin -title "Ann's friends"
second=$(window "Ann's friends")
check "arguments reach the program (a window title with a blank)" test -n "$second"
check "a wrong link is replaced" links_to "$dir/README.pdf" /usr/lib/quorvelin/README.pdf
check "a missing link is made again" \
    links_to "$dir/Quorvelin.help.html" /usr/lib/quorvelin/Quorvelin.help.html
check "a link to a picture no longer installed is removed" test ! -L "$dir/images/withdrawn.png"
check "the user's own file beside the pictures stays" \
    test "$(cat "$dir/images/notes.txt" 2>/dev/null)" = mine
check "the address book is untouched by a new start" cmp "$work/expected.dat" "$dir/Quorvelin.dat"
[ -n "$second" ] && press "$second" x
end_program
check "the program ends with status 0" test "$status" = 0

other="$home/my data/-x"
start_program XDG_DATA_HOME="$other" quorvelin
third=$(window "$main_title")
check "the program starts with XDG_DATA_HOME holding a blank" test -n "$third"
check "the program runs in \$XDG_DATA_HOME/quorvelin" cwd_is "$other/quorvelin"
check "the executable is linked there" links_to "$other/quorvelin/quorvelin" /usr/lib/quorvelin/quorvelin
[ -n "$third" ] && press "$third" x
end_program
check "the program ends with status 0" test "$status" = 0
start_program XDG_DATA_HOME=relative/path quorvelin
fourth=$(window "$main_title")
check "a relative XDG_DATA_HOME is passed over for ~/.local/share" cwd_is "$dir"
[ -n "$fourth" ] && press "$fourth" x
end_program
check "the program ends with status 0" test "$status" = 0

errors() { # errors MESSAGE [VAR=VALUE...]: the command fails with status 1 and this message
    local message=$1 status=0
    shift
    as_user "$@" quorvelin > "$work/error.log" 2>&1 || status=$?
    [ "$status" = 1 ] && grep -qF "quorvelin: $message" "$work/error.log"
}
check "an unwritable XDG_DATA_HOME is reported" \
    errors "cannot make the program directory /proc/quorvelin" XDG_DATA_HOME=/proc
check "a missing HOME is reported" errors "cannot make the program directory" HOME=

echo "== removing the package"
printf 'Ann Smith\n12 Elm Street, Springfield|Bob|' > "$dir/Quorvelin.BAK"
cp "$dir/Quorvelin.BAK" "$work/expected.bak"
apt-get remove -y -qq "$package" > "$work/remove.log" 2>&1 || cat "$work/remove.log"
check "apt-get removes the package" \
    test ! -e /usr/bin/quorvelin -a ! -e /usr/bin/quorvelin-cli -a ! -e /usr/lib/quorvelin
check "the address book outlives the package" cmp "$work/expected.dat" "$dir/Quorvelin.dat"
check "the backup file outlives the package" cmp "$work/expected.bak" "$dir/Quorvelin.BAK"

echo "package: $passed passed, $failed failed"
[ "$failed" = 0 ]
