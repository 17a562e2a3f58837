# Windows executables built on Linux with mingw-w64 and run under Wine.
# The posix thread model: GCC 12's win32 model has no std::thread or
# std::mutex, which the run's event thread and unit table need.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Everything linked statically, the C++ and thread runtimes included, so
# that an .exe runs on a machine with no toolchain DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Test programs, and GoogleTest's discovery of their tests, run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
