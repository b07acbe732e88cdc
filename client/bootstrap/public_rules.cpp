/*
 * Tests text, host names and URLs against fixed rules for what counts as public, keeping no state
 * between calls. A URL is searched for forbidden fragments as raw text, then parsed, and its host
 * goes through the host name rules, which rest on the numeric address predicates at the top. The
 * refusing functions stop at the first broken rule and build their message from the caller's
 * label. The host classifier shares the predicates but refuses nothing; it only sorts.
 */
#include "client/bootstrap/public_rules.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "support/build_constants.h"
#include "support/text.h"
#include "support/url.h"
#include "support/try.h"

namespace tavu::bootstrap {

namespace {

bool is_private_or_local_ipv4(const std::array<std::uint8_t, 4>& a) {
  // The mask keeps the high four bits of the second octet, so 172.16 to 172.31 match: 31 & 0xF0 is
  // 16, but 32 & 0xF0 is 32.
  return a[0] == 10 || a[0] == 127 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
         (a[0] == 169 && a[1] == 254);
}

bool is_zero_ipv4(const std::array<std::uint8_t, 4>& a) { return a == std::array<std::uint8_t, 4>{0, 0, 0, 0}; }
bool is_broadcast_ipv4(const std::array<std::uint8_t, 4>& a) {
  return a == std::array<std::uint8_t, 4>{255, 255, 255, 255};
}
// Matches first octets 224 to 239: 239 & 0xF0 is 224, while 240 & 0xF0 stays 240.
bool is_multicast_ipv4(const std::array<std::uint8_t, 4>& a) { return (a[0] & 0xF0) == 224; }

bool is_unspecified_ipv6(const std::array<std::uint16_t, 8>& a) { return a == std::array<std::uint16_t, 8>{}; }
bool is_loopback_ipv6(const std::array<std::uint16_t, 8>& a) {
  return a == std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
}
// A seven-bit prefix, so both fc and fd addresses match: 0xFD12 & 0xFE00 is 0xFC00.
bool is_unique_local_ipv6(const std::array<std::uint16_t, 8>& a) { return (a[0] & 0xFE00) == 0xFC00; }
// A ten-bit prefix covering fe80 to febf; 0xFEC0 & 0xFFC0 is 0xFEC0 and falls outside.
bool is_link_local_ipv6(const std::array<std::uint16_t, 8>& a) { return (a[0] & 0xFFC0) == 0xFE80; }
bool is_multicast_ipv6(const std::array<std::uint16_t, 8>& a) { return (a[0] & 0xFF00) == 0xFF00; }

}  // namespace

bool contains_unsafe_public_text(std::string_view text) {
  const std::string lower = ascii_lower(text);
  // Entries have to be lower case, because they are looked up in the lower-cased copy; one with a
  // capital letter could not match.
  const std::string_view fragments[] = {
      "/users",
      "private/tmp",
      "secret",
      "token",
      "postgres",
      "sqlite",
      support::kObjectStorageSuffix,
      "s3://",
      "releases/download",
      "begin private key",  // the words of a PEM private-key marker line
  };
  for (const auto fragment : fragments) {
    // A plain substring match with no word boundaries, so "secretary" is refused for holding
    // "secret".
    if (lower.find(fragment) != std::string::npos) return true;
  }
  return false;
}

std::expected<std::string, std::string> normalize_safe_public_name(std::string_view value, std::string_view label) {
  std::string name = trimmed_lower(value);
  const auto refuse = [&] { return std::unexpected(fmt::format("{} is not a safe public name", label)); };
  if (contains_unsafe_public_text(name) || name.empty()) return refuse();
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return refuse();
  }
  return name;
}

std::expected<std::string, std::string> normalize_public_hostname(std::string_view value, std::string_view label) {
  std::string host = trimmed_lower(value);
  const auto refuse = [&] { return std::unexpected(fmt::format("{} must be a public hostname", label)); };
  if (host.empty() || contains_unsafe_public_text(host)) return refuse();
  if (host == "::1" || host == "0.0.0.0" || host == "localhost" || host == "127.0.0.1") return refuse();
  if (const auto v4 = support::parse_ipv4_literal(host)) {
    if (is_private_or_local_ipv4(*v4) || is_zero_ipv4(*v4) || is_broadcast_ipv4(*v4) || is_multicast_ipv4(*v4)) {
      return refuse();
    }
  } else if (support::ends_in_a_number(host)) {
    // Shorthand, octal and hex forms (127.1, 0x7f.0.0.1, 010.0.0.1) are
    // addresses to resolvers and URL parsers alike, so they would slip past
    // the range checks above.
    return refuse();
  }
  if (const auto v6 = support::parse_ipv6_literal(host)) {
    if (is_unspecified_ipv6(*v6) || is_loopback_ipv6(*v6) || is_unique_local_ipv6(*v6) || is_link_local_ipv6(*v6) ||
        is_multicast_ipv6(*v6)) {
      return refuse();
    }
  }
  if (host.ends_with(".local") || host.ends_with(".internal")) return refuse();
  // A trailing dot names the same host as without it, and every name under
  // .localhost is the local machine.
  if (host.ends_with(".") || host.ends_with(".localhost")) return refuse();
  if (host.find(support::kObjectStorageSuffix) != std::string::npos) return refuse();
  for (const char c : host) {
    // A colon is not in this set, so an IPv6 literal outside the ranges above is still refused
    // here.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return refuse();
  }
  // A single label such as "intranet" has meaning only inside a local network, so at least one dot
  // is required.
  if (host.find('.') == std::string::npos) return refuse();
  return host;
}

std::expected<std::string, std::string> validate_public_https_url(std::string_view value, std::string_view label) {
  if (contains_unsafe_public_text(value)) return std::unexpected(fmt::format("{} contains unsafe public text", label));
  const auto url = support::parse_url(value);
  if (!url) return std::unexpected(fmt::format("{} must be a URL: {}", label, url.error().display()));
  if (url->scheme != "https") return std::unexpected(fmt::format("{} must use HTTPS", label));
  if (!url->host || url->host->empty()) return std::unexpected(fmt::format("{} host is missing", label));
  // Used for its verdict only. The normalised host is dropped, and the caller gets the parsed
  // URL's own serialisation.
  TAVU_TRY(normalize_public_hostname(url->hostname(), label));
  return url->serialize();
}

LocalHostClass classify_local_host(std::string_view host) {
  if (const auto v4 = support::parse_ipv4_literal(host)) {
    if (is_zero_ipv4(*v4)) return LocalHostClass::Unspecified;
    if (is_private_or_local_ipv4(*v4)) return LocalHostClass::Local;
    // Broadcast and multicast addresses land here too, since only the zero and the private or
    // local ranges are singled out.
    return LocalHostClass::OtherAddress;
  }
  if (const auto v6 = support::parse_ipv6_literal(host)) {
    if (is_unspecified_ipv6(*v6)) return LocalHostClass::Unspecified;
    if (is_loopback_ipv6(*v6) || is_unique_local_ipv6(*v6) || is_link_local_ipv6(*v6)) return LocalHostClass::Local;
    return LocalHostClass::OtherAddress;
  }
  return host == "localhost" ? LocalHostClass::Local : LocalHostClass::Name;
}

}  // namespace tavu::bootstrap
