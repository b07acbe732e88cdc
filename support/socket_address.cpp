#include "support/socket_address.h"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "support/text.h"

namespace tavu::support {

namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The numeric forms the C library's inet_pton takes, written out so every
// system reads them alike. IPv4: exactly four decimal parts of 0..255,
// without leading zeros.
bool parse_ipv4(std::string_view text, std::uint8_t* out) {
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    unsigned value = 0;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (i > start && text[start] == '0') return false;
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      if (value > 255) return false;
      ++i;
    }
    out[parts++] = static_cast<std::uint8_t>(value);
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size();
}

// IPv6: up to eight groups of one to four hex digits, one "::" standing for
// at least one zero group, and an IPv4 form in the last 32 bits.
bool parse_ipv6(std::string_view text, std::uint8_t* out) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  std::optional<std::size_t> gap;  // where "::" stands, in bytes
  std::size_t i = 0;
  if (text.starts_with("::")) {
    gap = 0;
    i = 2;
    if (i == text.size()) {
      std::copy(bytes.begin(), bytes.end(), out);
      return true;
    }
  } else if (text.starts_with(':')) {
    return false;
  }
  for (;;) {
    // One group, or the IPv4 tail.
    const std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && hex_digit_value(text[i]) >= 0 && i - start < 5) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(text[i]));
      ++i;
    }
    if (i < text.size() && text[i] == '.') {
      if (filled + 4 > bytes.size() || !parse_ipv4(text.substr(start), bytes.data() + filled)) return false;
      filled += 4;
      break;
    }
    if (i == start || i - start > 4 || filled + 2 > bytes.size()) return false;
    bytes[filled++] = static_cast<std::uint8_t>(value >> 8);
    bytes[filled++] = static_cast<std::uint8_t>(value & 0xff);
    if (i == text.size()) break;
    if (text[i] != ':') return false;
    ++i;
    if (i < text.size() && text[i] == ':') {
      if (gap) return false;
      gap = filled;
      ++i;
      if (i == text.size()) break;
    } else if (i == text.size()) {
      return false;  // a lone ':' at the end
    }
  }
  if (gap) {
    if (filled == bytes.size()) return false;  // "::" must stand for a group
    const std::size_t tail = filled - *gap;
    std::copy_backward(bytes.begin() + static_cast<std::ptrdiff_t>(*gap),
                       bytes.begin() + static_cast<std::ptrdiff_t>(filled), bytes.end());
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(*gap), bytes.end() - static_cast<std::ptrdiff_t>(tail),
              std::uint8_t{0});
  } else if (filled != bytes.size()) {
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), out);
  return true;
}

std::string format_ipv4(const std::uint8_t* b) { return fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]); }

// As the C library's inet_ntop writes it: lower-case groups without leading
// zeros, the first longest run of two or more zero groups as "::", and the
// IPv4 form for IPv4-compatible and IPv4-mapped addresses.
std::string format_ipv6(const std::array<std::uint8_t, 16>& b) {
  std::array<unsigned, 8> words{};
  for (std::size_t k = 0; k < 8; ++k) words[k] = (unsigned{b[2 * k]} << 8) | b[2 * k + 1];
  int best_base = -1;
  int best_len = 0;
  for (int k = 0; k < 8;) {
    if (words[static_cast<std::size_t>(k)] != 0) {
      ++k;
      continue;
    }
    int end = k;
    while (end < 8 && words[static_cast<std::size_t>(end)] == 0) ++end;
    if (end - k > best_len) {
      best_base = k;
      best_len = end - k;
    }
    k = end;
  }
  if (best_len < 2) best_base = -1;
  std::string text;
  for (int k = 0; k < 8; ++k) {
    if (best_base >= 0 && k >= best_base && k < best_base + best_len) {
      if (k == best_base) text += ':';
      continue;
    }
    if (k != 0) text += ':';
    if (k == 6 && best_base == 0 && (best_len == 6 || (best_len == 5 && words[5] == 0xffff))) {
      text += format_ipv4(b.data() + 12);
      return text;
    }
    text += fmt::format("{:x}", words[static_cast<std::size_t>(k)]);
  }
  if (best_base >= 0 && best_base + best_len == 8) text += ':';
  return text;
}

}  // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  auto host = text.substr(0, colon);

  SocketAddress address;
  address.port = *port;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    if (!parse_ipv6(host.substr(1, host.size() - 2), address.bytes.data())) return std::nullopt;
    address.family = SocketAddress::Family::V6;
    return address;
  }
  if (!parse_ipv4(host, address.bytes.data())) return std::nullopt;
  address.family = SocketAddress::Family::V4;
  return address;
}

std::string format_socket_address(const SocketAddress& address) {
  if (address.family == SocketAddress::Family::V4) {
    return fmt::format("{}:{}", format_ipv4(address.bytes.data()), address.port);
  }
  return fmt::format("[{}]:{}", format_ipv6(address.bytes), address.port);
}

}  // namespace tavu::support
