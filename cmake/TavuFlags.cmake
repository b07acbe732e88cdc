# Project-wide compile flags. Results must be identical at every optimisation
# level and with either compiler, so no contraction and no fast-math.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math -march=x86-64)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fvect-cost-model=dynamic)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  # libstdc++ 12 hides <expected> behind __cpp_concepts >= 202002, which clang
  # before 19 does not announce although clang 16 implements what it needs.
  add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
endif()

if(TAVU_SANITIZE)
  set(tavu_san_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${tavu_san_flags})
  add_link_options(${tavu_san_flags})
endif()

if(TAVU_SANITIZE_THREAD)
  if(TAVU_SANITIZE)
    message(FATAL_ERROR "TAVU_SANITIZE_THREAD and TAVU_SANITIZE cannot share a build")
  endif()
  set(tavu_tsan_flags -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${tavu_tsan_flags})
  add_link_options(${tavu_tsan_flags})
endif()

if(TAVU_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
