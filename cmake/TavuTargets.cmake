# ---- precompiled headers
#
# The heavy third-party headers (the standard library, fmt, nlohmann, Asio,
# GoogleTest) are compiled once per kind of target and shared through
# REUSE_FROM: a target reuses the header of the kind whose flags it shares.
# Asio's definitions differ from everything else's, so its targets have their
# own kinds. TAVU_PCH=OFF builds without them.
set(TAVU_PCH_STD_HEADERS
  <algorithm> <array> <chrono> <cstdint> <cstring> <expected> <functional> <map> <memory>
  <optional> <span> <string> <string_view> <tuple> <type_traits> <utility> <variant> <vector>)
# nlohmann brings <iomanip>, whose std::quoted wins argument-dependent lookup
# over a file's own quoted(); only the areas that write JSON get it.
set(TAVU_PCH_COMMON_HEADERS ${TAVU_PCH_STD_HEADERS} <fmt/format.h>)
set(TAVU_PCH_JSON_HEADERS ${TAVU_PCH_COMMON_HEADERS} <nlohmann/json.hpp>)
set(TAVU_PCH_TEST_HEADERS ${TAVU_PCH_COMMON_HEADERS} <filesystem> <fstream> <sstream> <gtest/gtest.h>)

# tavu_pch_kind(<kind> <deps> <headers...>): an object library holding one
# precompiled header, built from an empty file with the given usage deps.
function(tavu_pch_kind kind deps)
  set(stub "${PROJECT_BINARY_DIR}/pch/${kind}.cpp")
  if(NOT EXISTS "${stub}")
    file(WRITE "${stub}" "// Owns the ${kind} precompiled header; compiles to nothing.\n")
  endif()
  add_library(${kind} OBJECT "${stub}")
  target_link_libraries(${kind} PRIVATE ${deps})
  target_precompile_headers(${kind} PRIVATE ${ARGN})
endfunction()

function(tavu_pch_kinds)
  if(NOT TAVU_PCH)
    return()
  endif()
  tavu_pch_kind(tavu_pch_common "fmt::fmt" ${TAVU_PCH_COMMON_HEADERS})
  tavu_pch_kind(tavu_pch_json "fmt::fmt;nlohmann_json::nlohmann_json" ${TAVU_PCH_JSON_HEADERS})
  tavu_pch_kind(tavu_pch_asio "fmt::fmt;tavu_asio" ${TAVU_PCH_COMMON_HEADERS} <asio.hpp>)
  if(TAVU_BUILD_TESTS)
    tavu_pch_kind(tavu_pch_test "fmt::fmt;GTest::gtest" ${TAVU_PCH_TEST_HEADERS})
    tavu_pch_kind(tavu_pch_asio_test "fmt::fmt;GTest::gtest;tavu_asio"
      ${TAVU_PCH_TEST_HEADERS} <asio.hpp>)
  endif()
endfunction()

# tavu_use_pch(<target> <kind>): the target reuses that kind's header.
function(tavu_use_pch target kind)
  if(TAVU_PCH)
    target_precompile_headers(${target} REUSE_FROM ${kind})
  endif()
endfunction()

# Whether a target's link dependencies bring Asio's definitions.
function(tavu_links_asio out)
  set(${out} OFF PARENT_SCOPE)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^(tavu_asio|tavu_net|tavu_test_peers|tavu_shell)$")
      set(${out} ON PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# tavu_area(<target> [RECURSE] [PCH <kind>|NONE] [DEPS ...])
# One library per area folder, made of the .cpp files in that folder (and its
# subfolders with RECURSE). An area with no sources yet is an INTERFACE target,
# so dependants can already link it. Includes are written from the repo root.
function(tavu_area target)
  cmake_parse_arguments(ARG "RECURSE" "PCH" "DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  else()
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    if(TAVU_UNITY)
      # The batches follow the folder's file order, so an edit rebuilds the
      # files of its own batch only.
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TAVU_UNITY_BATCH_SIZE})
      # As for the test batches: g++ takes a batch's files for headers and
      # warns of their file-local types (a coroutine's frame among them).
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    tavu_links_asio(asio ${ARG_DEPS})
    if(ARG_PCH STREQUAL "NONE")
      # An area that does not link fmt cannot take a header compiled with
      # fmt's definitions.
    elseif(ARG_PCH)
      tavu_use_pch(${target} ${ARG_PCH})
    elseif(asio)
      tavu_use_pch(${target} tavu_pch_asio)
    else()
      tavu_use_pch(${target} tavu_pch_common)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# ThreadSanitizer does not find the symbolizer on PATH by itself; without it
