#!/usr/bin/env bash
# Delete and Update at the limit of the disk: the first, middle and last friend of a large book
# removed and updated as the search window does it (the place of the friend on display known),
# side by side with `cp --reflink=never FILE COPY && sync COPY` (a real copy: cp shares blocks
# by default where the file system can) and `cp --reflink=always FILE COPY && sync COPY` of the
# same file on the same file system. On ext4 (the scratch folder, or a loop image when
# the scratch folder is on another file system), and, when this machine can mount a loop
# device (root), on XFS with reflink and on btrfs. Prints one table in Markdown.
#
#   bench/rewrite_limits.sh [--friends N] [--runs N] [--build DIR] [--scratch DIR]
#                           [--before QUORVELIN_BENCH]
#
# Defaults: 12.5 million friends (a book of about 1.4 GB), 3 runs of each side, build-bench,
# /var/tmp/quorvelin-limits. --before names a quorvelin_bench of an earlier version, whose
# `remove NUMBER` and `update NUMBER TEXT` run beside ours. Caches are not dropped: the book is
# in the page cache, as after the browsing pass that showed the friend; every side starts after
# a `sync`. Images and mounts are removed at the end, whatever happens.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

friends=12500000
runs=3
build="$root/build-bench"
scratch="${TMPDIR:-/var/tmp}/quorvelin-limits"
before=""
while [ $# -gt 0 ]; do
    case "$1" in
        --friends) friends=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --scratch) scratch=$2; shift 2 ;;
        --before) before=$2; shift 2 ;;
        *) sed -n '2,/^set /p' "$0" | sed '$d' >&2; exit 2 ;;
    esac
done
mkdir -p "$build" "$scratch"
build=$(cd "$build" && pwd)
scratch=$(cd "$scratch" && pwd)

mounts=()
cleanup() {
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

echo "== building in $build" >&2
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j2 --target quorvelin_bench >/dev/null
bench="$build/bench/quorvelin_bench"
changed_friend=$'Filippo Williams\n86 Via Torino\n00184 Roma\ntel. 018 9982441'

echo "== generating $friends friends" >&2
book="$scratch/book.dat"
"$bench" generate "$friends" "$book" >&2
size=$(stat -c %s "$book")

# mount_image TYPE: a loop-mounted file system of TYPE in the scratch folder; sets $mounted to
# its folder, or to nothing when it cannot be made.
mount_image() {
    local type=$1 image="$scratch/$1.img" dir="$scratch/$1"
    mounted=""
    mkdir -p "$dir"
    truncate -s $((size * 4 + 1024 * 1024 * 1024)) "$image"
    case "$type" in
        ext4) mkfs.ext4 -q -F "$image" >/dev/null 2>&1 || return 0 ;;
        xfs) mkfs.xfs -q -f -m reflink=1 "$image" >/dev/null 2>&1 || return 0 ;;
        btrfs) mkfs.btrfs -q -f "$image" >/dev/null 2>&1 || return 0 ;;
    esac
    mount -o loop "$image" "$dir" 2>/dev/null || { rm -f "$image"; return 0; }
    mounts+=("$dir")
    mounted=$dir
}

median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
peer() { # peer DIR CP-OPTIONS...: seconds of cp && sync, or nothing when cp refuses
    local dir=$1 t
    shift
    sync
    t=$("$bench" measure --in "$dir" -- cp "$@" Quorvelin.dat copy.dat --then sync copy.dat \
        2>/dev/null | cut -f1) || t=""
    rm -f "$dir/copy.dat"
    echo "$t"
}

