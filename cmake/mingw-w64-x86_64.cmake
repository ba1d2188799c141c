# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, so that
# std::thread works), linked statically: the programs need no DLL beyond the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KARVELO_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KARVELO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KARVELO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KARVELO_MINGW_PREFIX}-windres)
set(CMAKE_AR ${KARVELO_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KARVELO_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

# The cross-built libraries (scripts/windows-deps.sh: one prefix each, listed in
# build/windows-deps/prefixes.cmake, or a space-separated list in the environment while the
# libraries themselves are built) come before the cross sysroot.
set(CMAKE_FIND_ROOT_PATH /usr/${KARVELO_MINGW_PREFIX})
if(DEFINED ENV{KARVELO_WINDOWS_DEPS})
  separate_arguments(KARVELO_WINDOWS_DEPS UNIX_COMMAND "$ENV{KARVELO_WINDOWS_DEPS}")
elseif(EXISTS ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefixes.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefixes.cmake)
endif()
if(KARVELO_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${KARVELO_WINDOWS_DEPS})
  set(pkg_config_dirs "")
  foreach(prefix IN LISTS KARVELO_WINDOWS_DEPS)
    list(APPEND pkg_config_dirs ${prefix}/lib/pkgconfig)
  endforeach()
  string(REPLACE ";" ":" pkg_config_dirs "${pkg_config_dirs}")
  # pkg-config must see only the cross-built libraries, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "${pkg_config_dirs}")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
