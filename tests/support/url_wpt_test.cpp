// The URL Standard's published test data, carried in tests/support/data: every
// case inside the subset must give the published result. Cases that need
// what the subset leaves out (the schemes file, ftp, ws and wss; IDNA) are
// counted as skipped and listed.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/json/read.h"
#include "support/url.h"

namespace {

namespace fs = std::filesystem;
using tavu::json::Value;
using tavu::support::parse_url;
using tavu::support::Url;
using tavu::support::UrlErrorKind;

const Value* member(const Value& object, std::string_view key) {
  for (const auto& m : object.as_object()) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// The scheme a text starts with, lower-cased, when it has one.
std::string leading_scheme(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      return c == ':' ? scheme : std::string();
    }
  }
  return {};
}

bool refused_scheme(std::string_view s) { return s == "file" || s == "ftp" || s == "ws" || s == "wss"; }

TEST(UrlStandardTestData, EveryCaseInsideTheSubsetAgrees) {
  const fs::path file = fs::path(TAVU_SUPPORT_TEST_DATA_DIR) / "url" / "urltestdata.json";
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "cannot open " << file;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // One case holds lone surrogates, which a browser turns into U+FFFD before
  // parsing; our JSON reader refuses them, so they are replaced up front.
  for (auto [from, to] :
       {std::pair{"\\uD800\\uD801", "\\uFFFD\\uD801"}, std::pair{"\\uDFFE\\uDFFF", "\\uDFFE\\uFFFD"}}) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::strlen(from), to);
  }
  auto cases = tavu::json::read_document<Value>(text);
  ASSERT_TRUE(cases) << cases.error().display();

  int run = 0;
  std::map<std::string, int> skipped;
  for (const Value& c : cases->as_array()) {
    if (c.kind() != Value::Kind::Object) continue;  // comments
    const std::string& input = member(c, "input")->as_string();
    const Value* base_value = member(c, "base");
    const bool expect_failure = member(c, "failure") != nullptr;
    std::optional<Url> base;
    if (base_value != nullptr && !base_value->is_null()) {
      auto b = parse_url(base_value->as_string());
      if (!b) {
        ++skipped[refused_scheme(leading_scheme(base_value->as_string())) ? "base scheme outside the subset"
                                                                          : "base outside the subset"];
        continue;
      }
      base = *b;
    }
    std::string scheme = leading_scheme(input);
    if (refused_scheme(scheme) || (scheme.empty() && base && refused_scheme(base->scheme))) {
      ++skipped["scheme outside the subset"];
      continue;
    }
    auto url = parse_url(input, base ? &*base : nullptr);
    if (expect_failure) {
      if (url) {
        ADD_FAILURE() << "parsed what the standard refuses: " << input << " -> " << url->serialize();
      } else {
        ++run;
      }
      continue;
    }
    if (!url && url.error().kind == UrlErrorKind::InvalidInternationalDomainName) {
      ++skipped["IDNA"];
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "refused: " << input << " (" << url.error().display() << ")";
      continue;
    }
    ++run;
    EXPECT_EQ(url->serialize(), member(c, "href")->as_string()) << input;
    const std::string search = url->query && !url->query->empty() ? "?" + *url->query : "";
    EXPECT_EQ(search, member(c, "search")->as_string()) << input;
  }
  std::string list;
  for (const auto& [why, count] : skipped) list += " " + why + "=" + std::to_string(count);
  std::printf("url test data: run=%d skipped:%s\n", run, list.c_str());
  EXPECT_GE(run, 450);
}

}  // namespace
