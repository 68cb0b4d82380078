# Cross build for Debian 12 armhf (the NAS's 32-bit ARM processor) with
# Debian's cross compiler over a sysroot of unpacked armhf packages
# (scripts/test-armhf makes one). Test programs run under qemu-user.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake -DEKVANE_ARMHF_SYSROOT=/path ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# try_compile projects read this file again without the cache: the sysroot
# travels through the environment to them.
if(EKVANE_ARMHF_SYSROOT)
  set(ENV{EKVANE_ARMHF_SYSROOT} "${EKVANE_ARMHF_SYSROOT}")
elseif(DEFINED ENV{EKVANE_ARMHF_SYSROOT})
  set(EKVANE_ARMHF_SYSROOT "$ENV{EKVANE_ARMHF_SYSROOT}")
endif()
if(NOT EKVANE_ARMHF_SYSROOT OR NOT IS_DIRECTORY "${EKVANE_ARMHF_SYSROOT}/usr/include")
  message(FATAL_ERROR "EKVANE_ARMHF_SYSROOT must name an armhf root (scripts/test-armhf makes one)")
endif()

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_SYSROOT "${EKVANE_ARMHF_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${EKVANE_ARMHF_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${EKVANE_ARMHF_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${EKVANE_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig:${EKVANE_ARMHF_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Programs start through the guest's own loader and libraries, named
# outright: qemu-arm -L would also move every path the tests open (the
# sysroot's /etc in place of the machine's), and the cross toolchain's loader
# beside the guest's libc crashes every pthread_create.
find_program(EKVANE_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${EKVANE_QEMU_ARM}"
    "${EKVANE_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf/ld-linux-armhf.so.3"
    "--library-path"
    "${EKVANE_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf:${EKVANE_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf/pulseaudio")
