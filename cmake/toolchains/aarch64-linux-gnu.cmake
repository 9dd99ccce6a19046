# Cross build for 64-bit Arm Linux on a Debian host with the arm64 foreign architecture:
#
#   scripts/bootstrap-arm64.sh
#   cmake -S . -B build-aarch64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
#
# Debian's cross compilers, the arm64 libraries and their .pc files from multiarch, and the
# user-mode emulator that runs the built programs and tests on this host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The target's libraries, headers and CMake packages are found in their multiarch directories;
# programs such as pkg-config and the emulator are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)

# Debian's packages of the target that cannot be installed beside the host's (the PostgreSQL server
# headers), as files: scripts/bootstrap-arm64.sh downloads them here.
set(NODESTAMP_CROSS_PACKAGES /var/cache/nodestamp/arm64)
