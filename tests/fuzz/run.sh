#!/bin/bash
# Runs each fuzz target for SECONDS on a fresh copy of its seed corpus (and
# the crashes found before), and says per target how many inputs it ran,
# how large its corpus grew and what it found. Exits 1 when anything was.
# FUZZ_SEED, when set, fixes libFuzzer's seed: CI replays the same mutations
# each time, so it only fails on a change, while runs by hand explore anew.
#     tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
set -uo pipefail

build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(script_reader leading_number placement picture_loader gif_frames)

found=0
for target in "${targets[@]}"; do
    corpus=$build/fuzz/corpus/$target
    findings=$build/fuzz/findings/$target
    log=$build/fuzz/$target.log
    rm -rf "$corpus" "$findings"
    mkdir -p "$corpus" "$findings"
    cp "$here/corpus/$target"/* "$corpus"/
    inputs=("$corpus")
    [ -d "$here/regressions/$target" ] && inputs+=("$here/regressions/$target")

    "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 ${FUZZ_SEED:+-seed="$FUZZ_SEED"} \
        -print_final_stats=1 -artifact_prefix="$findings/" "${inputs[@]}" >"$log" 2>&1
    status=$?

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    size=$(find "$corpus" -type f | wc -l)
    bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{ total += $1 } END { print total + 0 }')
    artifacts=$(find "$findings" -type f | wc -l)
    if [ "$status" -eq 0 ] && [ "$artifacts" -eq 0 ]; then
        echo "fuzz $target: ${runs:-?} runs in ${seconds} s, corpus $size inputs ($bytes bytes), nothing found"
    else
        found=1
        echo "fuzz $target: FOUND (exit $status), ${runs:-?} runs, corpus $size inputs; inputs in $findings, log in $log"
        grep -m 5 -E 'ERROR|expected|SUMMARY' "$log" | sed 's/^/    /'
    fi
done
exit $found
