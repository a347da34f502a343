# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix thread model, so
# std::thread and std::mutex work). Executables run under wine, which lets CTest
# run the test suite and gtest_discover_tests list the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARVANE_MINGW_TRIPLET}-windres)

# The MinGW system root, then the prefix holding the libraries built for it
# (scripts/windows-deps.sh); CMAKE_PREFIX_PATH points there.
set(CMAKE_FIND_ROOT_PATH /usr/${ZARVANE_MINGW_TRIPLET})
if(ZARVANE_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ZARVANE_MINGW_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${ZARVANE_MINGW_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: no libgcc, libstdc++ or winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# wine-run.sh starts a program again when wine failed to start it at all.
find_program(ZARVANE_WINE NAMES wine wine64)
if(ZARVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${ZARVANE_WINE})
endif()
