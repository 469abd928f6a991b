#!/usr/bin/env bash
# Builds the fuzzers with clang (AddressSanitizer and UBSan on) and runs each for a while.
#   fuzz/run.sh [seconds per fuzzer, default 60] [build folder, default build-fuzz]
# A fuzzer runs on one core: as many run at once as the machine has cores (QUORVELIN_FUZZ_JOBS
# sets another number), each for its whole time.
# Each fuzzer starts from its committed corpus (fuzz/corpus/<name>) and the inputs that once
# broke a check (fuzz/regressions/<name>); what it finds on the way stays in the build folder.
# An input that breaks a check is written to <build>/artifacts/ and the script fails: copy it
# into fuzz/regressions/<name>/ so that the regular tests replay it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build-fuzz}

CC=clang CXX=clang++ CXXFLAGS="-Werror" cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVELIN_FUZZ=ON -DQUORVELIN_SANITIZE=address,undefined -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

mkdir -p "$build/artifacts"
jobs=${QUORVELIN_FUZZ_JOBS:-$(nproc)}

# fuzz NAME: runs that fuzzer for its time; what it says goes to $build/NAME.summary, and
# $build/NAME.failed tells that a check broke.
fuzz() {
    local name=$1 found="$build/found/$1"
    local seeds=("fuzz/corpus/$name")
    [ -d "fuzz/regressions/$name" ] && seeds+=("fuzz/regressions/$name")
    if "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
        -rss_limit_mb=4096 -artifact_prefix="$build/artifacts/$name-" "$found" "${seeds[@]}" \
        > "$build/$name.log" 2>&1
    then
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' \
            "$build/$name.log" | sed "s/^stat::/$name: /"
    else
        touch "$build/$name.failed"
        echo "$name: a check broke; the log's end follows, the input is in $build/artifacts/"
        tail -40 "$build/$name.log"
    fi > "$build/$name.summary"
}

names=()
for fuzzer in "$build"/fuzz/*_fuzzer; do
    name=$(basename "$fuzzer" _fuzzer)
    names+=("$name")
    mkdir -p "$build/found/$name" "fuzz/corpus/$name"
    rm -f "$build/$name.failed"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    echo "== fuzzing $name for ${seconds}s"
    fuzz "$name" &
done
wait

status=0
for name in "${names[@]}"; do
    cat "$build/$name.summary"
    if [ -e "$build/$name.failed" ]; then
        status=1
    fi
done
exit "$status"
