#!/usr/bin/env bash
# Builds the tests with sanitizers (Clang) and runs them through ctest; any
# report fails the run. The builds and the runs are presets of CMakePresets.json,
# which also hold the sanitizers' options.
#  1. AddressSanitizer + UndefinedBehaviorSanitizer (preset asan, build-asan):
#     the engine, processor and host tests, the host tests loading a VST3 module
#     built the same way; then (preset fuzz) the state fuzzer (libFuzzer) for a
#     bounded number of inputs on the restore path a host takes, seeded with
#     valid states and with every damaged state that ever broke a restore
#     (tests/data/damaged-states; tests/fuzz/run.sh).
#  2. ThreadSanitizer (preset tsan, build-tsan): the editor-lifetime tests, which
#     open and close the editor while blocks play on another thread.
# FUZZ_RUNS sets the number of fuzz inputs (default 20000), JOBS the build's jobs (2).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang libclang-rt-14-dev

seconds() { date +%s; }
start=$(seconds)

# Configured on every run: CMake redoes only what changed, and a new option
# reaches an existing build tree too. The compilers are fixed when a tree is
# first made.
echo "== AddressSanitizer + UndefinedBehaviorSanitizer: build"
cmake --preset asan
cmake --build --preset asan -j "${JOBS:-2}"
built=$(seconds)

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: tests"
ctest --preset asan
tested=$(seconds)

echo "== State fuzzer: ${FUZZ_RUNS:-20000} inputs"
ctest --preset fuzz --verbose
fuzzed=$(seconds)

echo "== ThreadSanitizer: build"
cmake --preset tsan
cmake --build --preset tsan -j "${JOBS:-2}"

echo "== ThreadSanitizer: editor lifetime tests"
ctest --preset tsan
done_at=$(seconds)

echo "== Sanitizer run done: ASan/UBSan build $((built - start)) s, tests $((tested - built)) s," \
     "fuzzing $((fuzzed - tested)) s, TSan build and tests $((done_at - fuzzed)) s"
