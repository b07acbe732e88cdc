// Runs record readers on both reading routes: directly over the text, and
// buffered (the text parsed into a kept value first, as a payload that came
// before its "type" is), so every case is checked on both.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/read.h"
#include "support/try.h"

namespace tavu::protocol::testing {

template <class T>
struct Routes {
  json::Result<T> (*direct)(json::Reader&);
  json::Result<T> (*buffered)(const json::Value&);
};

template <class T>
json::Result<T> read_direct(Routes<T> routes, std::string_view text) {
  json::Reader r(text);
  auto v = routes.direct(r);
  if (!v) return std::unexpected(r.fix(std::move(v.error())));
  TAVU_TRY(r.finish());
  return v;
}

template <class T>
json::Result<T> read_buffered(Routes<T> routes, std::string_view text) {
  auto value = json::read_document<json::Value>(text);
  if (!value) return support::forward_error(value);
  return routes.buffered(*value);
}

// Reads `text` on both routes; both must succeed with the same value.
template <class T>
T read_both(Routes<T> routes, std::string_view text) {
  auto direct = read_direct(routes, text);
  auto buffered = read_buffered(routes, text);
  EXPECT_TRUE(direct.has_value()) << text << "\n  direct: " << direct.error().display();
  EXPECT_TRUE(buffered.has_value()) << text << "\n  buffered: " << buffered.error().display();
  if (!direct || !buffered) return T{};
  EXPECT_TRUE(*direct == *buffered) << text;
  return *direct;
}

// The buffered route reads the case although the direct one refuses it.
inline constexpr std::string_view kBufferedReads = "(buffered reads)";

struct Failure {
  Failure(std::string t, std::string m, std::string_view b = {})
      : text(std::move(t)), message(std::move(m)), buffered_message(b) {}

  std::string text;
  std::string message;           // direct route, without the position
  std::string buffered_message;  // empty: the same as the direct route
};

template <class T>
void expect_failures(Routes<T> routes, std::span<const Failure> cases) {
  for (const Failure& c : cases) {
    auto direct = read_direct(routes, c.text);
    if (direct) {
      ADD_FAILURE() << c.text << "\n  direct route read it; expected: " << c.message;
    } else {
      EXPECT_EQ(direct.error().message, c.message) << c.text;
      EXPECT_TRUE(direct.error().has_position()) << c.text;
    }
    auto buffered = read_buffered(routes, c.text);
    if (c.buffered_message == kBufferedReads) {
      EXPECT_TRUE(buffered.has_value()) << c.text;
      continue;
    }
    const std::string& want = c.buffered_message.empty() ? c.message : c.buffered_message;
    if (buffered)
      ADD_FAILURE() << c.text << "\n  buffered route read it; expected: " << want;
    else
      EXPECT_EQ(buffered.error().message, want) << c.text;
  }
}

template <class T>
void expect_failures(Routes<T> routes, std::initializer_list<Failure> cases) {
  expect_failures(routes, std::span<const Failure>(cases.begin(), cases.size()));
}

// The display text of a direct read ("" when it reads).
template <class T>
std::string direct_display(Routes<T> routes, std::string_view text) {
  auto v = read_direct(routes, text);
  return v ? std::string() : v.error().display();
}

// Every form of a tagged enum value: "type" first, "payload" first, each with
// an unknown key around them, and the array form.
inline std::vector<std::string> tagged_forms(std::string_view tag, std::string_view payload) {
  const std::string t = "\"" + std::string(tag) + "\"";
  const std::string p(payload);
  return {
      "{\"type\":" + t + ",\"payload\":" + p + "}",
      "{\"payload\":" + p + ",\"type\":" + t + "}",
      "{\"x\":[{\"a\":[1,{}]}],\"type\":" + t + ",\"y\":null,\"payload\":" + p + ",\"z\":{}}",
      "{\"payload\":" + p + ",\"w\":\"type\",\"type\":" + t + ",\"v\":[]}",
      "[" + t + "," + p + "]",
  };
}

// Reads every form of a tagged value on both routes; all must agree.
template <class T>
T read_all_forms(Routes<T> routes, std::string_view tag, std::string_view payload) {
  const auto forms = tagged_forms(tag, payload);
  T first = read_both(routes, forms[0]);
  for (std::size_t i = 1; i < forms.size(); ++i) EXPECT_TRUE(read_both(routes, forms[i]) == first) << forms[i];
  return first;
}

}  // namespace tavu::protocol::testing
