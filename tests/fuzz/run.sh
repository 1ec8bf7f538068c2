#!/usr/bin/env bash
# The state fuzzer's bounded run, as a ctest entry of the fuzzing build
# (`ctest --preset fuzz`, which scripts/sanitize.sh runs): FUZZ_RUNS inputs
# (default 20000) on the restore path a host takes, seeded with the states the
# plug-in saves, their damaged variants and every damaged state that ever broke
# a restore, and guided by the dictionary. An input that takes more than 20 s
# counts as a hang.
#
#   tests/fuzz/run.sh FUZZER WORK_DIR TESTS_DIR
set -euo pipefail
fuzzer=$1 work=$2 tests=$3
corpus="$work/corpus" seeds="$work/seeds" artifacts="$work/crashes"
mkdir -p "$corpus" "$artifacts"
runs=${FUZZ_RUNS:-20000}
echo "State fuzzer: $runs inputs"
if ! BRASSGATE_FUZZ_SEEDS="$seeds" "$fuzzer" -runs="$runs" -seed=1 -max_len=8192 \
        -dict="$tests/fuzz/state.dict" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$corpus" "$seeds" "$tests/data/damaged-states"; then
    echo "The state fuzzer found a crash: keep its input (in $artifacts) in tests/data/damaged-states/ and fix it."
    exit 1
fi
