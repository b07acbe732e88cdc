// Handing a failed step's error on to the caller, in one of two forms:
//
//   TAVU_TRY(step(...));                 the step's value is not needed
//   auto parsed = parse(text);
//   if (!parsed) return support::forward_error(parsed);   it is, below
//
// Both return the step's error from the enclosing function, whose result may
// hold a different value type. For chains of steps where each one may fail
// and the first failure ends the whole.
#pragma once

#include <expected>
#include <utility>

namespace tavu::support {

// The error of a failed result, ready to return. A non-const result gives
// its error up (it is about to go out of scope); a const one is copied.
template <class T, class E>
constexpr std::unexpected<E> forward_error(std::expected<T, E>& failed) {
  return std::unexpected<E>(std::move(failed).error());
}
template <class T, class E>
constexpr std::unexpected<E> forward_error(const std::expected<T, E>& failed) {
  return std::unexpected<E>(failed.error());
}
template <class T, class E>
constexpr std::unexpected<E> forward_error(std::expected<T, E>&& failed) {
  return std::unexpected<E>(std::move(failed).error());
}

}  // namespace tavu::support

#define TAVU_TRY(expr)                                                    \
  do {                                                                    \
    if (auto tavu_try_result_ = (expr); !tavu_try_result_) {              \
      return ::tavu::support::forward_error(std::move(tavu_try_result_)); \
    }                                                                     \
  } while (false)
