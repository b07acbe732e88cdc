// The URL subset: a table of forms with their serialisations, every error
// text, relative joins, the callback URLs, and form-urlencoded.
#include <gtest/gtest.h>

#include "support/url.h"

namespace {

using tavu::support::parse_url;
using tavu::support::Url;

std::string parsed(std::string_view input, std::string_view base = {}) {
  std::optional<Url> base_url;
  if (!base.empty()) {
    auto b = parse_url(base);
    if (!b) return "base: " + b.error().display();
    base_url = *b;
  }
  auto url = parse_url(input, base_url ? &*base_url : nullptr);
  if (!url) return "error: " + url.error().display();
  return url->serialize();
}

struct Case {
  const char* input;
  const char* base;
  const char* expected;
};

TEST(UrlParse, FormsOfTheSubsetSerialise) {
  const Case cases[] = {
      {"https://example.org", "", "https://example.org/"},
      {"HTTPS://Example.ORG:443/a?b#c", "", "https://example.org/a?b#c"},
      {"http://example.org:80/", "", "http://example.org/"},
      {"http://example.org:8080/", "", "http://example.org:8080/"},
      {"https://example.org:00443/", "", "https://example.org/"},
      {"  https://example.org/\t\na  ", "", "https://example.org/a"},
      {"https:\\\\example.org\\a\\b", "", "https://example.org/a/b"},
      {"https:example.org/x", "", "https://example.org/x"},
      {"https:///example.org/x", "", "https://example.org/x"},
      {"http://127.1/", "", "http://127.0.0.1/"},
      {"http://0x7f.1/", "", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "", "http://127.0.0.1/"},
      {"http://2130706433/", "", "http://127.0.0.1/"},
      {"http://192.168.0.1./", "", "http://192.168.0.1/"},
      {"http://[::1]/", "", "http://[::1]/"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "", "http://[::1]:8080/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]/", "", "http://[::ffff:c0a8:1]/"},
      {"http://ex%41mple.org/", "", "http://example.org/"},
      {"https://user:p%40ss@example.org/", "", "https://user:p%40ss@example.org/"},
      {"https://a@b@example.org/", "", "https://a%40b@example.org/"},
      {"https://example.org/a/./b/../c/%2e%2E/d", "", "https://example.org/a/d"},
      {"https://example.org/a/..", "", "https://example.org/"},
      {"https://example.org/a b/\"<>`{}", "", "https://example.org/a%20b/%22%3C%3E%60%7B%7D"},
      {"https://example.org/?a b'\"#f g`", "", "https://example.org/?a%20b%27%22#f%20g%60"},
      {"https://example.org/\xC3\xA9", "", "https://example.org/%C3%A9"},
      {"https://example.org/a?", "", "https://example.org/a?"},
      {"https://example.org/a#", "", "https://example.org/a#"},
      {"https://example.org/a?#", "", "https://example.org/a?#"},
      // Non-special schemes: opaque host and path kept as written.
      {"tavu://auth/callback?code=x", "", "tavu://auth/callback?code=x"},
      {"TAVU://AUTH/callback", "", "tavu://AUTH/callback"},
      {"tavu:opaque path?q'", "", "tavu:opaque path?q'"},
      {"tavu:/.//x", "", "tavu:/.//x"},
      {"tavu://host:99999999999x", "", "error: invalid port number"},
      {"mailto:someone@example.org", "", "mailto:someone@example.org"},
      {"web+demo:/a/../b", "", "web+demo:/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.input, c.base), c.expected) << c.input;
}

TEST(UrlParse, RelativeReferencesJoinAgainstTheBase) {
  const char* base = "https://auth.example.org/some/path?q#f";
  const Case cases[] = {
      {"/api/account/native/exchange", base, "https://auth.example.org/api/account/native/exchange"},
      {"other", base, "https://auth.example.org/some/other"},
      {"../up", base, "https://auth.example.org/up"},
      {"../../../../up", base, "https://auth.example.org/up"},
      {"?x=1", base, "https://auth.example.org/some/path?x=1"},
      {"?", base, "https://auth.example.org/some/path?"},
      {"#g", base, "https://auth.example.org/some/path?q#g"},
      {"", base, "https://auth.example.org/some/path?q"},
      {"//cdn.example.org/x", base, "https://cdn.example.org/x"},
      {"\\\\cdn.example.org\\x", base, "https://cdn.example.org/x"},
      {"https:rel", base, "https://auth.example.org/some/rel"},
      {"http:rel", base, "http://rel/"},
      {"tavu://auth/callback", base, "tavu://auth/callback"},
      {"https://[::1]:8443/a", "", "https://[::1]:8443/a"},
      {"/x", "https://[::1]:8443/a/b", "https://[::1]:8443/x"},
      {"#frag", "tavu:opaque", "tavu:opaque#frag"},
      {"x", "tavu:opaque", "error: relative URL without a base"},
      {"x", "tavu://auth/a/b", "tavu://auth/a/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.input, c.base), c.expected) << c.input << " against " << c.base;
}

TEST(UrlParse, EveryErrorHasItsFixedTextAndNeverQuotesTheInput) {
  const Case cases[] = {
      {"/api/account", "", "relative URL without a base"},
      {"?", "", "relative URL without a base"},
      {"secret-token", "", "relative URL without a base"},
      {"https://", "", "empty host"},
      {"https://user@/x", "", "empty host"},
      {"https://:443/", "", "empty host"},
      {"https://example.org:65536/", "", "invalid port number"},
      {"https://example.org:12ab/", "", "invalid port number"},
      {"http://256.0.0.1/", "", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "", "invalid IPv4 address"},
      {"http://example.0x/", "", "invalid IPv4 address"},
      {"http://[::1/", "", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "", "invalid IPv6 address"},
      {"http://[::1]x/", "", "invalid IPv6 address"},
      {"http://exa mple.org/", "", "invalid domain character"},
      {"http://exa%25mple.org/", "", "invalid domain character"},
      {"http://a^b/", "", "invalid domain character"},
      {"tavu://a<b/", "", "invalid domain character"},
      {"http://b\xC3\xBC"
       "cher.example/",
       "", "invalid international domain name"},
      {"http://b%C3%BCcher.example/", "", "invalid international domain name"},
      {"http://xn--bcher-kva.example/", "", "invalid international domain name"},
      {"file:///etc/passwd", "", "unsupported URL scheme"},
      {"FTP://example.org/", "", "unsupported URL scheme"},
      {"ws://example.org/", "", "unsupported URL scheme"},
      {"wss://example.org/", "", "unsupported URL scheme"},
  };
  for (const Case& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_FALSE(url) << c.input;
    EXPECT_EQ(url.error().display(), c.expected) << c.input;
  }
}

TEST(UrlParse, ComponentsAreKeptApart) {
  auto url = parse_url("https://u:p@[::1]:8443/a/b?x=1#top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->hostname(), "::1");
  EXPECT_EQ(url->host_kind, tavu::support::UrlHostKind::Ipv6);
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "x=1");
  EXPECT_EQ(url->fragment, "top");

  // An absent query differs from an empty one.
  auto bare = parse_url("https://example.org/base?");
  auto none = parse_url("https://example.org/base");
  ASSERT_TRUE(bare && none);
  EXPECT_EQ(bare->query, std::optional<std::string>(""));
  EXPECT_FALSE(none->query);
  EXPECT_NE(*bare, *none);

  auto callback = parse_url("TAVU://AUTH/callback?code=a");
  ASSERT_TRUE(callback);
  EXPECT_EQ(callback->scheme, "tavu");
  EXPECT_EQ(callback->host, "AUTH");
  EXPECT_EQ(callback->host_kind, tavu::support::UrlHostKind::Opaque);
  EXPECT_EQ(callback->path, "/callback");

  auto ipv4 = parse_url("http://0x7f.1:8080");
  ASSERT_TRUE(ipv4);
  EXPECT_EQ(ipv4->host_kind, tavu::support::UrlHostKind::Ipv4);
  EXPECT_EQ(ipv4->hostname(), "127.0.0.1");
  EXPECT_EQ(ipv4->path, "/");
}

TEST(UrlParse, SerialisationParsesBackToTheSameUrl) {
  for (const char* text : {"https://a.example/%2e%2e/x", "tavu:/.//x", "http://[::]/?#", "tavu:x?y#z",
                           "https://u%3A:%40@h.example:1/%3F?%23#%25"}) {
    auto first = parse_url(text);
    ASSERT_TRUE(first) << text;
    auto again = parse_url(first->serialize());
    ASSERT_TRUE(again) << text;
    EXPECT_EQ(*again, *first) << text;
  }
}

TEST(UrlIpLiterals, StrictParsersAndEndsInANumber) {
  using tavu::support::ends_in_a_number;
  using tavu::support::parse_ipv4_literal;
  using tavu::support::parse_ipv6_literal;
  EXPECT_EQ(parse_ipv4_literal("203.0.113.7"), (std::array<std::uint8_t, 4>{203, 0, 113, 7}));
  EXPECT_TRUE(parse_ipv4_literal("0.0.0.0"));
  EXPECT_TRUE(parse_ipv4_literal("255.255.255.255"));
  for (const char* bad : {"", "1.2.3", "1.2.3.4.", "01.2.3.4", "1.2.3.256", "127.1", "0x7f.0.0.1", "1..2.3", " 1.2.3.4",
                          "1.2.3.4 ", "1.2.3.0004"}) {
    EXPECT_FALSE(parse_ipv4_literal(bad)) << bad;
  }
  auto v6 = parse_ipv6_literal("fd00::1");
  ASSERT_TRUE(v6);
  EXPECT_EQ((*v6)[0], 0xfd00);
  EXPECT_EQ((*v6)[7], 1);
  EXPECT_TRUE(parse_ipv6_literal("::"));
  EXPECT_TRUE(parse_ipv6_literal("::ffff:1.2.3.4"));
  for (const char* bad : {"", ":", "[::1]", "1:2:3:4:5:6:7", "1::2::3", "fe80::1%eth0", "12345::"}) {
    EXPECT_FALSE(parse_ipv6_literal(bad)) << bad;
  }
  for (const char* yes : {"1.2.3.4", "example.1", "example.1.", "0x", "a.0xAB", "09"}) {
    EXPECT_TRUE(ends_in_a_number(yes)) << yes;
  }
  for (const char* no : {"", ".", "example.org", "1.example", "a.0xg", "a.1b"}) {
    EXPECT_FALSE(ends_in_a_number(no)) << no;
  }
}

TEST(FormUrlencoded, SerialisesAndParses) {
  using tavu::support::form_urlencode;
  using tavu::support::FormPairs;
  using tavu::support::parse_form_urlencoded;
  using tavu::support::serialize_form_urlencoded;
  EXPECT_EQ(form_urlencode("tavu://auth/callback"), "tavu%3A%2F%2Fauth%2Fcallback");
  EXPECT_EQ(form_urlencode("a b*-._~!\xC3\xA9"), "a+b*-._%7E%21%C3%A9");
  EXPECT_EQ(serialize_form_urlencoded({{"redirectUri", "tavu://auth/callback"}, {"k y", ""}}),
            "redirectUri=tavu%3A%2F%2Fauth%2Fcallback&k+y=");

  EXPECT_EQ(parse_form_urlencoded("code=a+b%21"), (FormPairs{{"code", "a b!"}}));
  EXPECT_EQ(parse_form_urlencoded("&&a=1=2&b&=v&%zz=%4&c=%C3%A9"),
            (FormPairs{{"a", "1=2"}, {"b", ""}, {"", "v"}, {"%zz", "%4"}, {"c", "\xC3\xA9"}}));
  EXPECT_EQ(parse_form_urlencoded("x=%FF%C3&y=%E2%82"),
            (FormPairs{{"x", "\xEF\xBF\xBD\xEF\xBF\xBD"}, {"y", "\xEF\xBF\xBD"}}));
  EXPECT_TRUE(parse_form_urlencoded("").empty());

  const FormPairs round = {{"state", "abc-_."}, {"text", "a b+c&d=e%\xF0\x9F\x98\x80"}, {"", ""}};
  EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(round)), round);
}

}  // namespace
