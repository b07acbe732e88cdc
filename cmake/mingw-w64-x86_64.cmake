# Cross-compiling for Windows x86-64 with Debian's mingw-w64 (posix threads).
# Used by the `windows` preset and by scripts/windows-deps for the libraries.
#
# TAVU_WINDOWS_PREFIX is the library prefix scripts/windows-deps built. When it
# is not given, the script is asked where its prefix for this tree is, again
# at every configure (a changed script or package version means a new
# prefix); it builds nothing then and fails when the prefix is missing.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tavu_mingw_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tavu_mingw_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tavu_mingw_host}-g++-posix)
set(CMAKE_RC_COMPILER ${tavu_mingw_host}-windres)

# try_compile projects re-read this file without the cache: pass the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVU_WINDOWS_PREFIX)
if(DEFINED ENV{TAVU_WINDOWS_PREFIX})
  set(TAVU_WINDOWS_PREFIX "$ENV{TAVU_WINDOWS_PREFIX}")
elseif(NOT TAVU_WINDOWS_PREFIX OR TAVU_WINDOWS_PREFIX_FROM_SCRIPT)
  execute_process(
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps" --print-prefix
    OUTPUT_VARIABLE tavu_found_prefix
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE tavu_prefix_result)
  if(NOT tavu_prefix_result EQUAL 0)
    message(FATAL_ERROR "The Windows libraries are not built: run scripts/windows-deps first")
  endif()
  set(TAVU_WINDOWS_PREFIX "${tavu_found_prefix}" CACHE PATH "Prefix of the Windows libraries (scripts/windows-deps)"
    FORCE)
  set(TAVU_WINDOWS_PREFIX_FROM_SCRIPT ON CACHE INTERNAL "TAVU_WINDOWS_PREFIX came from scripts/windows-deps")
endif()
# Child processes of the configure step (try_compile) see it too.
set(ENV{TAVU_WINDOWS_PREFIX} "${TAVU_WINDOWS_PREFIX}")

set(CMAKE_FIND_ROOT_PATH "${TAVU_WINDOWS_PREFIX}" /usr/${tavu_mingw_host})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the Windows libraries' files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${TAVU_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${tavu_mingw_host}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
