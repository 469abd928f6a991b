#!/bin/sh
# quorvelin: starts Quorvelin for the user who runs it.
#
# Quorvelin works in its own program directory, where it finds its help document and keeps the
# user's address book, Quorvelin.dat. This command gives each user a program directory of their
# own, $XDG_DATA_HOME/quorvelin (by default ~/.local/share/quorvelin): it makes the directory,
# links the installed program files into it (anew at every start, so an upgrade is picked up at
# once), and starts the program there with the arguments it was given. It never opens, moves or
# deletes anything else in that directory: the address book and its backup are the user's.
#
#   quorvelin [FLTK-OPTION...]     starts Quorvelin (the options are FLTK's, such as -geometry)
#   quorvelin [--] FILE...         shows Quorvelin's import window for the contact files
#
# The program's own command line goes whole to FLTK, so files are handed over another way: this
# command leaves a request in the folder Quorvelin.open of the program directory (the absolute
# paths, each closed by a NUL byte, written under a name with a dot and then renamed), which the
# running Quorvelin watches; when none runs, it starts one, which finds the request at its start.
# Only the paths of regular files that the user may read are handed over.
set -eu

name=quorvelin

fail() {
    printf '%s: %s\n' "$name" "$*" >&2
    exit 1
}

# Prints the canonical absolute path of $1. A trailing x keeps a path that ends in a line feed
# whole through the command substitution.
resolve() {
    resolved=$(readlink -f -- "$1" && printf x) || return 1
    resolved=${resolved%?x}
    [ -n "$resolved" ] && printf '%s' "$resolved"
}

# The installed files are in ../lib/quorvelin beside the directory that holds this command.
self=$(resolve "$0") || fail "cannot find where this command is installed"
libdir=$(resolve "${self%/*}/../lib/$name") || fail "cannot find the installed program"
[ -x "$libdir/$name" ] || fail "the installed program is missing: $libdir/$name"

# A relative XDG_DATA_HOME is to be ignored, as an unset one.
case ${XDG_DATA_HOME:-} in
/*) datahome=$XDG_DATA_HOME ;;
*)
    case ${HOME:-} in
    /*) datahome=$HOME/.local/share ;;
    *) fail "cannot make the program directory: HOME is not set to an absolute path" ;;
    esac
    ;;
esac
dir=$datahome/$name
# The address book is private: the directory is made for its owner only.
if [ ! -d "$dir" ]; then
    # Another start may make it at the same moment: what counts is that it is there.
    mkdir -p -- "$datahome" 2>/dev/null || true
    mkdir -m 700 -- "$dir" 2>/dev/null || [ -d "$dir" ] ||
        fail "cannot make the program directory $dir"
fi
[ -w "$dir" ] || fail "cannot make the program directory $dir: it is not writable"

# link TARGET LINK: makes LINK a symbolic link to TARGET, unless it already is one. The new link
# is made under a temporary name and renamed into place, so two starts at once cannot trip
# over each other and the name never goes missing.
link() {
    if [ -L "$2" ]; then
        current=$(readlink -- "$2" && printf x) && [ "${current%?x}" = "$1" ] && return 0
    fi
    tmp=$2.new.$$
    rm -f -- "$tmp"
    if ! { ln -s -- "$1" "$tmp" && mv -fT -- "$tmp" "$2"; }; then
        rm -f -- "$tmp"
        fail "cannot link $1 into the program directory $dir"
    fi
}

link "$libdir/$name" "$dir/$name"
link "$libdir/Quorvelin.help.html" "$dir/Quorvelin.help.html"
link "$libdir/README.pdf" "$dir/README.pdf"

# The pictures of the help document, one link each: pictures that an upgrade removed lose
# their links, and files of the user's own in images/ stay.
if [ -L "$dir/images" ] || { [ -e "$dir/images" ] && [ ! -d "$dir/images" ]; }; then
    rm -f -- "$dir/images" || fail "cannot replace $dir/images"
fi
if [ ! -d "$dir/images" ]; then
    mkdir -- "$dir/images" || fail "cannot make the directory $dir/images"
fi
for picture in "$dir"/images/*; do
    if [ -L "$picture" ] && [ ! -e "$picture" ]; then
        case $(readlink -- "$picture") in "$libdir"/*) rm -f -- "$picture" ;; esac
    fi
done
for picture in "$libdir"/images/*; do
    if [ -f "$picture" ]; then
        link "$picture" "$dir/images/${picture##*/}"
    fi
done

# Files to open: every argument is one when the first does not start with '-' (or is "--").
# Their paths are taken from the directory this command was started in.
open_files=""
if [ $# -gt 0 ] && { [ "$1" = -- ] || [ "${1#-}" = "$1" ]; }; then
    [ "$1" = -- ] && shift
    open_files=1
    requests=$dir/Quorvelin.open
    if [ ! -d "$requests" ]; then
        mkdir -m 700 -- "$requests" 2>/dev/null || [ -d "$requests" ] ||
            fail "cannot make the folder $requests"
    fi
    request=$requests/.request.$$
    rm -f -- "$request"
    (umask 077 && : > "$request") || fail "cannot write a request into $requests"
    given=0
    for file in "$@"; do
        path=$(resolve "$file") || path=""
        if [ -n "$path" ] && [ -f "$path" ] && [ -r "$path" ]; then
            printf '%s\0' "$path" >> "$request"
            given=$((given + 1))
        else
            printf '%s: %s: not a file that can be read\n' "$name" "$file" >&2
        fi
    done
    if [ "$given" = 0 ]; then
        rm -f -- "$request"
        exit 1
    fi
    # Named by the time, so that the program takes the requests in the order they came.
    mv -f -- "$request" "$requests/$(date +%s%N).$$" || fail "cannot hand the files over"
fi

cd -- "$dir" || fail "cannot change to the program directory $dir"
if [ -n "$open_files" ]; then
    # A running Quorvelin holds the folder's lock and shows them; else one is started, which
    # finds them at its start.
    if ! flock -n Quorvelin.open true 2>/dev/null; then
        exit 0
    fi
    exec "./$name"
fi
exec "./$name" "$@"
