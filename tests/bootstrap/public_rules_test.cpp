// The public text, name, host and URL rules, each as a table.
#include <gtest/gtest.h>

#include <string>

#include "client/bootstrap/metadata_source.h"
#include "client/bootstrap/public_rules.h"
#include "support/build_constants.h"

namespace tavu::bootstrap {
namespace {

TEST(PublicRulesText, EachUnsafeFragmentAnywhere) {
  const std::string storage = "bucket." + std::string(support::kObjectStorageSuffix);
  const std::vector<std::pair<std::string, bool>> rows = {
      {"https://tavu.example/Users/ann/doc", true},  // folded capital U
      {"/home/users/x", true},
      {"C:\\Users\\ann", false},  // backslashes hold no "/users"
      {"/PRIVATE/TMP/x", true},
      {"mysecretpage", true},
      {"tokens", true},
      {"postgres://db", true},
      {"app.SQLite", true},
      {storage, true},
      {"S3://bucket", true},
      {"https://example.org/x/releases/download/v1", true},
      {"-----BEGIN PRIVATE KEY-----", true},
      {"begin private key", true},
      {"begin  private key", false},
      {"https://tavu.example/download", false},
      {"", false},
  };
  for (const auto& [text, unsafe] : rows) EXPECT_EQ(contains_unsafe_public_text(text), unsafe) << text;
}

TEST(PublicRulesName, SafeNamesAndRefusals) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {" Example.ORG ", "example.org"},
      {"\u00a0EU-West\u2003", "eu-west"},
      {"game_server.example.org", "game_server.example.org"},
      {"eu-west", "eu-west"},
      {"", ""},
      {"   ", ""},
      {"EU West", ""},
      {"caf\u00e9", ""},
      {"my-token", ""},
      {"a/b", ""},
  };
  for (const auto& [value, want] : rows) {
    const auto got = normalize_safe_public_name(value, "x.region");
    if (want.empty()) {
      ASSERT_FALSE(got) << value;
      EXPECT_EQ(got.error(), "x.region is not a safe public name");
    } else {
      EXPECT_EQ(got.value_or("<refused>"), want) << value;
    }
  }
}

TEST(PublicRulesHost, PublicHostsAndEveryRefusal) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Example.ORG ", "example.org"},
      {"172.32.0.1", "172.32.0.1"},
      {"198.51.100.7", "198.51.100.7"},
      {"203.0.113.7", "203.0.113.7"},
      {"play-1.tavu.example", "play-1.tavu.example"},
      // Refused as specified.
      {"", ""},
      {"localhost", ""},
      {"127.0.0.1", ""},
      {"::1", ""},
      {"0.0.0.0", ""},
      {"10.1.2.3", ""},
      {"172.20.0.5", ""},
      {"192.168.1.1", ""},
      {"169.254.0.1", ""},
      {"255.255.255.255", ""},
      {"fd00::1", ""},
      {"fe80::1", ""},
      {"2001:db8::1", ""},  // no IPv6 literal passes the character rule
      {"printer.local", ""},
      {"db.internal", ""},
      {"bucket." + std::string(support::kObjectStorageSuffix), ""},
      {"game_server.example.org", ""},
      {"eu-west", ""},
      {"gameserver", ""},
      {"token.example.org", ""},
      // Hardened: shorthand and other number forms, trailing dots, .localhost, multicast.
      {"127.1", ""},
      {"0x7f.0.0.1", ""},
      {"010.0.0.1", ""},
      {"192.168.1", ""},
      {"1.2.3.0x10", ""},
      {"localhost.", ""},
      {"example.org.", ""},
      {"app.localhost", ""},
      {"224.0.0.1", ""},
      {"239.255.255.250", ""},
      {"ff02::1", ""},
  };
  for (const auto& [value, want] : rows) {
    const auto got = normalize_public_hostname(value, "gameServer.primary.host");
    if (want.empty()) {
      ASSERT_FALSE(got) << value;
      EXPECT_EQ(got.error(), "gameServer.primary.host must be a public hostname");
    } else {
      EXPECT_EQ(got.value_or("<refused>"), want) << value;
    }
  }
}

TEST(PublicRulesUrl, HttpsOnPublicHostsNormalised) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"https://tavu.example", "https://tavu.example/"},
      {"  HTTPS://Auth.Tavu.Example/a?b#c ", "https://auth.tavu.example/a?b#c"},
      {"https://tavu.example:8443/x", "https://tavu.example:8443/x"},
      {"http://tavu.example/", "error: website.baseUrl must use HTTPS"},
      {"https://tavu.example/Users/x", "error: website.baseUrl contains unsafe public text"},
      {"tavu.example", "error: website.baseUrl must be a URL: relative URL without a base"},
      {"https://[::1]/", "error: website.baseUrl must be a public hostname"},
      {"https://localhost/", "error: website.baseUrl must be a public hostname"},
      {"https://127.1/", "error: website.baseUrl must be a public hostname"},
      {"https://10.0.0.1/", "error: website.baseUrl must be a public hostname"},
      {"https://example.org./", "error: website.baseUrl must be a public hostname"},
      {"tavu:open", "error: website.baseUrl must use HTTPS"},
  };
  for (const auto& [value, want] : rows) {
    const auto got = validate_public_https_url(value, "website.baseUrl");
    EXPECT_EQ(got ? *got : "error: " + got.error(), want) << value;
  }
}

TEST(PublicRulesSource, SecretsOfAConfiguredAddressAreMasked) {
  using Kind = MetadataSource::Kind;
  const std::vector<std::pair<MetadataSource, std::string>> rows = {
      {{Kind::Url, "https://tavu.example/api/client-bootstrap.json"}, "https://tavu.example/api/client-bootstrap.json"},
      {{Kind::Url, "https://ann:pw@tavu.example/api/x?key=1#f"}, "https://***@tavu.example/api/x?***#f"},
      {{Kind::Url, "https://a@b@tavu.example"}, "https://***@tavu.example"},
      {{Kind::Url, "https://tavu.example?token=1"}, "https://tavu.example?***"},
      {{Kind::Url, "not a url"}, "not a url"},
      {{Kind::File, "/tmp/a?b@c"}, "/tmp/a?b@c"},
  };
  for (const auto& [source, want] : rows) {
    EXPECT_EQ(describe_metadata_source(source), want);
    EXPECT_EQ(format_endpoint_address(source), want);
  }
}

}  // namespace
}  // namespace tavu::bootstrap
