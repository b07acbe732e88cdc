/*
 * Decides which address may be opened as the download page. The candidate and the fallback go
 * through the same test, which looks at the raw text first and at the parsed URL last.
 */
#include "client/bootstrap/download_page.h"

#include <array>

#include <fmt/format.h>

#include "client/bootstrap/public_rules.h"
#include "support/build_constants.h"
#include "support/url.h"

namespace tavu::bootstrap {

namespace {

bool has_forbidden_byte(std::string_view text) {
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters. As written, they pass this test.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::string fallback_download_page() { return fmt::format("https://{}/download/", support::kWebsiteHost); }

bool is_safe_download_url(std::string_view url) {
  if (url.empty() || url.size() > kMaxDownloadUrlBytes || has_forbidden_byte(url)) return false;
  const std::string lower = ascii_lower(url);
  // Plain HTTP only to this machine, and only with a port written out.
  constexpr std::array<std::string_view, 2> kLocalPrefixes{"http://localhost:", "http://127.0.0.1:"};
  bool local = false;
  for (const std::string_view prefix : kLocalPrefixes) {
    if (lower.starts_with(prefix) && lower.size() > prefix.size() && lower[prefix.size()] >= '0' &&
        lower[prefix.size()] <= '9') {
      local = true;
    }
  }
  if (!local && !lower.starts_with("https://")) return false;
  const std::array<std::string_view, 6> markers{
      support::kGithubHost, support::kObjectStorageSuffix, support::kCdnSuffix, "token=", "signature=", "x-amz-"};
  // Searched in the whole lower-cased text, path and query included, so "Token=" is found as well.
  // A marker with a capital letter would never match.
  for (const std::string_view marker : markers) {
    if (lower.find(marker) != std::string::npos) return false;
  }
  // The prefix test reads text; the browser reads the parsed URL. They must
  // agree on the host ("http://localhost:80@elsewhere.example/" does not).
  const auto parsed = support::parse_url(url);
  if (!parsed || !parsed->username.empty() || !parsed->password.empty()) return false;
  // Only the plain HTTP case ties the host to this machine; an https URL may name another host.
  if (local && parsed->hostname() != "localhost" && parsed->hostname() != "127.0.0.1") return false;
  return true;
}

std::optional<std::string> download_page_url(const std::optional<std::string>& candidate) {
  if (candidate && is_safe_download_url(*candidate)) return *candidate;
  std::string fallback = fallback_download_page();
  if (is_safe_download_url(fallback)) return fallback;
  return std::nullopt;
}

}  // namespace tavu::bootstrap
