# A cross build for Debian's arm64 (a Raspberry Pi) on an amd64 Debian machine:
# Debian's cross compiler (aarch64-linux-gnu-g++), the target's zlib from multiarch
# (zlib1g-dev:arm64), and qemu-user to run the tests (tools/packages.txt).
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=tools/cross/arm64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# binfmt_misc may not be there: each program is started by the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
# A dynamically linked program that starts a thread can hang under
# qemu-user: the programs and tests are static.
set(WENDLE_STATIC ON CACHE BOOL "Link the programs and tests statically")
