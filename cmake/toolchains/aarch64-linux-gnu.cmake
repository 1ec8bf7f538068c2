# Cross-compiling for 64-bit ARM Linux with Debian's aarch64-linux-gnu compilers,
# against the arm64 libraries installed beside this machine's own (Debian
# multiarch: /usr/lib/aarch64-linux-gnu). Used by scripts/arm64.sh. Compilers
# and find modes only: how the ARM programs run here (under qemu-user) is set in
# cmake/Arm64.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch keeps both architectures under one root: libraries and packages are
# found in the aarch64 folders that CMake's library architecture selects, and
# pkg-config reads the arm64 packages' files only. Programs run during the
# build (juceaide, pkg-config) are this machine's own.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
