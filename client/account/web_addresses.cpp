/*
 * Strips outer white space and trailing slashes from a website base URL; text such as " // "
 * strips to nothing and gives the built-in one.
 */
#include "client/account/web_addresses.h"

#include "support/text.h"

namespace tavu::account {

std::string normalize_website_base_url(std::string_view text) {
  text = support::trim_unicode_white_space(text);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return std::string(kBuiltinWebsiteBaseUrl);
  return std::string(text);
}

std::string normalize_website_base_url_owned(std::string text) { return normalize_website_base_url(text); }

}  // namespace tavu::account