rows="$scratch/rows.tsv"
: >"$rows"
measure_on() { # measure_on NAME DIR
    local name=$1 dir=$2 count=$friends op which number t
    cp "$book" "$dir/Quorvelin.dat"
    sync
    cat "$dir/Quorvelin.dat" >/dev/null
    for op in remove update; do
        for which in first middle last; do
            for run in $(seq "$runs"); do
                case "$which" in
                    first) number=1 ;;
                    middle) number=$((count / 2)) ;;
                    last) number=$count ;;
                esac
                sync
                if [ "$op" = remove ]; then
                    t=$(cd "$dir" && "$bench" remove-shown "$number" | cut -f2)
                    count=$((count - 1))
                else
                    t=$(cd "$dir" && "$bench" update-shown "$number" "$changed_friend" | cut -f2)
                fi
                printf '%s\t%s %s\tours\t%s\n' "$name" "$op" "$which" "$t" >>"$rows"
                if [ -n "$before" ]; then
                    [ "$which" = last ] && number=$count
                    sync
                    if [ "$op" = remove ]; then
                        t=$("$bench" measure --in "$dir" --out /dev/null -- "$before" remove "$number" | cut -f1)
                        count=$((count - 1))
                    else
                        t=$("$bench" measure --in "$dir" --out /dev/null -- "$before" update "$number" \
                            "$changed_friend" | cut -f1)
                    fi
                    printf '%s\t%s %s\tbefore\t%s\n' "$name" "$op" "$which" "$t" >>"$rows"
                fi
                printf '%s\t%s %s\tcp\t%s\n' "$name" "$op" "$which" "$(peer "$dir" --reflink=never)" >>"$rows"
                t=$(peer "$dir" --reflink=always)
                [ -n "$t" ] && printf '%s\t%s %s\treflink\t%s\n' "$name" "$op" "$which" "$t" >>"$rows"
            done
        done
    done
    rm -f "$dir/Quorvelin.dat"
}

systems=()
here=$(df -T "$scratch" | awk 'NR == 2 {print $2}')
if [ "$here" = ext4 ]; then
    mkdir -p "$scratch/ext4"
    systems+=("ext4 (the scratch disk)=$scratch/ext4")
else
    mount_image ext4
    [ -n "$mounted" ] && systems+=("ext4 (loop image)=$mounted")
fi
notes=()
for type in xfs btrfs; do
    mounted=""
    if [ "$(id -u)" -eq 0 ]; then mount_image "$type"; fi
    d=$mounted
    if [ -n "$d" ]; then
        label=$type
        [ "$type" = xfs ] && label="xfs (reflink, loop image)"
        [ "$type" = btrfs ] && label="btrfs (loop image)"
        systems+=("$label=$d")
    else
        notes+=("$type: this machine could not mount a loop image (root and mkfs.$type needed)")
    fi
done
for entry in "${systems[@]}"; do
    echo "== ${entry%%=*}" >&2
    measure_on "${entry%%=*}" "${entry#*=}"
done

echo "Book: $friends friends, $size bytes; $runs runs of each side, medians in seconds;" \
    "caches not dropped, every side after a sync; $(nproc) processors shared with other work;" \
    "kernel $(uname -r), $(date -u '+%Y-%m-%d %H:%M UTC')."
echo
if [ -n "$before" ]; then
    echo "| File system | Change | Before | Quorvelin | cp --reflink=never && sync | cp --reflink=always && sync | Quorvelin / cp | Quorvelin / reflink |"
    echo "|---|---|---:|---:|---:|---:|---:|---:|"
else
    echo "| File system | Change | Quorvelin | cp --reflink=never && sync | cp --reflink=always && sync | Quorvelin / cp | Quorvelin / reflink |"
    echo "|---|---|---:|---:|---:|---:|---:|"
fi
cut -f1,2 "$rows" | awk '!seen[$0]++' | while IFS=$'\t' read -r fs change; do
    pick() { awk -F'\t' -v f="$fs" -v c="$change" -v s="$1" '$1 == f && $2 == c && $3 == s {print $4}' "$rows" | median; }
    o=$(pick ours)
    c=$(pick cp)
    r=$(pick reflink)
    b=$(pick before)
    ratio_c=$(awk -v o="$o" -v c="$c" 'BEGIN {if (c == "-" || c == 0) print "-"; else printf "%.2f", o / c}')
    ratio_r=$(awk -v o="$o" -v r="$r" 'BEGIN {if (r == "-" || r == 0) print "-"; else printf "%.0f", o / r}')
    if [ -n "$before" ]; then
        echo "| $fs | $change | $b | $o | $c | $r | $ratio_c | $ratio_r |"
    else
        echo "| $fs | $change | $o | $c | $r | $ratio_c | $ratio_r |"
    fi
done
for n in "${notes[@]}"; do echo; echo "$n"; done
