// Which pages the update window may open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/bootstrap/download_page.h"
#include "support/build_constants.h"

namespace tavu::bootstrap::testing {
namespace {

// Checks which addresses are accepted as a download page and what is opened instead of a refused
// one. The table covers the URL test alone: https in any letter case passes, while http needs a
// loopback host with an explicit port. The second test covers the choice built on it, where a
// missing or refused candidate gives the web site's own page.
TEST(DownloadPageSafety, Table) {
  const std::string github(support::kGithubHost);
  const std::string storage(support::kObjectStorageSuffix);
  const std::string cdn(support::kCdnSuffix);
  // The last two rows sit on either side of the length limit: the prefix has 21 characters, so
  // 8192 - 21 letters make exactly 8192 and pass, and one more is refused.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"https://tavu.example/download/", true},
      {"HTTPS://Tavu.Example/Download/", true},
      {"http://localhost:8080/download", true},
      {"http://127.0.0.1:9/x", true},
      {"HTTP://LOCALHOST:8080/", true},
      {"", false},
      {"http://tavu.example/download/", false},
      {"http://localhost/download", false},
      {"http://localhost:/download", false},
      {"http://127.0.0.1/", false},
      {"ftp://tavu.example/", false},
      {"https://tavu.example/d?ToKeN=1", false},
      {"https://tavu.example/d?Signature=1", false},
      {"https://tavu.example/d?X-Amz-Credential=1", false},
      {fmt::format("https://bucket.s3.{}/Tavu.zip", storage), false},
      {fmt::format("https://d1.{}/Tavu.zip", cdn), false},
      {fmt::format("https://{}/tavu/releases", github), false},
      {fmt::format("https://tavu.example/{}", github), false},
      // Hardened: the parsed URL must agree with the text.
      {"http://localhost:80@elsewhere.example/", false},
      {"https://user@tavu.example/", false},
      {"https://user:pw@tavu.example/", false},
      {"https://tavu.example/a b", false},
      {"https://tavu.example/a\tb", false},
      {"https://tavu.example/\x7f", false},
      {"https://tavu.example/\r\nx", false},
      {"https://", false},
      {"https://tavu.example:99999/", false},
      {"https://tavu.example/" + std::string(8192 - 21, 'a'), true},
      {"https://tavu.example/" + std::string(8192 - 20, 'a'), false},
  };
  // The message is cut to 80 characters because the longest rows exceed 8000.
  for (const auto& [url, want] : rows) EXPECT_EQ(is_safe_download_url(url), want) << url.substr(0, 80);
}

TEST(DownloadPageChoice, CandidateOrFallback) {
  const std::string fallback = fmt::format("https://{}/download/", support::kWebsiteHost);
  EXPECT_EQ(fallback_download_page(), fallback);
  EXPECT_EQ(download_page_url(std::nullopt), fallback);
  EXPECT_EQ(download_page_url("https://Tavu.Example/Get"), "https://Tavu.Example/Get");  // unchanged
  // One signature parameter is enough to drop the whole candidate; it is not stripped and reused.
  EXPECT_EQ(download_page_url("https://tavu.example/get?signature=abc"), fallback);
  EXPECT_EQ(download_page_url(""), fallback);
}

}  // namespace
}  // namespace tavu::bootstrap::testing
