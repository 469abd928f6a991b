#!/usr/bin/env bash
# Builds the fuzzers with clang (AddressSanitizer and UBSan on) and runs each for a while.
#   fuzz/run.sh [seconds per fuzzer, default 60] [build folder, default build-fuzz]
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
status=0
for fuzzer in "$build"/fuzz/*_fuzzer; do
    name=$(basename "$fuzzer" _fuzzer)
    found="$build/found/$name"
    mkdir -p "$found" "fuzz/corpus/$name"
    seeds=("fuzz/corpus/$name")
    [ -d "fuzz/regressions/$name" ] && seeds+=("fuzz/regressions/$name")
    echo "== fuzzing $name for ${seconds}s"
    if "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$build/artifacts/$name-" "$found" "${seeds[@]}" > "$build/$name.log" 2>&1
    then
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' \
            "$build/$name.log" | sed "s/^stat::/$name: /"
    else
        status=1
        echo "$name: a check broke; the log's end follows, the input is in $build/artifacts/"
        tail -40 "$build/$name.log"
    fi
done
exit "$status"
