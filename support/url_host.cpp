// Host parsing and serialising of the URL parser, and the strict IP literal
// parsers the host rules use.
#include "support/url_host.h"
#include "support/text.h"

#include <algorithm>
#include <cstdint>

namespace tavu::support {
namespace url_detail {
namespace {

// Turns the host text of a URL into its serialised form or an error, and reads strict IP literals
// for the host rules. parse_host sends bracketed text to the IPv6 reader and serialiser, a
// non-special scheme's host down the opaque path, and the rest through decoding, lower-casing and
// character checks. A domain whose last label looks numeric must then parse as IPv4, or the host
// is refused. The byte predicates build on the control set, and no state is kept between calls.
bool forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Stricter than the opaque check: a "%" left after decoding is refused, so "a%2541" becomes "a%41"
// and fails instead of being decoded twice.
bool forbidden_domain_code_point(unsigned char c) {
  return forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// The standard's IPv4 number parser; values are saturated well above 2^32 so
// that an overlong part cannot wrap into range.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // A lone "0" stays decimal, "010" is octal 8, and "0x" with no digits after it reads as 0. The
  // "0x" case has to come first, or the "0" case would take it.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  constexpr std::uint64_t cap = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    // The product cannot overflow, since 2^40 * 16 + 15 fits 64 bits. Once reached the cap stays,
    // and it fails both range tests of parse_ipv4_forms.
    value = std::min(cap, value * radix + static_cast<unsigned>(digit));
  }
  return value;
}

std::optional<std::uint32_t> parse_ipv4_forms(std::string_view input) {
  std::string_view parts[5];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = input.find('.', start);
    std::string_view part = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The fifth slot is for the empty piece behind a trailing dot: "1.2.3.4." fills five and drops
    // back to four below. A sixth piece would write past the array.
    if (count == 5) return std::nullopt;
    parts[count++] = part;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts[count - 1].empty() && count > 1) --count;
  if (count > 4) return std::nullopt;
  std::uint64_t numbers[4];
  for (std::size_t i = 0; i < count; ++i) {
    auto n = parse_ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part may use 5 - count bytes: below 2^32 for one part, 2^24 for two, 256 for four.
  // With the 255 limit above, the sum fits 32 bits and the cast loses nothing.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is compressed.
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // Strictly longer keeps the earliest of equal runs, and starting best_length at 1 leaves a
    // lone zero piece written out as "0".
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      // An earlier piece has already written its ":", so one more completes the "::"; only a run
      // at the front needs both. Pieces 1,0,0,2,0,0,0,3 give "[1:0:0:2::3]".
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::uint16_t v = pieces[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 15;
      if (d != 0 || started || shift == 0) {
        out += hex[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

std::expected<ParsedHost, UrlError> parse_opaque_host(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (unsigned char c : input) {
    // A "%" is not in this set, so existing escapes pass through as written.
    if (forbidden_host_code_point(c)) return std::unexpected(UrlError{UrlErrorKind::InvalidDomainCharacter});
    if (in_c0_control_set(c)) {
      append_percent_encoded(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return ParsedHost{std::move(out), UrlHostKind::Opaque};
}

}  // namespace

bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
bool in_userinfo_set(unsigned char c) {
  switch (c) {
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return in_path_set(c);
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && hex_digit_value(text[i + 1]) >= 0 &&
        hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::expected<ParsedHost, UrlError> parse_host(std::string_view input, bool opaque) {
  // Brackets are tested before `opaque`, so IPv6 hosts are parsed and compressed for non-special
  // schemes too. front() needs the input not to be empty.
  if (input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(UrlError{UrlErrorKind::InvalidIpv6});
    auto pieces = parse_ipv6_literal(input.substr(1, input.size() - 2));
    if (!pieces) return std::unexpected(UrlError{UrlErrorKind::InvalidIpv6});
    return ParsedHost{serialize_ipv6(*pieces), UrlHostKind::Ipv6};
  }
  if (opaque) return parse_opaque_host(input);

  // Only ASCII domains: IDNA is outside the subset, so a host that is not
  // ASCII once decoded, or an ACE label that would need it, is refused.
  std::string domain = input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
  for (char& ch : domain) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) return std::unexpected(UrlError{UrlErrorKind::InvalidInternationalDomainName});
    // Lower-casing first lets the "xn--" test below catch "XN--" as well.
    ch = ascii_lower(ch);
  }
  for (std::size_t start = 0; start < domain.size();) {
    if (domain.compare(start, 4, "xn--") == 0) {
      return std::unexpected(UrlError{UrlErrorKind::InvalidInternationalDomainName});
    }
    std::size_t dot = domain.find('.', start);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Runs on the decoded text, so "a%2Fb" is refused for the "/" it hides.
  for (unsigned char c : domain) {
    if (forbidden_domain_code_point(c)) return std::unexpected(UrlError{UrlErrorKind::InvalidDomainCharacter});
  }
  if (ends_in_a_number(domain)) {
    auto address = parse_ipv4_forms(domain);
    if (!address) return std::unexpected(UrlError{UrlErrorKind::InvalidIpv4});
    return ParsedHost{serialize_ipv4(*address), UrlHostKind::Ipv4};
  }
  return ParsedHost{std::move(domain), UrlHostKind::Domain};
}

}  // namespace url_detail

std::optional<std::array<std::uint16_t, 8>> parse_ipv6_literal(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // `compress` is the index just after one piece kept zero for the "::", so the gap stands for
    // at least one piece and at most seven can be written out.
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_digit_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          int number = at(p) - '0';
          if (piece == -1) {
            piece = number;
          } else if (piece == 0) {
            return std::nullopt;
          } else {
            piece = piece * 10 + number;
          }
          if (piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal parts share one 16-bit piece: 127 then 0 give 127 * 256 + 0 = 0x7F00. The
        // index therefore moves on only after the second and fourth part.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      // Moves the pieces read after the gap to the end, last one first, leaving zeros behind. For
      // "1::2" the 2 sits at index 2 with compress at 2, and one swap puts it at index 7.
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::optional<std::array<std::uint8_t, 4>> parse_ipv4_literal(std::string_view text) {
  std::array<std::uint8_t, 4> out{};
  std::size_t p = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p >= text.size() || text[p] != '.') return std::nullopt;
      ++p;
    }
    std::size_t start = p;
    unsigned value = 0;
    while (p < text.size() && is_ascii_digit(text[p]) && p - start < 3) value = value * 10 + (text[p++] - '0');
    std::size_t length = p - start;
    // A fourth digit is left unread and fails the next "." or end test. "0" is accepted, "01" is
    // not.
    if (length == 0 || value > 255 || (length > 1 && text[start] == '0')) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(value);
  }
  if (p != text.size()) return std::nullopt;
  return out;
}

bool ends_in_a_number(std::string_view host) {
  if (host.empty()) return false;
  if (host.back() == '.') {
    host.remove_suffix(1);
    if (host.empty()) return false;  // "." alone is one empty part
  }
  std::size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(c); })) return true;
  return url_detail::parse_ipv4_number(last).has_value();
}

}  // namespace tavu::support
