// Helpers shared by the JSON engine tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/json/read.h"

namespace json_test {

// The display text of reading `text` as a whole document of T, or "ok".
template <class T>
std::string outcome(std::string_view text, tavu::json::Limits limits = {}) {
  auto r = tavu::json::read_document<T>(text, limits);
  return r ? std::string("ok") : r.error().display();
}

// The display text of mapping a buffered value of T (no place), or "ok".
template <class T>
std::string buffered_outcome(std::string_view text) {
  auto v = tavu::json::read_document<tavu::json::Value>(text);
  if (!v) return "unparsable: " + v.error().display();
  auto r = tavu::json::read_content<T>(*v);
  return r ? std::string("ok") : r.error().display();
}

// One document, read directly (display text or "ok") and as a buffered
// value (message without a place, "ok", or "unparsable: ..." when the text
// does not even parse).
struct RouteCase {
  std::string text;
  std::string direct;
  std::string buffered;
};

template <class T>
void check_both(const std::vector<RouteCase>& cases) {
  for (const RouteCase& c : cases) {
    EXPECT_EQ(outcome<T>(c.text), c.direct) << "direct: " << c.text;
    EXPECT_EQ(buffered_outcome<T>(c.text), c.buffered) << "buffered: " << c.text;
  }
}

inline std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace json_test
