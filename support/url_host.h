#pragma once
// Host parsing of the URL parser: domains, IPv4 number forms, IPv6 text and
// opaque hosts, each giving its serialised form.

#include <expected>
#include <string>
#include <string_view>

#include "support/url.h"

namespace tavu::support::url_detail {

struct ParsedHost {
  std::string text;
  UrlHostKind kind;
};

// `opaque` is set for non-special schemes; `input` is not empty.
std::expected<ParsedHost, UrlError> parse_host(std::string_view input, bool opaque);

// Percent-encode sets of the standard, as byte predicates.
bool in_c0_control_set(unsigned char c);
bool in_fragment_set(unsigned char c);
bool in_query_set(unsigned char c);
bool in_special_query_set(unsigned char c);
bool in_path_set(unsigned char c);
bool in_userinfo_set(unsigned char c);

inline void append_percent_encoded(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 15];
}

// %XX becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace tavu::support::url_detail
