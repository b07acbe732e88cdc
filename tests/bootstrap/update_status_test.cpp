// Version texts, the platform choice and both update decisions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/bootstrap/update_status.h"
#include "tests/bootstrap/release_fixture.h"

namespace tavu::bootstrap::testing {
namespace {

TEST(UpdateStatusVersions, ParseTable) {
  struct Row {
    std::string text;
    std::optional<assets::ReleaseVersion> want;  // none: "invalid version {text}"
  };
  const assets::ReleaseVersion v123{1, 2, 3};
  // Blanks around the text and one lower-case `v` are dropped, and a plus sign or leading zeros in
  // a part are accepted. There must be exactly three non-empty parts, each within 32 bits:
  // 4294967295 is read, 4294967296 is refused and not wrapped.
  const std::vector<Row> rows = {
      {"1.2.3", v123},
      {"  v1.2.3 ", v123},
      {"+1.2.3", v123},
      {"01.02.003", v123},
      {"4294967295.0.0", assets::ReleaseVersion{4294967295u, 0, 0}},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.-3", std::nullopt},
      {"1.x.3", std::nullopt},
      {"vv1.2.3", std::nullopt},
      {"1.2.4294967296", std::nullopt},
      {"1. 2.3", std::nullopt},
      {"1.+.3", std::nullopt},
      {"", std::nullopt},
      {"V1.2.3", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto got = parse_client_version(row.text);
    if (row.want) {
      ASSERT_TRUE(got) << row.text;
      EXPECT_EQ(*got, *row.want) << row.text;
    } else {
      EXPECT_EQ(got.error(), "invalid version " + row.text) << row.text;
    }
  }
  // The first argument is the part to read, the second the text quoted in the error. A part gets
  // no trimming and no `v` removal, which fits "1. 2.3" being refused although blanks around a
  // whole version are fine.
  EXPECT_EQ(parse_version_part("+7", "x.+7.y"), 7u);
  EXPECT_EQ(parse_version_part("", "1..3").error(), "invalid version 1..3");
  EXPECT_EQ(parse_version_part(" 7", "whole").error(), "invalid version whole");
  EXPECT_EQ(parse_version_part("v7", "whole").error(), "invalid version whole");
}

TEST(UpdateStatusVersions, DisplayTable) {
  // A `v` is put in front unless the trimmed text already starts with one. The text need not be a
  // version: `vv1` is kept and an empty text becomes `v`.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"0.3.2", "v0.3.2"}, {"v0.3.2", "v0.3.2"}, {"  0.3.2 ", "v0.3.2"}, {" vv1 ", "vv1"}, {"", "v"}};
  for (const auto& [text, want] : rows) EXPECT_EQ(display_client_version(text), want) << text;
  EXPECT_EQ(*parse_installed_version(" 0.3.2"), (assets::ReleaseVersion{0, 3, 2}));
  // A doubled `v` is still refused when parsed, even though the display form lets it through.
  EXPECT_EQ(parse_installed_version("vv0.3.2").error(), "invalid version vv0.3.2");
}

// Names are compared as they stand, without case folding or trimming: "Windows" and "windows " are
// both refused, and the message repeats the name unchanged.
TEST(UpdateStatusPlatform, ChoiceIsExact) {
  EXPECT_EQ(*select_platform_artifact("windows"), "windows");
  EXPECT_EQ(*select_platform_artifact("macos"), "macos");
  for (const std::string name : {"Windows", "linux", "", "windows "}) {
    const auto got = select_platform_artifact(name);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().kind, ReleaseDecisionFailure::Kind::NoSupportedPlatform);
    EXPECT_EQ(got.error().message, "release metadata has no supported platform for " + name);
  }
}

// In the rows the installed client is 0.3.2 with protocol 10. An update is due when the required
// version or the required protocol is higher; a newer latest release alone does not cause one.
TEST(UpdateStatusRelease, DecisionTable) {
  struct Row {
    const char* name;
    std::string required;
    std::uint16_t protocol;
    std::string latest;
    bool current;
  };
  // "0.3.10" tells numeric from textual order: as numbers 10 is above 2, while as text "0.3.10"
  // would sort before "0.3.2".
  const std::vector<Row> rows = {
      {"equal, newer release not required", "0.3.2", 10, "0.9.0", true},
      {"numeric comparison", "0.3.10", 10, "0.3.10", false},
      {"protocol above", "0.3.2", 11, "0.3.2", false},
      {"older required", "0.2.9", 10, "0.3.2", true},
  };
  for (const auto& row : rows) {
    auto m = valid_manifest();
    m.compatibility.required_client_version = row.required;
    m.compatibility.required_protocol_version = row.protocol;
    m.version = row.latest;
    const auto got = decide_release_update(m, "0.3.2", 10, "windows");
    ASSERT_TRUE(got) << row.name;
    EXPECT_EQ(is_current(*got), row.current) << row.name;
    if (!row.current) {
      // The installed version is shown with its `v`, the required and latest texts are passed on
      // as the manifest has them, and the address is that of the artifact for the asked platform.
      EXPECT_EQ(std::get<UpdateDetails>(*got),
                (UpdateDetails{"v0.3.2", row.required, row.latest, m.platforms.at("windows").url, 10, row.protocol}))
          << row.name;
    }
  }
  auto m = valid_manifest();
  m.platforms.erase("windows");
  // The entry for the asked platform is required: without it windows gets an error, while the same
  // manifest still serves macos.
  EXPECT_EQ(decide_release_update(m, "0.3.2", 10, "windows").error(),
            (ReleaseDecisionFailure{ReleaseDecisionFailure::Kind::MissingArtifact, "missing windows artifact"}));
  EXPECT_TRUE(decide_release_update(m, "0.3.2", 10, "macos"));
  // The error quotes the installed text with a `v` added, so "three" shows up as "vthree".
  EXPECT_EQ(decide_release_update(valid_manifest(), "three", 10, "windows").error().message, "invalid version vthree");
}

// latest_version is fixed above the installed 0.3.2, so the rows that want "current" also show
// that a newer release by itself asks for nothing.
ValidatedClientBootstrap bootstrap_requiring(std::string required, std::uint16_t protocol) {
  ValidatedClientBootstrap b;
  b.latest_version = "v0.4.0";
  b.required_version = std::move(required);
  b.protocol_version = protocol;
  b.download_handoff_url = "https://tavu.example/download";
  return b;
}

TEST(UpdateStatusBootstrap, DecisionTable) {
  struct Row {
    std::string required;
    std::uint16_t protocol;
    std::string want;  // "current", "update" or the error text
  };
  // A repeated `v` is tolerated here, unlike in parse_client_version. A required protocol below
  // the installed one is an error and not an update. "next" differs from the installed text, hence
  // an update.
  const std::vector<Row> rows = {
      {"vv0.3.2", 10, "current"},
      {"v0.3.1", 10, "current"},
      {"0.3.3", 10, "update"},
      {"v0.3.2", 11, "update"},
      {"v0.3.2", 9, "client bootstrap validation failed: protocol version mismatch: installed 10, required 9"},
      {"next", 10, "update"},  // unreadable texts compare for equality
  };
  for (const auto& row : rows) {
    const auto got = evaluate_update_status(bootstrap_requiring(row.required, row.protocol), "0.3.2", 10);
    // The error case is tested first, because is_current needs a value to look at.
    const std::string shown = !got ? got.error().display() : (is_current(*got) ? "current" : "update");
    EXPECT_EQ(shown, row.want) << row.required << " " << row.protocol;
  }
  const auto update = evaluate_update_status(bootstrap_requiring("v0.3.3", 11), " vv0.3.2", 10);
  ASSERT_TRUE(update);
  // The leading blank and the doubled `v` of the installed text are gone in the details, and the
  // address is the bootstrap's handoff url.
  EXPECT_EQ(std::get<UpdateDetails>(*update),
            (UpdateDetails{"v0.3.2", "v0.3.3", "v0.4.0", "https://tavu.example/download", 10, 11}));
  EXPECT_EQ(clone_update_details(std::get<UpdateDetails>(*update)), std::get<UpdateDetails>(*update));
}

}  // namespace
}  // namespace tavu::bootstrap::testing
