#!/usr/bin/env bash
# Runs the benchmarks: Quorvelin's own operations against the command-line tools that do the
# same work, on the same made-up address book in the same run, alternating, several runs each.
# Prints the machine, then for each size the medians, the ratios and the peak memory.
#
#   bench/run.sh                  sizes 10K, 1M and 10M friends, 7 runs each, and the import and
#                                 export of vCard files of 1K, 100K and 1M contacts, the import
#                                 also through the import window up to 100K (about 20 minutes;
#                                 needs about 6 GB of scratch space)
#   bench/run.sh --smoke          10K friends and 1K contacts, one run of each: checks that it all
#                                 still works
#   bench/run.sh --sizes "10000 1000000" --runs 3 --build DIR --scratch DIR --only "report"
#   bench/run.sh --sizes "10000 100000" --contacts "" --only "duplicates birthdays"
#                                 the duplicates and the birthdays ahead at 10K and 100K
#   bench/run.sh --sizes "" --contacts 100000 --only "query query_accents"
#                                 mutt's query at 100K contacts beside abook's
#   bench/run.sh --sizes "" --contacts "1000 1000000" --vobject-runs 1
#                                 only the import and export; Python's vobject, which takes
#                                 minutes for a million cards, only in the first run at sizes
#                                 from 100K (default 1)
#
# The build directory (default: build-bench) is configured with the project's default build type
# if it does not exist yet. Data files live in the scratch directory (default:
# /var/tmp/quorvelin-bench), never in the repository. The raw runs are kept there as runs.tsv
# and the tables as results.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sizes="10000 1000000 10000000"
contacts="1000 100000 1000000"
vobject_runs=1
runs=7
build="$root/build-bench"
scratch="${TMPDIR:-/var/tmp}/quorvelin-bench"
only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --sizes) sizes=$2; shift 2 ;;
        --contacts) contacts=$2; shift 2 ;;
        --vobject-runs) vobject_runs=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --scratch) scratch=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        --smoke) sizes=10000; contacts=1000; runs=1; shift ;;
        *) sed -n '2,/^set /p' "$0" | sed '$d' >&2; exit 2 ;;
    esac
done
build=$(mkdir -p "$build" && cd "$build" && pwd)
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
# The peers run in the C locale, their fastest, for figures that do not depend on the machine's
# language settings.
export LC_ALL=C

echo "== building in $build" >&2
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" \
    --target quorvelin quorvelin-cli quorvelin_bench quorvelin_bench_windows minimal_fltk_window \
    >/dev/null
bench="$build/bench/quorvelin_bench"
windows="$build/bench/quorvelin_bench_windows"
program="$build/program/quorvelin"
minimal="$build/bench/minimal_fltk_window"
cli="$build/program/quorvelin-cli"

# One X server for the whole run, for the start-up and the report window.
xvfb_pid=""
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$scratch/work"
}
trap cleanup EXIT
rm -f "$scratch/display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$scratch/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$scratch/display")"
main_title=$("$windows" main-title)

query=$("$bench" rare-query)
new_friend=$'Nora Quist\n12 Harbour Lane\n16128 Genova\ntel. 010 5550123\nnora.quist@example.org\nborn 02 March 1984'
changed_friend=$'Filippo Williams\n86 Via Torino\n00184 Roma\ntel. 018 9982441\nmobile +39 347 1234567\nfilippo.williams@example.net\nborn 26 May 1982'

