# A cross build for Debian's armhf (a Raspberry Pi) on an amd64 Debian machine:
# Debian's cross compiler (arm-linux-gnueabihf-g++), the target's zlib from multiarch
# (zlib1g-dev:armhf), and qemu-user to run the tests (tools/packages.txt).
#
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=tools/cross/armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# binfmt_misc may not be there: each program is started by the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
# A dynamically linked program that starts a thread can hang under
# qemu-user: the programs and tests are static.
set(WENDLE_STATIC ON CACHE BOOL "Link the programs and tests statically")
