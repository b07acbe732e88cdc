// TAVU_TRY(expr): evaluates a std::expected and, when it holds an error,
// returns that error from the enclosing function (whose result may hold a
// different value type). For chains of steps where each one may fail and the
// first failure ends the whole.
#pragma once

#include <expected>
#include <utility>

#define TAVU_TRY(expr)                                             \
  do {                                                             \
    if (auto tavu_try_result_ = (expr); !tavu_try_result_) {       \
      return std::unexpected(std::move(tavu_try_result_).error()); \
    }                                                              \
  } while (false)