runs_file="$scratch/runs.tsv"
cat >"$runs_file" <<EOF
# id, operation, peer, goal, from how many friends the goal holds, whether memory must stay fixed
row	report	Report run, query "$query"	grep -c -i -F $query	ratio<=1.0	1000000	-
row	browse	Browsing pass, empty query	grep -c -i -F ''	ratio<=1.0	1000000	fixed
row	browse_query	Browsing pass, query "$query"	grep -c -i -F $query	ratio<=1.0	1000000	fixed
row	statistics	Statistics	cat FILE > /dev/null	ratio<=2.0	0	fixed
row	statistics_grep	Statistics	grep -c -F '|'	-	0	fixed
row	remove	Removal of the middle record	cp FILE COPY && sync COPY	ratio<=1.2	0	fixed
row	update	Update of the last record	cp FILE COPY && sync COPY	ratio<=1.2	0	fixed
row	append	Appending a friend	printf >> FILE && sync FILE	-	0	fixed
row	startup	Start-up to the main window mapped	minimal FLTK window mapped	ratio<=1.2	0	fixed
row	show_report	Showing a report of 10K friends (GO! to drawn)		seconds<0.5	0	-
row	vdir_unchanged	Bridge run with nothing changed (quorvelin-cli vdir)	find VDIR -name '*.vcf' -printf '%T@ %i\\n' + cat of the book	ratio<=3.0	0	-
row	vdir_first	First bridge run: every friend's card written	export to one file + cp -r of the cards' folder	ratio<=3.0	0	-
row	import	Import of a vCard file into an empty book	cat FILE \\| cat > /dev/null	ratio<=5.0	1000000	fixed
row	import_vobject	Import of a vCard file into an empty book	Python vobject reads every card	ratio<=0.05	0	fixed
row	import_abook	Import of a vCard file into an empty book	abook --convert from vCard (flushes nothing)	-	0	-
row	import_flushes	Import of a vCard file into an empty book	its flushes alone (the journal, the book, the identities, the folder)	-	0	-
row	import_window	Import of a vCard file through the import window (Import to done)	quorvelin-cli import of the same file	ratio<=1.2	100000	-
row	import_waiting	The longest the windows wait for a repaint during that import		seconds<0.1	0	-
row	import_preview	Preview of a vCard file in the import window (arrival to shown)	the contact reader reads every card	ratio<=1.5	100000	-
row	export_vcard	Export as vCard	cat FILE \\| cat > /dev/null	ratio<=5.0	1000000	fixed
row	export_csv	Export as CSV	cat FILE \\| cat > /dev/null	ratio<=5.0	1000000	fixed
row	query	quorvelin-cli query smith (mutt's query_command)	abook --mutt-query smith	ratio<=1.0	100000	-
row	query_accents	quorvelin-cli query müller (accents count: folded through ICU)	abook --mutt-query müller (its bytes as they are)	ratio<=1.0	100000	-
row	duplicates	quorvelin-cli duplicates	cat FILE > /dev/null	ratio<=3.0	100000	-
row	birthdays	quorvelin-cli birthdays (30 days)	cat FILE > /dev/null	ratio<=2.0	100000	-
EOF

# Each function below runs one side of a pair once and prints "seconds<TAB>peak KiB".
# $read holds the data file that only readers use, $write the one that is changed.
measure() { "$bench" measure "$@"; }
output() { : >"$scratch/work/$1"; echo "$scratch/work/$1"; }

ours_report() { measure --in "$read" --out "$(output report.ours)" -- "$bench" report "$query"; }
peer_report() { measure --out "$(output report.peer)" -- grep -c -i -F "$query" "$read/Quorvelin.dat"; }
ours_browse() { measure --in "$read" --out "$(output browse.ours)" -- "$bench" browse ""; }
peer_browse() { measure --out "$(output browse.peer)" -- grep -c -i -F "" "$read/Quorvelin.dat"; }
ours_browse_query() { measure --in "$read" --out "$(output browse_query.ours)" -- "$bench" browse "$query"; }
peer_browse_query() { peer_report; }
ours_statistics() { measure --in "$read" --out "$(output statistics.ours)" -- "$bench" statistics; }
peer_statistics() { measure --out /dev/null -- cat "$read/Quorvelin.dat"; }
ours_statistics_grep() { ours_statistics; }
peer_statistics_grep() { measure --out "$(output statistics.peer)" -- grep -c -F "|" "$read/Quorvelin.dat"; }
# Writers start on a quiet disk: sync first, outside the time.
ours_remove() { sync; measure --in "$write" --out "$(output remove.ours)" -- "$bench" remove "$middle"; }
peer_remove() { sync; measure --in "$write" -- cp Quorvelin.dat copy.dat --then sync copy.dat; }
ours_update() {
    sync
    measure --in "$write" --out "$(output update.ours)" -- "$bench" update "$last" "$changed_friend"
}
peer_update() { peer_remove; }
ours_append() { sync; measure --in "$write" --out "$(output append.ours)" -- "$bench" append "$new_friend"; }
peer_append() {
    sync
    measure --in "$write" -- bash -c 'printf "%s|" "$1" >>"$2"' append "$new_friend" copy.dat \
        --then sync copy.dat
}
ours_startup() { "$windows" startup --in "$read" "$main_title" -- "$program"; }
peer_startup() { "$windows" startup --in "$read" "Minimal FLTK window" -- "$minimal"; }
ours_show_report() { (cd "$read" && "$windows" show-report); }
# The vdir bridge: $bridged is a book with its cards in $bridged/cards from an earlier run; a
# first run starts from a copy of the book without any.
ours_vdir_unchanged() {
    measure --out "$(output vdir_unchanged.ours)" -- "$cli" --dir "$bridged" vdir "$bridged/cards"
}
peer_vdir_unchanged() {
    measure -- sh -c 'find "$1" -name "*.vcf" -printf "%T@ %i\n" >/dev/null && cat "$2" >/dev/null' \
        bridge "$bridged/cards" "$bridged/Quorvelin.dat"
}
ours_vdir_first() {
    rm -rf "$scratch/work/first" && mkdir "$scratch/work/first"
    cp "$read/Quorvelin.dat" "$scratch/work/first/"
    measure --out "$(output vdir_first.ours)" -- "$cli" --dir "$scratch/work/first" vdir \
        "$scratch/work/first/cards"
}
peer_vdir_first() {
    rm -rf "$scratch/work/copy"
    measure -- sh -c '"$1" --dir "$2" export --output "$3" 2>/dev/null && cp -r "$2/cards" "$4"' \
        export "$cli" "$bridged" "$scratch/work/export.vcf" "$scratch/work/copy"
}
# Import and export: $cards is the vCard file, $book the folder of the book it is imported into.
# cat copies the vCard file to a pipe, as the export writes to one.
peer_cat() { measure -- sh -c 'cat "$1" | cat >/dev/null' cat "$cards"; }
ours_import() {
    rm -rf "$book" && mkdir "$book"
    measure --out "$(output import.ours)" -- "$cli" --dir "$book" import "$cards"
}
peer_import() { peer_cat; }
ours_import_vobject() { ours_import; }
peer_import_vobject() {
    measure --out "$(output import.vobject)" -- /usr/bin/python3 "$root/bench/read_vcards.py" "$cards"
}
ours_import_abook() { ours_import; }
peer_import_abook() {
    rm -f "$scratch/work/abook.out"
    measure -- abook --convert --informat vcard --infile "$cards" --outformat abook \
        --outfile "$scratch/work/abook.out"
}
# What an import's durability costs on this disk without the reading: the flushes it makes,
# each of a few bytes: the journal and the folder, the book, the identities, the folder again
# once the journal is gone.
ours_import_flushes() { ours_import; }
peer_import_flushes() {
    rm -rf "$book" && mkdir "$book"
    measure -- sh -c 'cd "$1" && printf j >J && sync J . && printf "x|" >D && sync D &&
        printf i >I && sync I && rm J && sync .' flushes "$book"
}
# The import through the window, in a process of its own with the book as its current directory;
# the window runs quorvelin-cli for the preview and the import.
import_window() {
    rm -rf "$book" && mkdir "$book"
    (cd "$book" && "$windows" import-window "$1" "$cards" "$cli")
}
ours_import_window() { import_window import; }
peer_import_window() {
    rm -rf "$book" && mkdir "$book"
    measure --out /dev/null -- "$cli" --dir "$book" import "$cards"
}
ours_import_waiting() { import_window longest-wait; }
ours_import_preview() { import_window preview; }
peer_import_preview() { "$windows" read-contacts "$cards"; }
export_as() {
    measure -- sh -c '"$1" --dir "$2" export --format "$3" 2>"$4" | cat >/dev/null' export \
        "$cli" "$book" "$1" "$(output "export_$1.ours")"
}
ours_export_vcard() { export_as vcard; }
peer_export_vcard() { peer_cat; }
ours_export_csv() { export_as csv; }
peer_export_csv() { peer_cat; }
# mutt's query: $queried is a book imported from $cards, $scratch/work/abook.data the same
# cards converted for abook, both made once, untimed. abook looks in names and e-mail addresses
# alone, Quorvelin in the whole text; both print a first line and then one line per address.
query_as() { measure --out "$(output "$1.ours")" -- "$cli" --dir "$queried" query "$2"; }
peer_query_as() {
    measure --out "$(output "$1.peer")" -- abook --datafile "$scratch/work/abook.data" \
        --mutt-query "$2"
}
ours_query() { query_as query smith; }
peer_query() { peer_query_as query smith; }
ours_query_accents() { query_as query_accents müller; }
peer_query_accents() { peer_query_as query_accents müller; }

# The tidy book's readers, the real command on the book, against cat of the same file.
ours_duplicates() { measure --out "$(output duplicates.ours)" -- "$cli" --dir "$read" duplicates; }
peer_duplicates() { peer_statistics; }
ours_birthdays() { measure --out "$(output birthdays.ours)" -- "$cli" --dir "$read" birthdays; }
peer_birthdays() { peer_statistics; }

# pair ID RUN: runs both sides, ours first in odd runs and the peer first in even ones.
pair() {
    local id=$1 run=$2 ours peer="-	-"
    if ! declare -F "peer_$id" >/dev/null; then
        ours=$("ours_$id")
    elif [ $((run % 2)) -eq 1 ]; then
        ours=$("ours_$id")
        peer=$("peer_$id")
    else
        peer=$("peer_$id")
        ours=$("ours_$id")
    fi
    printf 'run\t%s\t%s\t%s\t%s\t%s\n' "$friends" "$id" "$run" "$ours" "$peer" >>"$runs_file"
}

# count FILE: the first number in what one side printed; the statistics text gives its count
# of friends.
count() {
    [ -f "$scratch/work/$1" ] || return 0
    sed -n 's/^Number of "friends": //p' "$scratch/work/$1" | grep . ||
        head -n 1 "$scratch/work/$1" | awk '{print $1}'
}
# check WHAT OURS PEER: both sides must have counted the same friends.
check() {
    local ours peer
    [ -f "$scratch/work/$2" ] && [ -f "$scratch/work/$3" ] || return 0
    ours=$(count "$2")
    peer=$(count "$3")
    if [ "$ours" != "$peer" ]; then
        echo "run.sh: $1: Quorvelin counted $ours, the peer $peer" >&2
        exit 1
    fi
}

for friends in $sizes; do
    echo "== $friends friends" >&2
    rm -rf "$scratch/work"
    mkdir -p "$scratch/work/read" "$scratch/work/write"
    read="$scratch/work/read"
    write="$scratch/work/write"
    "$bench" generate "$friends" "$read/Quorvelin.dat" >&2
    cp "$build/program/Quorvelin.help.html" "$read/"
    cp "$read/Quorvelin.dat" "$write/Quorvelin.dat"
    cat "$read/Quorvelin.dat" "$write/Quorvelin.dat" >/dev/null
    middle=$((friends / 2))
    ids="report browse browse_query statistics statistics_grep remove update append startup"
    if [ "$friends" -eq 10000 ]; then
        ids="$ids show_report vdir_unchanged vdir_first"
        # The book with its cards, for the bridge's runs with nothing changed and the peers.
        bridged="$scratch/work/bridged"
        mkdir -p "$bridged"
        cp "$read/Quorvelin.dat" "$bridged/"
        "$cli" --dir "$bridged" vdir "$bridged/cards" >/dev/null
    fi
    # Duplicates keep a hash of each key in memory: up to 1M friends.
    if [ "$friends" -le 1000000 ]; then ids="$ids duplicates birthdays"; fi
    if [ -n "$only" ]; then ids=$only; fi
    for run in $(seq "$runs"); do
        # Each removal takes one friend away, so the last friend's number drops by one a run.
        last=$((friends - run))
        for id in $ids; do
            case "$id" in import* | export_vcard | export_csv | query*) continue ;; esac
            pair "$id" "$run"
        done
        if [ "$run" -eq 1 ]; then
            check "report" report.ours report.peer
            check "browsing pass with a query" browse_query.ours report.peer
            check "statistics" statistics.ours statistics.peer
            check "browsing pass" browse.ours statistics.peer
            # The first bridge run wrote a card for every friend, and one with nothing changed
            # wrote none.
            for said in vdir_first vdir_unchanged; do
                [ -f "$scratch/work/$said.ours" ] || continue
                got=$(sed -n 's/.*Vdir: \([0-9]*\) cards\{0,1\} written.*/\1/p' "$scratch/work/$said.ours")
                want=$([ "$said" = vdir_first ] && echo "$friends" || echo 0)
                if [ "$got" != "$want" ]; then
                    echo "run.sh: $said wrote ${got:-no} cards, not $want" >&2
                    exit 1
                fi
            done
        fi
    done
    rm -rf "$scratch/work"
