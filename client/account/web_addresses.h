#pragma once
// The built-in web addresses used before the bootstrap document is read.

#include <string>
#include <string_view>

namespace tavu::account {

inline constexpr std::string_view kWebDomain = "tavu.example";
inline constexpr std::string_view kBuiltinWebsiteBaseUrl = "https://tavu.example";
inline constexpr std::string_view kBuiltinBootstrapUrl = "https://tavu.example/api/client-bootstrap.json";
inline constexpr std::string_view kBuiltinStatusUrl = "https://tavu.example/api/status";
inline constexpr std::string_view kBuiltinReleaseManifestUrl = "https://releases.tavu.example/latest/manifest.json";

// Trims white space from both ends, then removes every trailing "/"; an empty
// result gives the built-in website base URL.
std::string normalize_website_base_url(std::string_view text);
std::string normalize_website_base_url_owned(std::string text);

}  // namespace tavu::account
