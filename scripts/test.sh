#!/usr/bin/env bash
# Builds everything and runs every test with ctest; then builds the sound library
# and its tests with Clang as well (build-clang, seconds) and runs them, so that a
# construct only GCC accepts can't come back.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# Debian's Ardour, for the tests of the plug-ins in a real DAW, and numpy and
# soundfile to read and measure their renders.
bash scripts/install-deps.sh ardour python3-numpy python3-soundfile
ctest --preset default

bash scripts/install-deps.sh clang
cmake --preset clang
cmake --build --preset clang -j "${JOBS:-2}"
ctest --preset clang
