#pragma once
// Which download page the update window may open in the browser.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavu::bootstrap {

inline constexpr std::size_t kMaxDownloadUrlBytes = 8192;

// "https://" + website host + "/download/".
std::string fallback_download_page();

// An https URL, or http to localhost or 127.0.0.1 with an explicit port; it
// parses, names no user or password, holds no control character, space or
// DEL, is at most 8 KiB, and its lower-cased text holds none of the refused
// markers (GitHub's host, the object-storage and CDN suffixes, "token=",
// "signature=", "x-amz-").
bool is_safe_download_url(std::string_view url);

// The candidate, unchanged, when it is safe; else the fallback page when it
// is safe; else none.
std::optional<std::string> download_page_url(const std::optional<std::string>& candidate);

}  // namespace tavu::bootstrap