done

# number FILE PATTERN: the number in the line of FILE that sed's PATTERN picks out.
number() { [ -f "$scratch/work/$1" ] && sed -n "$2" "$scratch/work/$1" | head -n 1 || true; }
# The import and export of vCard files, on the same machinery.
for friends in $contacts; do
    echo "== $friends contacts" >&2
    rm -rf "$scratch/work"
    mkdir -p "$scratch/work"
    cards="$scratch/work/cards.vcf"
    book="$scratch/work/book"
    "$bench" vcards "$friends" "$cards" >&2
    # The first import, untimed, makes the book the exports read and warms the page cache.
    ours_import >/dev/null
    ids="import import_vobject export_vcard export_csv"
    # A small import beside abook and beside its own flushes: its fixed cost.
    if [ "$friends" -le 10000 ]; then
        ids="$ids import_abook import_flushes"
    fi
    # Through the window up to 100K contacts.
    if [ "$friends" -le 100000 ]; then
        ids="$ids import_window import_waiting import_preview"
    fi
    # mutt's query up to 100K contacts, beside abook's.
    if [ "$friends" -le 100000 ]; then
        ids="$ids query query_accents"
    fi
    if [ -n "$only" ]; then ids=$only; fi
    case " $ids " in
        *" query"*)
            queried="$scratch/work/queried"
            mkdir -p "$queried"
            "$cli" --dir "$queried" import "$cards" >/dev/null
            abook --convert --informat vcard --infile "$cards" --outformat abook \
                --outfile "$scratch/work/abook.data"
            ;;
    esac
    for run in $(seq "$runs"); do
        for id in $ids; do
            case "$id" in import* | export_vcard | export_csv | query*) ;; *) continue ;; esac
            if [ "$id" = import_vobject ] && [ "$friends" -ge 100000 ] &&
                [ "$run" -gt "$vobject_runs" ]; then
                continue
            fi
            pair "$id" "$run"
        done
        # Every side read every card: the import added each as a friend, vobject read each,
        # each export wrote each friend.
        # The query for smith: the same addresses on both sides.
        if [ -f "$scratch/work/query.ours" ] && [ -f "$scratch/work/query.peer" ] &&
            [ "$(wc -l <"$scratch/work/query.ours")" != "$(wc -l <"$scratch/work/query.peer")" ]; then
            echo "run.sh: $friends contacts: query found $(wc -l <"$scratch/work/query.ours")" \
                "lines, abook $(wc -l <"$scratch/work/query.peer")" >&2
            exit 1
        fi
        for got in "$(number import.ours 's/^Added \([0-9]*\) friends.*/\1/p')" \
            "$(number import.vobject 's/^\([0-9]*\) cards$/\1/p')" \
            "$(number export_vcard.ours 's/^Exported \([0-9]*\) friends.*/\1/p')" \
            "$(number export_csv.ours 's/^Exported \([0-9]*\) friends.*/\1/p')"; do
            if [ -n "$got" ] && [ "$got" != "$friends" ]; then
                echo "run.sh: $friends contacts: a side counted $got" >&2
                exit 1
            fi
        done
        rm -f "$scratch/work"/*.ours "$scratch/work"/*.peer "$scratch/work/import.vobject"
    done
    rm -rf "$scratch/work"
done

{
    echo "## Machine"
    echo
    echo "- CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores;" \
        "memory: $(free -g | awk '/^Mem:/ {print $2}') GiB; kernel $(uname -r)"
    echo "- Scratch file system: $(df -T "$scratch" | awk 'NR == 2 {print $2}')" \
        "on $(df "$scratch" | awk 'NR == 2 {print $1}')"
    echo "- $(grep --version | head -n 1), $(cat --version | head -n 1)," \
        "$(c++ --version | head -n 1), FLTK $(fltk-config --version 2>/dev/null || echo '?')," \
        "build type $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
    echo "- $runs runs of each pair, $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo
    echo "## Medians"
    echo
    "$bench" summarize "$runs_file"
} | tee "$scratch/results.md"
