# Cross build of the Windows console programs and of KravixPlugin64.dll with Debian's
# MinGW-w64 toolchain (package g++-mingw-w64-x86-64-posix). The posix variant is the one whose
# libstdc++ has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KRAVIX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KRAVIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KRAVIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KRAVIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KRAVIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in, the C++ runtime and winpthreads included, so that an .exe runs on a
# Windows machine with nothing installed (plugin/CMakeLists.txt links the DLL the same way).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
