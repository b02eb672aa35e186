# A cross build for Debian's arm64 (a Raspberry Pi) on an amd64 Debian machine:
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=tools/cross/arm64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WENDLE_CROSS_TRIPLET aarch64-linux-gnu)
set(WENDLE_CROSS_EMULATOR qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
