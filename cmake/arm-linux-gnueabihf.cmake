# Cross build for the instrument's board: 32-bit ARM Linux (hard float) with
# Debian's cross compiler and the armhf libraries of the multiarch install.
# Programs built here run on this machine under qemu-arm (tests, discovery).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# The cross libc lives in /usr/arm-linux-gnueabihf; the armhf libraries
# (lzo2, zlib) in /usr/lib/arm-linux-gnueabihf. Programs of the host are
# found on the host.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# qemu-arm runs the programs with the cross libc's loader; the library path
# keeps that loader with its own libc (the multiarch libc6:armhf, which the
# armhf libraries bring along, is another build and must not be mixed in).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf
    -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib)

# GoogleTest has no armhf package: build it from Debian's sources.
set(KRV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built into the tests")
