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

# Standalone Asio is header-only.
add_library(tavu_asio INTERFACE)
target_compile_definitions(tavu_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(tavu_asio INTERFACE Threads::Threads)

if(TAVU_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TAVU_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
