/*
 * Tidies a website address: " site// " becomes "site", and input with nothing left gives the
 * built-in address.
 */
#include "client/shell/web_addresses.h"

#include "support/text.h"

namespace tavu::shell {

std::string normalize_website_base_url(std::string_view text) {
  text = support::trim_unicode_white_space(text);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.empty()) return std::string(kBuiltinWebsiteBaseUrl);
  return std::string(text);
}

}  // namespace tavu::shell
