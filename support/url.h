#pragma once
// A subset of the WHATWG URL Standard: parsing and serialising for http and
// https (special schemes) and every other scheme as non-special (`tavu:` is
// one). Outside the subset and refused: IDNA (a non-ASCII host) and the
// schemes file, ftp, ws and wss. Error texts never quote the input, which can
// carry tokens.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavu::support {

enum class UrlErrorKind : std::uint8_t {
  RelativeWithoutBase,
  EmptyHost,
  InvalidPort,
  InvalidIpv4,
  InvalidIpv6,
  InvalidDomainCharacter,
  InvalidInternationalDomainName,
  UnsupportedScheme,
};

struct UrlError {
  UrlErrorKind kind;
  std::string display() const;
  friend bool operator==(const UrlError&, const UrlError&) = default;
};

enum class UrlHostKind : std::uint8_t { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  // Serialised host: a lower-case domain, dotted IPv4, "[v6]" in compressed
  // form, or a non-special scheme's opaque host as written (percent-encoded).
  std::optional<std::string> host;
  UrlHostKind host_kind = UrlHostKind::Empty;
  std::optional<std::uint16_t> port;  // absent also when it was the default
  // Serialised path: "/seg/seg" for a hierarchical path (empty when there are
  // no segments), the text itself when `opaque_path` is set.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"; absent differs from empty
  std::optional<std::string> fragment;  // without "#"

  bool is_special() const;
  // The host without IPv6 brackets; empty without a host.
  std::string_view hostname() const;
  std::string serialize() const;

  friend bool operator==(const Url&, const Url&) = default;
};

// Parses `input` as an absolute URL, or as a reference against `base`.
std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

// Resolves `reference` against an already parsed base.
inline std::expected<Url, UrlError> join_url(const Url& base, std::string_view reference) {
  return parse_url(reference, &base);
}

// application/x-www-form-urlencoded.
using FormPairs = std::vector<std::pair<std::string, std::string>>;
// One name or value: letters, digits and `*-._` kept, space as "+", every
// other byte %XX in upper case.
void form_urlencode_append(std::string& out, std::string_view bytes);
std::string form_urlencode(std::string_view bytes);
// Pairs as name=value joined by "&".
std::string serialize_form_urlencoded(const FormPairs& pairs);
// "&" splits, empty pieces are skipped, the first "=" splits name from value,
// "+" is a space, %XX a byte; ill-formed UTF-8 in the result becomes U+FFFD.
FormPairs parse_form_urlencoded(std::string_view text);

// Strict IP literals for host rules: dotted decimal with exactly four parts of
// 0..255 and no leading zeros; IPv6 text without brackets.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4_literal(std::string_view text);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6_literal(std::string_view text);

// The standard's "ends in a number" test: true when the host's last label
// (ignoring one trailing dot) is all digits or a 0x-prefixed hex number.
bool ends_in_a_number(std::string_view host);

// Whether the URL names this machine: "localhost", 127.0.0.1 or [::1].
bool is_loopback_host(const Url& url);

}  // namespace tavu::support
