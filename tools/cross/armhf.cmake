# A cross build for Debian's armhf (a 32-bit Raspberry Pi OS) on an amd64 Debian
# machine:
#
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=tools/cross/armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(WENDLE_CROSS_TRIPLET arm-linux-gnueabihf)
set(WENDLE_CROSS_EMULATOR qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
