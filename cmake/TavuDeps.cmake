# Third-party libraries, all from Debian packages installed by scripts/setup.
# The Windows build takes them from the static prefix of scripts/windows-deps.
if(WIN32)
  # Static archives only, so the program imports nothing but system DLLs.
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  add_link_options(-static -static-libgcc -static-libstdc++)
  # The objects' line tables would make each program five times its size,
  # and copying them is a quarter of every link with GNU ld (the mingw g++
  # takes no other linker). Nothing reads them on Windows; the symbol table
  # stays, so a backtrace still names the functions.
  add_link_options(-Wl,--strip-debug)
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(SDL2 REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
pkg_check_modules(NGTCP2 REQUIRED IMPORTED_TARGET libngtcp2 libngtcp2_crypto_gnutls)
add_library(tavu_libsecret INTERFACE)
if(WIN32)
  # A static link needs the libraries' own dependencies too (pkg-config's
  # private ones, with the Windows system libraries they call).
  set_property(TARGET PkgConfig::GNUTLS APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${GNUTLS_STATIC_LDFLAGS})
  # ngtcp2's CMake installs its static archives as lib*_static.a, while its
  # pkg-config files name lib*.a: link the archives by their real names, the
  # crypto helper before the library it calls.
  find_library(TAVU_NGTCP2_CRYPTO_ARCHIVE NAMES ngtcp2_crypto_gnutls_static HINTS ${NGTCP2_LIBRARY_DIRS} REQUIRED
    NO_DEFAULT_PATH)
  find_library(TAVU_NGTCP2_ARCHIVE NAMES ngtcp2_static HINTS ${NGTCP2_LIBRARY_DIRS} REQUIRED NO_DEFAULT_PATH)
  set_property(TARGET PkgConfig::NGTCP2 PROPERTY INTERFACE_LINK_LIBRARIES
    ${TAVU_NGTCP2_CRYPTO_ARCHIVE} ${TAVU_NGTCP2_ARCHIVE} PkgConfig::GNUTLS ws2_32)
  set_property(TARGET PkgConfig::NGTCP2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS NGTCP2_STATICLIB)
  # libcurl is a static archive built with autotools: its compile
  # definition and the libraries it calls come from here.
  set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
  set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    PkgConfig::GNUTLS ZLIB::ZLIB ws2_32 crypt32 bcrypt advapi32)
  # The static SDL is the one SDL target.
  if(NOT TARGET SDL2::SDL2 AND TARGET SDL2::SDL2-static)
    add_library(SDL2::SDL2 ALIAS SDL2::SDL2-static)
  endif()
else()
  pkg_check_modules(LIBSECRET REQUIRED libsecret-1)
  # libsecret's pkg-config flags carry -pthread, whose _REENTRANT would split
  # the precompiled headers; only its include folders and libraries are taken.
  target_include_directories(tavu_libsecret SYSTEM INTERFACE ${LIBSECRET_INCLUDE_DIRS})
  target_link_libraries(tavu_libsecret INTERFACE ${LIBSECRET_LINK_LIBRARIES} Threads::Threads)
endif()

# Standalone Asio is header-only.
add_library(tavu_asio INTERFACE)
target_compile_definitions(tavu_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
  # Asio picks aligned_alloc or operator new from a libstdc++ macro that only
  # shows after a standard header, so include order could mix allocators
  # between files. Pin one choice.
  ASIO_DISABLE_STD_ALIGNED_ALLOC)
# Asio 1.22 recognises C++20 coroutines in clang only through the old
# coroutines TS macro; clang 16 implements the standard ones.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(tavu_asio INTERFACE ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 falsely flags the frames of Asio's lambda coroutines.
  target_compile_options(tavu_asio INTERFACE -Wno-mismatched-new-delete)
endif()
target_link_libraries(tavu_asio INTERFACE Threads::Threads)
if(WIN32)
  # Debian's Asio headers, copied into the prefix; Asio's sockets need Winsock.
  target_include_directories(tavu_asio SYSTEM INTERFACE "${TAVU_WINDOWS_PREFIX}/include")
  target_compile_definitions(tavu_asio INTERFACE _WIN32_WINNT=0x0A00)
  target_link_libraries(tavu_asio INTERFACE ws2_32 mswsock)
endif()

if(TAVU_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TAVU_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
