#include "client/net/log_words.h"

#include "support/text.h"

namespace tavu::net {
namespace {

bool kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '_';
}

}  // namespace

std::string sanitize_log_value(std::string_view text) {
  constexpr std::size_t kMaxCharacters = 96;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t count = 0; count < kMaxCharacters && pos < text.size(); ++count) {
    const auto cp = support::decode_utf8(text.substr(pos));
    const std::size_t len = cp ? cp->length : 1;
    const auto c = static_cast<unsigned char>(text[pos]);
    out.push_back(len == 1 && kept(c) ? static_cast<char>(c) : '_');
    pos += len;
  }
  return out.empty() ? std::string("-") : out;
}

}  // namespace tavu::net
