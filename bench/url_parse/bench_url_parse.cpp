// Parsing and serialising the client's URLs (bootstrap, release, account,
// authorize and callback URLs, an IPv6 base, dot segments), side by side with
// libcurl's URL API (curl_url_set / curl_url_get) on the same texts. libcurl
// keeps one handle for the whole run, its cheapest use. A 1 MiB pathological
// path shows that the parser's time grows linearly.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

#include "support/url.h"

namespace {

const std::vector<std::string>& texts() {
  static const std::vector<std::string> t = {
      "https://www.example.org/api/client-bootstrap.json",
      "https://releases.example.org/latest/manifest.json",
      "https://auth.example.org/api/account/native/login",
      "https://www.example.org/native-auth?nativeAuth=pkce&redirectUri=tavu%3A%2F%2Fauth%2Fcallback"
      "&state=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk&nonce=Y2hhbGxlbmdlLW5vbmNlLXZhbHVlLTQzLWNoYXJzLWFi"
      "&codeChallenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&codeChallengeMethod=S256"
      "&clientVersion=0.3.2&protocolVersion=10",
      "tavu://auth/callback?code=SplxlOBeZQQYbYS6WxSbIA-long-enough&state=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1g",
      "https://[2001:db8::7]:8443/api/",
      "https://www.example.org/a/b/../c/./d/../../e/index.html?x=1#top",
  };
  return t;
}

void BM_TavuParseSerialise(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& text : texts()) {
      auto url = tavu::support::parse_url(text);
      std::string out = url->serialize();
      bytes += out.size();
      benchmark::DoNotOptimize(out.data());
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts().size()));
}
BENCHMARK(BM_TavuParseSerialise);

void BM_CurlParseSerialise(benchmark::State& state) {
  CURLU* handle = curl_url();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& text : texts()) {
      if (curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        state.SkipWithError("curl_url_set failed");
        break;
      }
      char* out = nullptr;
      curl_url_get(handle, CURLUPART_URL, &out, 0);
      bytes += std::char_traits<char>::length(out);
      benchmark::DoNotOptimize(out);
      curl_free(out);
    }
  }
  benchmark::DoNotOptimize(bytes);
  curl_url_cleanup(handle);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts().size()));
}
BENCHMARK(BM_CurlParseSerialise);

// Paths of `range(0)` bytes: plain letters, dot segments that climb, and
// bytes that all need encoding.
std::string pathological(std::size_t size, int kind) {
  std::string text = "https://example.org/";
  const char* unit = kind == 0 ? "abcdefgh" : kind == 1 ? "a/b/../" : "  <>\"`{}";
  while (text.size() < size) text += unit;
  return text;
}

void BM_TavuPathologicalPath(benchmark::State& state) {
  const std::string text = pathological(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    auto url = tavu::support::parse_url(text);
    benchmark::DoNotOptimize(url->path.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TavuPathologicalPath)
    ->ArgsProduct({{1 << 16, 1 << 18, 1 << 20}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
