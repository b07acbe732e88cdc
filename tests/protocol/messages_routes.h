// Reads a record on both routes: straight from the text, and buffered, as a
// payload that arrives before its "type". Cases list the record's value, or
// the error message (without its place) each route gives.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "support/json/read.h"
#include "support/try.h"

namespace tavu::protocol::testing {

namespace json = tavu::json;

template <class T>
struct Probe : std::variant<T> {
  using std::variant<T>::variant;
};

template <class T>
constexpr auto json_descriptor(json::For<Probe<T>>) {
  return json::tagged_enum<Probe<T>>("Probe", json::variant("p"));
}

template <class T>
json::Result<T> read_route(std::string_view payload, bool buffered) {
  const std::string doc = buffered ? fmt::format(R"({{"payload":{},"type":"p"}})", payload)
                                   : fmt::format(R"({{"type":"p","payload":{}}})", payload);
  auto probe = json::read_document<Probe<T>>(doc);
  if (!probe) return support::forward_error(probe);
  return std::get<0>(std::move(*probe));
}

template <class T>
struct RecordCase {
  RecordCase(std::string p, std::optional<T> v, std::string e = std::string(),
             std::optional<std::string> b = std::nullopt)
      : payload(std::move(p)), value(std::move(v)), error(std::move(e)), buffered(std::move(b)) {}

  std::string payload;
  std::optional<T> value;               // expected record, or
  std::string error;                    // expected error message on the direct route
  std::optional<std::string> buffered;  // on the buffered route, when it differs ("" = read)
};

template <class T>
void check_route(const RecordCase<T>& c, bool buffered) {
  const char* route = buffered ? "buffered" : "direct";
  auto r = read_route<T>(c.payload, buffered);
  const std::string error = buffered && c.buffered ? *c.buffered : c.error;
  if (error.empty()) {
    ASSERT_TRUE(r.has_value()) << route << " " << c.payload << ": " << r.error().display();
    if (c.value) { EXPECT_TRUE(*r == *c.value) << route << " " << c.payload; }
  } else {
    ASSERT_FALSE(r.has_value()) << route << " " << c.payload;
    EXPECT_EQ(r.error().message, error) << route << " " << c.payload;
  }
}

template <class T>
void run_cases(const std::vector<RecordCase<T>>& cases) {
  for (const auto& c : cases) {
    check_route(c, false);
    check_route(c, true);
  }
}

inline std::string too_long_direct() { return "trailing characters"; }
inline std::string too_long_buffered(std::size_t got, std::size_t members) {
  return fmt::format("invalid length {}, expected {} element{} in sequence", got, members, members == 1 ? "" : "s");
}

}  // namespace tavu::protocol::testing
