#!/usr/bin/env bash
# What the identities cost the changes of a large book: merge, undo, Delete and Update as the
# search window makes them, each with its time and peak memory (/usr/bin/time), beside
# `cp --reflink=never` of the book and `sync`, on the same disk. With --before, the same
# commands of an earlier build run on a copy of the same book in the same run.
#
#   bench/identity_costs.sh [--friends N] [--build DIR] [--before BUILD_DIR] [--scratch DIR]
#
# Defaults: 3 million friends (a book of about 0.35 GB), build, no earlier build,
# /var/tmp/quorvelin-identities. The book has no identity file at first: the first change
# gives every friend its UID. Prints one table in Markdown.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
friends=3000000
build="$root/build"
before=""
scratch="${TMPDIR:-/var/tmp}/quorvelin-identities"
while [ $# -gt 0 ]; do
    case "$1" in
        --friends) friends=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --before) before=$2; shift 2 ;;
        --scratch) scratch=$2; shift 2 ;;
        *) sed -n '2,/^set /p' "$0" | sed '$d' >&2; exit 2 ;;
    esac
done
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
"$build/bench/quorvelin_bench" generate "$friends" "$scratch/book.dat" >&2

# side NAME BUILD: the changes, one after another, on a copy of the book of its own.
side() {
    local name=$1 cli=$2/program/quorvelin-cli bench=$2/bench/quorvelin_bench dir="$scratch/$1"
    local last=$((friends - 10)) n
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$scratch/book.dat" "$dir/Quorvelin.dat"
    sync
    timed() { # timed WHAT COMMAND...
        local what=$1
        shift
        sync
        /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" >/dev/null 2>&1 || true
        read -r seconds kib <"$scratch/time"
        printf '| %s | %s | %s | %s |\n' "$name" "$what" "$seconds" "$((kib / 1024))"
    }
    timed "merge 1 2, the first change (every friend given its UID)" "$cli" --dir "$dir" merge 1 2
    timed "merge 1 2 again" "$cli" --dir "$dir" merge 1 2
    timed "undo of that merge" "$cli" --dir "$dir" undo
    for n in 1 $((friends / 2)) $last; do
        timed "Delete of friend $n (browsed to it, then deleted)" \
            bash -c "cd '$dir' && '$bench' remove-shown $n"
    done
    timed "Update of friend $last" bash -c "cd '$dir' && '$bench' update-shown $last 'Filippo Williams
tel. 018 9982441'"
    timed "undo of that Update" "$cli" --dir "$dir" undo
    timed "cp --reflink=never of the book, then sync" \
        bash -c "cp --reflink=never '$dir/Quorvelin.dat' '$dir/copy.dat' && sync '$dir/copy.dat'"
    rm -f "$dir/copy.dat"
    echo "| $name | identity file | $(stat -c %s "$dir/Quorvelin.ids") bytes | |"
    [ -f "$dir/Quorvelin.idx" ] && echo "| $name | its index | $(stat -c %s "$dir/Quorvelin.idx") bytes | |"
    rm -rf "$dir"
}

echo "Book: $friends friends, $(stat -c %s "$scratch/book.dat") bytes; $(nproc) processors; $(date -u '+%Y-%m-%d %H:%M') UTC."
echo
echo "| Build | Command | Seconds | Peak MiB |"
echo "|---|---|---:|---:|"
[ -n "$before" ] && side before "$before"
side now "$build"
