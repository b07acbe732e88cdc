// application/x-www-form-urlencoded serialising and parsing.
#include "support/text.h"
#include "support/url.h"
#include "support/url_host.h"

namespace tavu::support {
namespace {

// Explicit ASCII ranges keep the result independent of the locale.
bool kept_in_form(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

// Decodes one name or value. A percent sign without two hex digits after it stays as literal text,
// so "%4" and "%zz" pass through. UTF-8 is repaired only after all bytes are joined, because one
// character may span several escapes, as in "%C3%A9".
std::string decode_form_piece(std::string_view piece) {
  std::string bytes;
  bytes.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    char c = piece[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < piece.size() && hex_digit_value(piece[i + 1]) >= 0 &&
               hex_digit_value(piece[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      bytes += static_cast<char>(hex_digit_value(piece[i + 1]) * 16 + hex_digit_value(piece[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Each maximal ill-formed subpart becomes one U+FFFD, as the standard's
  // UTF-8 decoder does.
  return repair_utf8(bytes);
}

}  // namespace

void form_urlencode_append(std::string& out, std::string_view bytes) {
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (kept_in_form(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      url_detail::append_percent_encoded(out, c);
    }
  }
}

std::string form_urlencode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  form_urlencode_append(out, bytes);
  return out;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // The '=' is written even for an empty name and value, so a non-empty output reliably means an
    // earlier pair exists.
    if (!out.empty()) out += '&';
    form_urlencode_append(out, name);
    out += '=';
    form_urlencode_append(out, value);
  }
  return out;
}

// Splits before decoding, so an escaped "%26" or "%3D" remains data. Empty pieces are skipped:
// "a=1&&b" gives (a, 1) and (b, empty).
FormPairs parse_form_urlencoded(std::string_view text) {
  FormPairs pairs;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t amp = text.find('&', start);
    if (amp == std::string_view::npos) amp = text.size();
    std::string_view piece = text.substr(start, amp - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      // Without '=' the position is npos, and the whole piece becomes the name.
      std::string_view name = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
      pairs.emplace_back(decode_form_piece(name), decode_form_piece(value));
    }
    // After the last piece this is size + 1, which ends the loop.
    start = amp + 1;
  }
  return pairs;
}

}  // namespace tavu::support
