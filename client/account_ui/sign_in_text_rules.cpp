/*
 * Checks callsigns byte by byte and reduces a pasted link to the code in its query, without
 * keeping any state.
 */
#include "client/account_ui/sign_in_text_rules.h"

#include "support/text.h"
#include "support/url.h"

namespace tavu::account_ui {

bool is_valid_callsign(std::string_view text) {
  // Every allowed character is one ASCII byte, so bytes count characters.
  if (text.size() < 3 || text.size() > 16) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string parse_pasted_code(std::string_view text) {
  const std::string_view trimmed = support::trim_unicode_white_space(text);
  const auto url = support::parse_url(trimmed);
  // Text that does not parse as a URL is taken to be the code itself.
  if (!url) return std::string(trimmed);
  const support::FormPairs pairs = url->query ? support::parse_form_urlencoded(*url->query) : support::FormPairs{};
  for (const std::string_view key : {"confirmation_code", "reset_code", "code", "token"}) {
    for (const auto& [name, value] : pairs) {
      if (name != key) continue;
      const std::string_view found = support::trim_unicode_white_space(value);
      if (!found.empty()) return std::string(found);
      // An empty first pair ends the search for this key, not the whole search: with code= and
      // token=ab1 in the query, the result is ab1.
      break;
    }
  }
  return std::string(trimmed);
}

}  // namespace tavu::account_ui