# a report names no function.
find_program(TAVU_LLVM_SYMBOLIZER NAMES llvm-symbolizer-16 llvm-symbolizer)
set(tavu_tsan_symbolizer "")
if(TAVU_LLVM_SYMBOLIZER)
  set(tavu_tsan_symbolizer ":external_symbolizer_path=${TAVU_LLVM_SYMBOLIZER}")
endif()

# Environment every test runs with: headless SDL, no real audio device.
set(TAVU_TEST_ENV
  SDL_VIDEODRIVER=dummy
  SDL_AUDIODRIVER=dummy
  TAVU_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp${tavu_tsan_symbolizer}")

# Whether TAVU_TEST_TARGETS leaves <target> out of the build.
function(tavu_test_left_out out target)
  if(TAVU_TEST_TARGETS AND NOT target IN_LIST TAVU_TEST_TARGETS)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# tavu_gtest(<target> [LABEL unit|e2e|slow] [TIMEOUT s] [SOURCES ...] [DEPS ...])
# One GoogleTest binary; without SOURCES it takes every .cpp of the folder.
function(tavu_gtest target)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # A build for the unit tests alone (the sanitizer build) leaves out the
  # others and what only they need.
  if(TAVU_UNIT_TESTS_ONLY AND NOT ARG_LABEL STREQUAL "unit")
    return()
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  if(WIN32)
    foreach(skip IN LISTS TAVU_WINDOWS_SKIP_TESTS)
      list(FILTER ARG_SOURCES EXCLUDE REGEX "/tests/${skip}$")
    endforeach()
  endif()
  # A binary left out of a selection is still defined, so its folder's own
  # settings apply, but it is neither built by default nor registered.
  tavu_test_left_out(left_out ${target})
  if(left_out)
    add_executable(${target} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${target} ${ARG_SOURCES})
  endif()
  # fmt for every test: the shared test header is compiled with its definitions.
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main fmt::fmt)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  tavu_links_asio(asio ${ARG_DEPS})
  if(asio)
    tavu_use_pch(${target} tavu_pch_asio_test)
  else()
    tavu_use_pch(${target} tavu_pch_test)
  endif()
  if(left_out)
    return()
  endif()
  if(TAVU_TESTS_PER_SUITE)
    tavu_suite_tests(${target} ${ARG_LABEL} ${ARG_TIMEOUT})
    return()
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  # The environment is a list, which gtest_discover_tests' PROPERTIES cuts
  # down to its first entry; a test include file read after the discovered
  # tests sets it whole.
  set(env_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_env.cmake")
  file(WRITE "${env_script}"
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${TAVU_TEST_ENV}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_script}")
endfunction()

# tavu_suite_tests(<target> <label> <timeout>)
# Registers one CTest test per GoogleTest suite of <target>, named
# "<binary's short name>:<suite>", through a test include file that lists the
# binary's tests when CTest starts (cmake/TavuSuiteTests.cmake).
function(tavu_suite_tests target label timeout)
  string(REGEX REPLACE "^tavu_test_" "" short "${target}")
  get_target_property(emulator ${target} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "")
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(TAVU_SUITE_EXE [==[$<TARGET_FILE:${target}>]==])
set(TAVU_SUITE_EMULATOR [==[${emulator}]==])
set(TAVU_SUITE_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(TAVU_SUITE_PREFIX [==[${short}]==])
set(TAVU_SUITE_LABEL [==[${label}]==])
set(TAVU_SUITE_TIMEOUT [==[${timeout}]==])
set(TAVU_SUITE_ENV [==[${TAVU_TEST_ENV}]==])
set(TAVU_SUITE_OUT [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(TAVU_SUITE_SETTINGS [==[${include_file}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/TavuSuiteTests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# tavu_add_subfolders()
# Adds each folder of the current source folder that holds a CMakeLists.txt.
function(tavu_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(dir IN LISTS dirs)
    if(EXISTS "${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# tavu_benchmark(<target> SOURCES ... DEPS ...)
function(tavu_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# tavu_fuzz_target(<target> SOURCES ... DEPS ... CORPUS <dir>)
# With TAVU_FUZZ a libFuzzer binary; otherwise the same entry point linked to a
# small driver that replays the seed corpus, registered as a unit test.
function(tavu_fuzz_target target)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(TAVU_FUZZ)
    add_executable(${target} ${ARG_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  elseif(TAVU_TEST_TARGETS AND NOT target IN_LIST TAVU_TEST_TARGETS)
    # Left out of a selection of test binaries, like tavu_gtest's.
    return()
  else()
    # One corpus driver for all targets, compiled once.
    if(NOT TARGET tavu_fuzz_corpus_driver)
      add_library(tavu_fuzz_corpus_driver OBJECT "${PROJECT_SOURCE_DIR}/fuzz/corpus_driver.cpp")
      tavu_test_code_level(tavu_fuzz_corpus_driver)
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE tavu_fuzz_corpus_driver)
    tavu_test_code_level(${target})
    add_test(NAME ${target}_corpus COMMAND ${target} "${ARG_CORPUS}")
    set_tests_properties(${target}_corpus PROPERTIES LABELS unit TIMEOUT 300 ENVIRONMENT "${TAVU_TEST_ENV}")
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# tavu_targets_under(<out-var> <folder>...)
# The targets defined in the given source folders and all their subfolders;
# a folder without its own CMakeLists.txt is skipped.
function(tavu_targets_under out)
  set(found "")
  set(dirs "")
  foreach(dir IN LISTS ARGN)
    if(EXISTS "${dir}/CMakeLists.txt")
      list(APPEND dirs "${dir}")
    endif()
  endforeach()
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND found ${targets})
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# tavu_write_area_links(<file> <area>...)
# Writes one line "<folder of a target> <folder of a project target it links>"
# for every target defined under the given area folders, so the layering test
# can hold the link lines to the same area map as the includes.
function(tavu_write_area_links file)
  set(lines "")
  set(dirs "")
  foreach(area IN LISTS ARGN)
    list(APPEND dirs "${PROJECT_SOURCE_DIR}/${area}")
  endforeach()
  tavu_targets_under(targets ${dirs})
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH from "${PROJECT_SOURCE_DIR}" "${dir}")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(deps ${target} LINK_LIBRARIES)
    endif()
    foreach(dep IN LISTS deps)
      if(TARGET "${dep}")
        get_target_property(imported "${dep}" IMPORTED)
        get_target_property(dep_dir "${dep}" SOURCE_DIR)
        if(NOT imported AND dep_dir)
          file(RELATIVE_PATH to "${PROJECT_SOURCE_DIR}" "${dep_dir}")
          if(to STREQUAL "")
            set(to ".")
          endif()
          string(APPEND lines "${from} ${to} ${target} ${dep}\n")
        endif()
      endif()
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT "${file}" CONTENT "${lines}")
endfunction()

# tavu_test_code_level(<target>)
# Test code (test binaries, their fixture libraries and tools, fuzz entry
# points replaying their corpora) runs a few times per build, so in an
# optimised build it compiles at -Og: the time -O2 spends optimising it (a
# third of a test file's compile) is not won back. Debug builds (the sanitizer
# preset) compile it at TAVU_TEST_DEBUG_OPTIMIZE where the target can: a
# precompiled header must be compiled at the level of the files that use it,
# so a target reusing a product kind keeps the product's level. The product
# libraries under test always keep the preset's level.
function(tavu_test_code_level target)
  target_compile_options(${target} PRIVATE
    "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:${TAVU_TEST_OPTIMIZE}>")
  get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(NOT reuse OR reuse MATCHES "^tavu_pch_(asio_)?test$")
    target_compile_options(${target} PRIVATE "$<$<CONFIG:Debug>:${TAVU_TEST_DEBUG_OPTIMIZE}>")
  endif()
endfunction()

# tavu_test_build_settings(<folder>...)
# Settings for every target defined under the given test folders; a file too
# heavy to share a batch sets SKIP_UNITY_BUILD_INCLUSION in its folder.
function(tavu_test_build_settings)
  tavu_targets_under(targets ${ARGN})
  foreach(kind tavu_pch_test tavu_pch_asio_test)
    if(TARGET ${kind})
      target_compile_options(${kind} PRIVATE "$<$<CONFIG:Debug>:${TAVU_TEST_DEBUG_OPTIMIZE}>")
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      tavu_test_code_level(${target})
      # A few test files compile as one unit: the headers they share (the
      # test framework, fmt, the area's own) are parsed once per batch.
      # Each target is one folder, so an edit rebuilds its batch only.
      if(TAVU_TEST_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON
          UNITY_BUILD_BATCH_SIZE ${tavu_test_unity_batch_size})
        # g++ takes the included files of a batch for headers and warns
        # that their file-local types reach types of other "headers"; in a
        # batch that is one file's own code, not a cross-file hazard.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
      endif()
    endif()
  endforeach()
endfunction()
