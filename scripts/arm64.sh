#!/usr/bin/env bash
# Linux on 64-bit ARM, cross-built on Debian from the same sources as x86-64,
# and its checks under qemu-user.
#
#   scripts/arm64.sh build    (make arm64) installs the aarch64 cross compilers,
#       qemu-user and the arm64 libraries beside this machine's own (Debian
#       multiarch), cross-builds the plug-ins (VST3, LV2, Standalone), the tools
#       and the tests in build-arm64, and writes dist/ with the archive a Linux
#       arm64 user unpacks
#   scripts/arm64.sh test     (make test-arm64) the above, then this machine's
#       render tools (the renders compared with), and every ARM test under qemu
#       (ctest): the engines' tests once per ARM instruction set, the plug-ins
#       as hosts load them, renders against x86-64's, the real-time probe
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-build}
# The folder of the preset "arm64" (CMakePresets.json).
arm_dir=build-arm64
source scripts/timings.sh

dependencies() {
    local sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    # The arm64 packages come from the same archive as this machine's, once
    # dpkg takes the architecture; install-deps.sh then updates the lists.
    dpkg --print-foreign-architectures | grep -qx arm64 || "${sudo_cmd[@]}" dpkg --add-architecture arm64
    local arm64=(libhwy-dev libgtest-dev liblilv-dev libfreetype-dev libfontconfig-dev libx11-dev libxext-dev
                 libxinerama-dev libxrandr-dev libxcursor-dev libasound2-dev libpng-dev libjpeg-dev zlib1g-dev)
    bash scripts/install-deps.sh g++-aarch64-linux-gnu qemu-user python3-numpy python3-soundfile python3-mido \
        "${arm64[@]/%/:arm64}"
}

build() {
    timed dependencies dependencies
    timed cross-build cross_build
    timed dist package
}

cross_build() {
    # Configured on every run: CMake redoes only what changed.
    cmake --preset arm64
    cmake --build --preset arm64 -j "${JOBS:-2}"
}

# Every ARM test under qemu, and the renders' report.
run_tests() {
    ctest --preset arm64
    cat "$arm_dir/tests/arm64/renders/report.txt"
}

# dist/: the archive a Linux arm64 user unpacks (CPack, from the install rules
# of cmake/Arm64Plugin.cmake).
package() {
    local archive
    mkdir -p dist
    rm -f dist/*-linux-arm64.tar.gz
    (cd "$arm_dir" && cpack -G TGZ --config CPackConfig.cmake > cpack.log) || { cat "$arm_dir/cpack.log"; exit 1; }
    rm -rf dist/_CPack_Packages
    archive=$(ls dist/*-linux-arm64.tar.gz)
    echo "Wrote $archive:"
    tar tzf "$archive" | grep -v '\.vstpreset$' | grep -v '/$' | sed 's/^/  /'
    echo "  ... and $(tar tzf "$archive" | grep -c '\.vstpreset$') factory presets in Presets/"
}

case $what in
build)
    build
    ;;
test)
    build
    # This machine's renders, which the ARM ones are compared with (in build).
    timed "x86-64 render tools" bash scripts/build.sh render engine_render
    timed "tests under qemu" run_tests
    ;;
*)
    echo "usage: scripts/arm64.sh build|test" >&2
    exit 2
    ;;
esac

report_timings ARM
