// Reading the bootstrap document: the reading rules as one table of texts,
// each row either a record or the reader's exact text with its place.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/bootstrap/bootstrap_document.h"
#include "tests/bootstrap/bootstrap_fixture.h"

namespace tavu::bootstrap::testing {
namespace {

// Builds arrays nested inside each other, so nested(2) is [[]]. The object that holds the value
// adds one more level, which is why the rows ask for 126 and 127 to reach depths of 127 and 128.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// One text and its outcome. The last two members have default initializers, so a refused row can
// stop after its error and a reading row leaves the error empty and gives a check.
struct ReadRow {
  const char* name;
  std::string text;
  std::string error{};  // empty: reads
  // Called with the document when the text reads. Rows for skipped keys compare the whole document
  // with valid_document(), which also shows that the extra keys disturbed no neighbouring field.
  std::function<void(const ClientBootstrapDocument&)> check{};
};

TEST(BootstrapDocumentReading, EdgeCasesOfTheReadingRules) {
  const std::string base = valid_document_text();
  // Columns name the last character of the offending value. The port value starts at column 470,
  // so 70000, 443.0 and "443", five characters each, report 474, while -1 reports 471. A missing
  // field is noticed at the closing brace: dropping the 43 characters of the schemaVersion entry
  // leaves 558, the reported column. The refused nesting row stops at its 127th bracket, after the
  // 8 characters that open the object and name the key, which gives 135. In array form the
  // position decides the field, so optional ones need an explicit null and a short array is
  // refused.
  const std::vector<ReadRow> rows = {
      {"valid", base, "", [](const auto& d) { EXPECT_EQ(d, valid_document()); }},
      {"unknown keys at every level",
       replaced(replaced(replaced(base, R"({"schemaVersion")", R"({"comment":{"a":[1,{"b":null}]},"schemaVersion")"),
                         R"({"host")", R"({"extra":true,"host")"),
                R"("ttlSeconds")", R"("Ttl":"x","ttlSeconds")"),
       "", [](const auto& d) { EXPECT_EQ(d, valid_document()); }},
      {"snake_case account address alone",
       replaced(base, R"("cache")", R"("account_api_base_url":"https://api.tavu.example","cache")"), "",
       [](const auto& d) { EXPECT_EQ(d.account_api_base_url, "https://api.tavu.example"); }},
      {"snake_case status address alone",
       replaced(base, R"("cache")", R"("status_url":"https://s.tavu.example","cache")"), "",
       [](const auto& d) { EXPECT_EQ(d.status_url, "https://s.tavu.example"); }},
      {"both spellings of the account address",
       replaced(base, R"("cache")",
                R"("account_api_base_url":"https://a.tavu.example","accountApiBaseUrl":"x","cache")"),
       "duplicate field `accountApiBaseUrl` at line 1 column 417"},
      {"a key in another letter case is skipped",
       replaced(base, R"("cache")", R"("AccountApiBaseUrl":"https://a.tavu.example","cache")"), "",
       [](const auto& d) { EXPECT_EQ(d.account_api_base_url, std::nullopt); }},
      {"null fallback and certificate",
       replaced(replaced(base, R"("status":"available"}})", R"("status":"available"},"fallback":null})"), R"("region")",
                R"("certificate":null,"region")"),
       "",
       [](const auto& d) {
         // An explicit null for an optional record reads the same as leaving the key out. A
         // required record such as primary refuses null, as the next row shows.
         EXPECT_EQ(d.game_server.fallback, std::nullopt);
         EXPECT_EQ(d.game_server.primary.certificate, std::nullopt);
       }},
      {"null primary", replaced(base, R"("gameServer":{"primary":{)", R"("gameServer":{"primary":null,"x":{)"),
       "invalid type: null, expected struct ClientBootstrapEndpointDocument at line 1 column 438"},
      {"port 70000", replaced(base, R"("port":4433)", R"("port":70000)"),
       "invalid value: integer `70000`, expected u16 at line 1 column 474"},
      {"port -1", replaced(base, R"("port":4433)", R"("port":-1)"),
       "invalid value: integer `-1`, expected u16 at line 1 column 471"},
      {"port 443.0", replaced(base, R"("port":4433)", R"("port":443.0)"),
       "invalid type: floating point `443.0`, expected u16 at line 1 column 474"},
      {"port in quotes", replaced(base, R"("port":4433)", R"("port":"443")"),
       "invalid type: string \"443\", expected u16 at line 1 column 474"},
      {"port 0 reads", replaced(base, R"("port":4433)", R"("port":0)"), "",
       [](const auto& d) { EXPECT_EQ(d.game_server.primary.port, 0); }},
      {"ttlSeconds past u32", replaced(base, R"("ttlSeconds":300)", R"("ttlSeconds":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 382"},
      {"ttlSeconds 4000 reads", replaced(base, R"("ttlSeconds":300)", R"("ttlSeconds":4000)"), "",
       [](const auto& d) { EXPECT_EQ(d.cache.ttl_seconds, 4000u); }},
      {"missing field", replaced(base, R"("schemaVersion":"tavu_client_bootstrap_v1",)", ""),
       "missing field `schemaVersion` at line 1 column 558"},
      {"array form of every record",
       R"(["tavu_client_bootstrap_v1","0.3.2","0.3.0",[10,9],)"
       R"(["https://tavu.example","https://auth.tavu.example","https://tavu.example/release","https://Tavu.Example/download"],)"
       R"([300,60],[["play.tavu.example",4433,"play.tavu.example","public-pki",null,"eu-west","production","available"],null],)"
       R"(null,null])",
       "", [](const auto& d) { EXPECT_EQ(d, valid_document()); }},
      {"short array form", R"(["tavu_client_bootstrap_v1","0.3.2","0.3.0",[10,9],[],[],[],null])",
       "invalid length 0, expected struct ClientBootstrapWebsite with 4 elements at line 1 column 53"},
      {"array form with 8 values",
       R"(["tavu_client_bootstrap_v1","0.3.2","0.3.0",[10,9],)"
       R"(["https://tavu.example","https://auth.tavu.example","https://tavu.example/release","https://Tavu.Example/download"],)"
       R"([300,60],[["play.tavu.example",4433,"play.tavu.example","public-pki",null,"eu-west","production","available"],null],)"
       R"(null])",
       "invalid length 8, expected struct ClientBootstrapDocument with 9 elements at line 1 column 288"},
      {"127 levels read", replaced(base, R"({"schemaVersion")", "{\"deep\":" + nested(126) + ",\"schemaVersion\""), "",
       [](const auto& d) { EXPECT_EQ(d, valid_document()); }},
      {"128 levels refused", replaced(base, R"({"schemaVersion")", "{\"deep\":" + nested(127) + ",\"schemaVersion\""),
       "recursion limit exceeded at line 1 column 135"},
      {"two documents", base + base, "trailing characters at line 1 column 602"},
      {"trailing white space", base + "  \n\r\n\t ", "", [](const auto& d) { EXPECT_EQ(d, valid_document()); }},
      {"no status address", base, "", [](const auto& d) { EXPECT_EQ(d.status_url, std::nullopt); }},
      {"not an object", "\"document\"",
       "invalid type: string \"document\", expected struct ClientBootstrapDocument at line 1 column 10"},
  };
  // The rows share no state, so their order does not matter. A failed ASSERT leaves the whole test
  // and skips the rows after it, while a failed EXPECT lets the loop go on.
  for (const auto& row : rows) {
    const auto got = read_client_bootstrap_document(row.text);
    if (row.error.empty()) {
      // Has to stop the test on failure, because the check below dereferences the result. The
      // reader's own message is printed to show why a good text was refused.
      ASSERT_TRUE(got) << row.name << ": " << got.error().display();
      // Calling an empty std::function throws, so a row without a check must be skipped here.
      if (row.check) row.check(*got);
    } else {
      ASSERT_FALSE(got) << row.name;
      // display() carries both the reason and the place, so a right message at a wrong column
      // still fails the row.
      EXPECT_EQ(got.error().display(), row.error) << row.name;
    }
  }
}

}  // namespace
}  // namespace tavu::bootstrap::testing
