# What the cross builds for Debian's other architectures share: Debian's cross
# compiler for WENDLE_CROSS_TRIPLET, the target's libraries from multiarch
# (zlib1g-dev:ARCH), and qemu-user (WENDLE_CROSS_EMULATOR) to run the tests
# (tools/packages.txt). Included by arm64.cmake and armhf.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${WENDLE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${WENDLE_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${WENDLE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${WENDLE_CROSS_TRIPLET} /usr/lib/${WENDLE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# binfmt_misc may not be there: each program is started by the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR ${WENDLE_CROSS_EMULATOR})
# A dynamically linked program that starts a thread can hang under
# qemu-user: the programs and tests are static.
set(WENDLE_STATIC ON CACHE BOOL "Link the programs and tests statically")
