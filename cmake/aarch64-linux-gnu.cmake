# Cross build for 64-bit ARM Linux (the Raspberry Pi's 64-bit system) with Debian's cross
# compiler, against Debian's arm64 libraries (dpkg --add-architecture arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PELORIN_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PELORIN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PELORIN_CROSS_TRIPLET}-g++)

# Debian's multiarch layout: the arm64 libraries live in /usr/lib/aarch64-linux-gnu beside the
# machine's own, and the headers in /usr/include are shared by both.
set(CMAKE_LIBRARY_ARCHITECTURE ${PELORIN_CROSS_TRIPLET})
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# FLTK's CMake files ask dpkg-architecture for the library folder, which answers with this one.
set(ENV{DEB_HOST_MULTIARCH} ${PELORIN_CROSS_TRIPLET})
