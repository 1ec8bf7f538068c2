#!/usr/bin/env bash
# Configures and builds the given targets, or everything, in ./build (the
# "default" preset of CMakePresets.json).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Configured on every run: CMake redoes only what changed.
cmake --preset default
# Two jobs unless JOBS says otherwise: the machines this is built on have two
# cores, and JUCE is heavy.
if [ $# -gt 0 ]; then
    cmake --build --preset default -j "${JOBS:-2}" --target "$@"
else
    cmake --build --preset default -j "${JOBS:-2}"
fi
