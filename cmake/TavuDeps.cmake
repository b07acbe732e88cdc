# Third-party libraries, all from Debian packages installed by scripts/setup.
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
pkg_check_modules(LIBSECRET REQUIRED libsecret-1)
# libsecret's pkg-config flags carry -pthread, whose _REENTRANT would split the
# precompiled headers; only its include folders and libraries are taken.
add_library(tavu_libsecret INTERFACE)
target_include_directories(tavu_libsecret SYSTEM INTERFACE ${LIBSECRET_INCLUDE_DIRS})
target_link_libraries(tavu_libsecret INTERFACE ${LIBSECRET_LINK_LIBRARIES} Threads::Threads)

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

if(TAVU_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TAVU_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
