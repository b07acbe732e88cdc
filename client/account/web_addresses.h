#pragma once
// The built-in web addresses used before the bootstrap document is read.

#include <string>
#include <string_view>

#include "support/build_constants.h"

namespace tavu::account {

// The values are build settings (support/build_constants.h).
inline constexpr std::string_view kWebDomain = support::kWebDomain;
inline constexpr std::string_view kBuiltinWebsiteBaseUrl = support::kWebsiteBaseUrl;
inline constexpr std::string_view kBuiltinBootstrapUrl = support::kBootstrapUrl;
inline constexpr std::string_view kBuiltinStatusUrl = support::kStatusUrl;
inline constexpr std::string_view kBuiltinReleaseManifestUrl = support::kReleaseManifestUrl;

// Trims white space from both ends, then removes every trailing "/"; an empty
// result gives the built-in website base URL.
std::string normalize_website_base_url(std::string_view text);
std::string normalize_website_base_url_owned(std::string text);

}  // namespace tavu::account
