#pragma once
// Rules that keep what the bootstrap document names public and harmless: no
// text that looks like a local path, a credential, a database or a storage
// bucket, no private or loopback address, only HTTPS on public hosts. Each
// rule that can refuse takes the label (the field path) its message names;
// messages never repeat the refused value.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "support/text.h"

namespace tavu::bootstrap {

// True when the ASCII-lower-cased text holds an unsafe fragment anywhere.
bool contains_unsafe_public_text(std::string_view text);

using support::ascii_lower;

// Lower case without the surrounding white space, as names and digests are
// compared.
inline std::string trimmed_lower(std::string_view value) {
  return ascii_lower(support::trim_unicode_white_space(value));
}

// Trimmed and lower-cased: a to z, 0 to 9, ".", "_" and "-" only.
// Refusal: "{} is not a safe public name".
std::expected<std::string, std::string> normalize_safe_public_name(std::string_view value, std::string_view label);

// Trimmed and lower-cased public host: a dotted DNS name or a public dotted
// IPv4 address. Refusal: "{} must be a public hostname".
std::expected<std::string, std::string> normalize_public_hostname(std::string_view value, std::string_view label);

// An absolute https URL on a public host, given back as the URL parser
// serialises it.
std::expected<std::string, std::string> validate_public_https_url(std::string_view value, std::string_view label);

// What a trimmed, lower-cased host is to a developer's local document: an
// unspecified address (0.0.0.0, ::, in any spelling), a loopback, private,
// link-local or unique-local address (or localhost), any other address, or a
// name.
enum class LocalHostClass : std::uint8_t { Unspecified, Local, OtherAddress, Name };
LocalHostClass classify_local_host(std::string_view host);

}  // namespace tavu::bootstrap
