// Fuzzes the URL parser and form-urlencoded: no crash; a parsed URL's
// serialisation parses back to the same URL (alone and joined against a few
// bases); form-urlencoded parsing and serialising are stable. Any
// disagreement traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/url.h"

namespace {

using tavu::support::parse_url;
using tavu::support::Url;

// Prints the broken rule with both texts and traps, which the fuzzer records as a crash. The %.*s
// form passes each length, since a string_view need not end in a null byte.
[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  %.*s\n  %.*s\n", what, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
               b.data());
  __builtin_trap();
}

void check_round_trip(const Url& url) {
  const std::string text = url.serialize();
  // A space (0x20) passes here, while 0x7F and the bytes above it fail.
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F) fail("serialisation is not printable ASCII", text, "");
  }
  auto again = parse_url(text);
  // fail does not return, so the dereferences of again below are reached only when it holds a URL.
  if (!again) fail("serialisation does not parse", text, again.error().display());
  if (*again != url) fail("serialisation parses to another URL", text, again->serialize());
  if (again->serialize() != text) fail("serialisation is not stable", text, again->serialize());
}

// The bases are parsed once, on the first call, and must all parse because each result is
// dereferenced unchecked. The index must be 0 to 3, as in the caller's loop.
const Url& base(int i) {
  static const Url bases[] = {*parse_url("https://a.example:8443/b/c?d#e"), *parse_url("tavu://auth/callback?x"),
                              *parse_url("tavu:opaque?q"), *parse_url("http://[::1]/x/")};
  return bases[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto url = parse_url(input)) check_round_trip(*url);
  for (int i = 0; i < 4; ++i) {
    if (auto url = parse_url(input, &base(i))) check_round_trip(*url);
  }

  const auto pairs = tavu::support::parse_form_urlencoded(input);
  const std::string serialised = tavu::support::serialize_form_urlencoded(pairs);
  const auto reparsed = tavu::support::parse_form_urlencoded(serialised);
  // The counts are compared first because the loop below indexes reparsed by positions in pairs.
  if (reparsed.size() != pairs.size()) fail("form pairs changed in number", serialised, input);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i] != reparsed[i]) fail("form pair changed", serialised, input);
  }
  if (tavu::support::serialize_form_urlencoded(reparsed) != serialised)
    fail("form serialisation unstable", serialised, input);
  return 0;
}
