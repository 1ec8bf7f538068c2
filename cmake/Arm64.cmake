# Linux on 64-bit ARM: cross-built on Debian (cmake/toolchains/aarch64-linux-gnu.cmake,
# scripts/arm64.sh), its programs run here under qemu-user. Included right
# after project().

# The processor qemu presents to the programs of this build: the factory-preset
# writer and the LV2 metadata writer during the build, the tests after it. A
# Cortex-A72 offers NEON and no SVE, as Apple silicon and most ARM boards do;
# tests/arm64 runs the engines' tests on processors with SVE and SVE2 as well.
find_program(BRASSGATE_QEMU qemu-aarch64 REQUIRED)
set(BRASSGATE_QEMU_CPU cortex-a72 CACHE STRING "The ARM processor qemu presents to this build's programs")
set(CMAKE_CROSSCOMPILING_EMULATOR "${BRASSGATE_QEMU};-cpu;${BRASSGATE_QEMU_CPU}"
    CACHE STRING "Runs the ARM programs of this build")

# Under emulation a speed figure means nothing, so there are no benchmarks.
set(BRASSGATE_BUILD_BENCHMARKS OFF)

# Plugin.cmake adds the arm64 distribution, tests/CMakeLists.txt the ARM checks.
set(BRASSGATE_ARM64_BUILD ON)
