// The release rules on a read manifest (one mutation per rule, in reporting
// order), the source rule, local files, and the whole check over HTTPS
// against the test web service on the release host.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/bootstrap/release_check.h"
#include "support/build_constants.h"
#include "tests/bootstrap/release_fixture.h"
#include "tests/bootstrap/web_peer.h"
#include "tests/common/temp_folder.h"

namespace tavu::bootstrap::testing {
namespace {

using namespace std::chrono_literals;
using M = OfficialReleaseManifest;
using Result = std::expected<UpdateStatus, ReleaseMetadataError>;

const std::string kHost(support::kReleaseHost);

std::string shown(const Result& got) {
  if (!got) return got.error().display();
  return is_current(*got) ? "current" : "update required";
}

Result check(const M& m) { return check_release_manifest(m, "0.3.2", 10, "windows"); }

struct RuleRow {
  const char* name;
  std::function<void(M&)> change;
  std::string want;  // "current", "update required" or the message after the validation prefix
};

TEST(ReleaseCheckRules, OneMutationPerRuleInReportingOrder) {
  const auto windows = [](M& m) -> PlatformArtifact& { return m.platforms.at("windows"); };
  const std::vector<RuleRow> rows = {
      {"valid", [](M&) {}, "current"},
      {"4 schema", [](M& m) { m.schema_version = "official_release_manifest_v2"; },
       "schema_version must be official_release_manifest_v1, got official_release_manifest_v2"},
      {"5.1 channel", [](M& m) { m.channel = "beta"; }, "channel must be public, got beta"},
      {"5.2 stale",
       [](M& m) {
         m.version = m.release_authority.tag = "0.4.0";
         m.compatibility.required_client_version = "0.4.1";
       },
       "stale release metadata: manifest version 0.4.0 is below required client version 0.4.1"},
      {"5.3 visibility", [](M& m) { m.release_authority.visibility = "public"; },
       "release authority must remain private"},
      {"5.4 authority URL", [](M& m) { m.release_authority.url = "https://example.com/releases/tag/0.3.2"; },
       "release authority URL must be the private GitHub release tag"},
      {"5.4 the bare tag prefix passes", [](M& m) { m.release_authority.url = release_tag_prefix(); }, "current"},
      {"5.5 kind", [](M& m) { m.release_authority.kind = "gitlab_release"; },
       "release authority must match the private TAVU GitHub release"},
      {"5.5 repository", [](M& m) { m.release_authority.repository = "someone/else"; },
       "release authority must match the private TAVU GitHub release"},
      {"5.5 tag with a leading v", [](M& m) { m.release_authority.tag = "v0.3.2"; },
       "release authority must match the private TAVU GitHub release"},
      {"5.6 capital hex", [](M& m) { m.commit_sha[0] = 'A'; }, "commit_sha must be 40 lowercase hex characters"},
      {"5.6 41 characters", [](M& m) { m.commit_sha += "0"; }, "commit_sha must be 40 lowercase hex characters"},
      {"5.7 17 bytes", [](M& m) { m.build_timestamp_utc = "2024-01-01T00:00Z"; },
       "build_timestamp_utc must be an UTC timestamp"},
      {"5.7 20 bytes without Z", [](M& m) { m.build_timestamp_utc = "2024-01-01T00:00:00+"; },
       "build_timestamp_utc must be an UTC timestamp"},
      {"5.7 21 bytes", [](M& m) { m.build_timestamp_utc = "20240101000000000000Z"; }, "current"},
      {"5.8 server null", [](M& m) { m.server = json::Value::null(); }, "server and rollback metadata must be objects"},
      {"5.8 rollback array", [](M& m) { m.rollback = json::Value::array({}); },
       "server and rollback metadata must be objects"},
      {"5.9 minimum unreadable", [](M& m) { m.compatibility.minimum_client_version = " 0.3 "; },
       "invalid version  0.3 "},
      {"5.9 required unreadable", [](M& m) { m.compatibility.required_client_version = "0.3.x"; },
       // The stale rule compares unreadable texts for equality first.
       "stale release metadata: manifest version 0.3.2 is below required client version 0.3.x"},
      {"5.9 minimum above required", [](M& m) { m.compatibility.minimum_client_version = "0.3.3"; },
       "minimum client version cannot exceed required client version"},
      {"5.10 digest", [](M& m) { m.asset_bundle.bundle_sha256[5] = 'F'; },
       "asset bundle checksums must be 64 lowercase hex characters"},
      {"5.11 blank id", [](M& m) { m.asset_bundle.bundle_id = " \t"; }, "asset bundle id and version must be present"},
      {"5.12 signature=", [](M& m) { m.checksums_url += "?signature=x"; },
       fmt::format("checksums_url must stay on {}", kHost)},
      {"5.12 @", [](M& m) { m.checksums_url = release_host_prefix() + "@evil.example/SUMS"; },
       fmt::format("checksums_url must stay on {}", kHost)},
      {"5.13 protocol below", [](M& m) { m.compatibility.required_protocol_version = 9; },
       "protocol version mismatch: installed 10, required 9"},
      {"5.13 protocol above", [](M& m) { m.compatibility.required_protocol_version = 11; }, "update required"},
      {"5.14 minimum protocol", [](M& m) { m.compatibility.minimum_protocol_version = 11; },
       "minimum protocol version cannot exceed required protocol version"},
      {"5.15 gate not before login", [](M& m) { m.compatibility.update_gate.required_before_login = false; },
       "update gate must be required before login"},
      {"5.16 client behaviour", [](M& m) { m.compatibility.update_gate.client_below_required_behavior = "warn"; },
       "client below required behavior must be force_update"},
      {"5.17 server behaviour", [](M& m) { m.compatibility.update_gate.server_below_required_behavior = "allow"; },
       "server below required behavior must be reject_join"},
      {"5.18 notes elsewhere", [](M& m) { m.release_notes.notes_url = "https://notes.example/0.3.2"; },
       fmt::format("release notes URL must stay on {}", support::kWebsiteHost)},
      {"5.19 blank summary", [](M& m) { m.release_notes.summary = " "; },
       "release notes must remain public-final and nonempty"},
      {"5.19 policy", [](M& m) { m.release_notes.safe_input_policy = "raw"; },
       "release notes must remain public-final and nonempty"},
      {"5.19 no entries", [](M& m) { m.release_notes.entries.clear(); },
       "release notes must remain public-final and nonempty"},
      {"6.1 key and payload", [&](M& m) { windows(m).platform = "macos"; },
       "platform artifact key windows does not match payload platform macos"},
      {"6.2 off the release host", [&](M& m) { windows(m).url = "https://cdn.example/Tavu-0.3.2-windows.zip"; },
       fmt::format("windows artifact URL must stay on {}", kHost)},
      {"6.2 token=", [&](M& m) { windows(m).url += "?token=1"; },
       fmt::format("windows artifact URL must stay on {}", kHost)},
      {"6.3 GitHub in the path",
       [&](M& m) {
         windows(m).url = fmt::format("{}{}/Tavu-0.3.2-windows.zip", release_host_prefix(), support::kGithubHost);
       },
       "windows artifact URL must not expose GitHub download URLs"},
      {"6.4 digest", [&](M& m) { windows(m).sha256.pop_back(); }, "windows artifact sha256 is invalid"},
      {"6.5 name not at the end", [&](M& m) { windows(m).artifact_name = "Tavu.zip"; },
       "windows artifact URL must end with its artifact name"},
      {"6.5 blank name", [&](M& m) { windows(m).artifact_name = ""; },
       "windows artifact URL must end with its artifact name"},
      {"6.6 exe", [&](M& m) { windows(m).artifact_type = "exe"; }, "windows artifact type exe is not allowed"},
      {"6.6 MSI in capitals", [&](M& m) { windows(m).artifact_type = "MSI"; },
       "windows artifact type MSI is not allowed"},
      {"6.6 msi", [&](M& m) { windows(m).artifact_type = "msi"; }, "current"},
      {"6.7 size", [&](M& m) { windows(m).size_bytes = 0; }, "windows artifact size must be nonzero"},
      {"6.8 signing", [&](M& m) { windows(m).signing_status = "Signed"; },
       "windows artifact signing_status Signed is not recognized"},
      {"6.8 staging", [&](M& m) { windows(m).signing_status = "unsigned_staging"; }, "current"},
      {"6 linux entry",
       [](M& m) {
         auto linux = valid_artifact("windows");
         linux.platform = "linux";
         m.platforms["linux"] = linux;
       },
       "linux artifact type zip is not allowed"},
      {"6 macos before windows",
       [&](M& m) {
         windows(m).size_bytes = 0;
         m.platforms.at("macos").artifact_type = "zip";
       },
       "macos artifact type zip is not allowed"},
      {"7 no windows entry", [](M& m) { m.platforms.erase("windows"); }, "missing windows artifact"},
      {"7 empty platforms", [](M& m) { m.platforms.clear(); }, "missing windows artifact"},
      {"7 required version above",
       [](M& m) {
         m.compatibility.required_client_version = "0.3.10";
         m.version = m.release_authority.tag = "0.3.10";
       },
       "update required"},
      {"first broken rule wins",
       [](M& m) {
         m.release_notes.entries.clear();
         m.commit_sha = "x";
         m.channel = "beta";
       },
       "channel must be public, got beta"},
  };
  for (const auto& row : rows) {
    M m = valid_manifest();
    row.change(m);
    const std::string got = shown(check(m));
    const bool plain = row.want == "current" || row.want == "update required";
    EXPECT_EQ(got, plain ? row.want : "release metadata validation failed: " + row.want) << row.name;
  }
}

TEST(ReleaseCheckRules, DecisionFailuresAreTypedAndOthersAreNot) {
  M m = valid_manifest();
  m.platforms.clear();
  EXPECT_TRUE(check(m).error().no_installer);
  EXPECT_TRUE(check_release_manifest(valid_manifest(), "0.3.2", 10, "Windows").error().no_installer);
  EXPECT_EQ(check_release_manifest(valid_manifest(), "0.3.2", 10, "linux").error().display(),
            "release metadata validation failed: release metadata has no supported platform for linux");
  // A platform word from the document that makes the message read "missing
  // ... artifact" is text, not the kind of failure.
  m = valid_manifest();
  auto odd = valid_artifact("windows");
  odd.platform = "missing ";
  m.platforms["missing "] = odd;
  const auto failed = check(m);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().detail, "missing  artifact type zip is not allowed");
  EXPECT_FALSE(failed.error().no_installer);
  // A malformed installed version is a validation failure of its own kind.
  const auto bad_installed = check_release_manifest(valid_manifest(), "0.3", 10, "windows");
  ASSERT_FALSE(bad_installed);
  EXPECT_EQ(bad_installed.error().detail, "invalid version v0.3");
  EXPECT_FALSE(bad_installed.error().no_installer);
}

TEST(ReleaseCheckRules, ReleaseHostUrlAndDigestTests) {
  const std::string p = release_host_prefix();
  const std::vector<std::pair<std::string, bool>> urls = {
      {p + "a.zip", true},
      {p, true},
      {"http://" + kHost + "/a.zip", false},
      {"https://" + kHost + ":443/a.zip", false},
      {"https://" + kHost + ".evil.example/a.zip", false},
      {p + "a.zip?x=@", false},
      {p + "a.zip?access_token=1", false},
      {p + "a.zip?x-signature=1", false},
      {p + "a.zip?X-Signature=1", true},  // byte for byte, as the rule reads
      {"", false},
  };
  for (const auto& [url, want] : urls) EXPECT_EQ(is_release_host_url(url), want) << url;
  EXPECT_TRUE(is_lowercase_sha256_hex(kSha));
  EXPECT_FALSE(is_lowercase_sha256_hex(std::string(kSha) + "a"));
  EXPECT_FALSE(is_lowercase_sha256_hex(std::string(63, 'a') + "g"));
  EXPECT_FALSE(is_lowercase_sha256_hex(std::string(63, 'a') + "A"));
}

// ---- the source rule, files and the fetch

std::string source_refusal(std::string_view url) {
  return fmt::format("release metadata validation failed: metadata source URL must be a {} manifest URL, got {}", kHost,
                     url);
}

TEST(ReleaseCheckSource, RefusedSourcesSendNoRequest) {
  auto peer = start_web_peer({"releases"});
  peer->service->route("", "GET", "/latest/manifest.json", {{200, {}, valid_manifest_text()}});
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"http://" + kHost + "/latest/manifest.json", ""},
      {"https://" + kHost + "/latest/manifest.json?x=1", "https://" + kHost + "/latest/manifest.json?***"},
      {"https://elsewhere.example/latest/manifest.json", ""},
      {"https://" + kHost + ":443/latest/manifest.json", ""},
      {"https://" + kHost + "/latest/manifest.jsonx", ""},
      {"https://user:secret@" + kHost + "/latest/manifest.json", "https://***@" + kHost + "/latest/manifest.json"},
  };
  for (const auto& [url, masked] : rows) {
    const auto got = fetch_release_manifest({MetadataSource::Kind::Url, url}, "0.3.2", 10, "windows", &peer->hooks);
    EXPECT_EQ(shown(got), source_refusal(masked.empty() ? url : masked)) << url;
  }
  EXPECT_EQ(peer->service->requests().size(), 0u);
  // The "/" ending the prefix may be the one of "/manifest.json".
  peer->service->route("", "GET", "/manifest.json", {{200, {}, valid_manifest_text()}});
  EXPECT_EQ(shown(fetch_release_manifest({MetadataSource::Kind::Url, "https://" + kHost + "/manifest.json"}, "0.3.2",
                                         10, "windows", &peer->hooks)),
            "current");
}

class ReleaseCheckFile : public testing_files::TempFolder {};

TEST_F(ReleaseCheckFile, LocalFilesAreHeldToEveryRule) {
  const auto write = [&](std::string_view name, std::string_view text) {
    const auto path = root_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return MetadataSource{MetadataSource::Kind::File, path.string()};
  };
  EXPECT_EQ(shown(fetch_release_manifest(write("good.json", valid_manifest_text()), "0.3.2", 10, "windows")),
            "current");
  const auto github =
      write("github.json", with(valid_manifest_text(), release_host_prefix() + "0.3.2/Tavu-0.3.2-windows.zip",
                                "https://" + std::string(support::kGithubHost) + "/Tavu-0.3.2-windows.zip"));
  EXPECT_EQ(shown(fetch_release_manifest(github, "0.3.2", 10, "windows")),
            fmt::format("release metadata validation failed: windows artifact URL must stay on {}", kHost));
  const auto latin1 = write("latin1.json", "{\"summary\":\"\xe9\"}");
  EXPECT_EQ(shown(fetch_release_manifest(latin1, "0.3.2", 10, "windows")),
            fmt::format("release metadata fetch failed from {}: file is not valid UTF-8", latin1.value));
  const auto broken = write("broken.json", "{\"schema_version\" 1}");
  EXPECT_EQ(shown(fetch_release_manifest(broken, "0.3.2", 10, "windows")),
            "release metadata parse failed: expected `:` at line 1 column 19");
  const MetadataSource missing{MetadataSource::Kind::File, (root_ / "none.json").string()};
  const std::string missing_text = shown(fetch_release_manifest(missing, "0.3.2", 10, "windows"));
  EXPECT_TRUE(missing_text.starts_with(fmt::format("release metadata fetch failed from {}: ", missing.value)))
      << missing_text;
}

struct FetchRow {
  const char* name;
  std::vector<peers::TestWebAnswer> answers;
  std::string want;  // the shown result; "{source}" stands for the URL
};

TEST(ReleaseCheckFetch, EndToEndOverHttpsOnTheDefaultUrl) {
  const std::string url(support::kReleaseManifestUrl);
  const std::string fetch_failed = "release metadata fetch failed from " + url + ": ";
  peers::TestWebAnswer slow{200, {}, valid_manifest_text()};
  slow.delay = 5600ms;
  peers::TestWebAnswer oversized{200, {}, ""};
  oversized.generated_bytes = kReleaseManifestBodyLimit + 1;
  peers::TestWebAnswer malformed;
  malformed.raw = "HTTP/1.1 banana\r\n\r\n";
  peers::TestWebAnswer redirect{302, {{"Location", "https://" + kHost + "/moved/manifest.json"}}, ""};
  const std::vector<FetchRow> rows = {
      {"good", {{200, {}, valid_manifest_text()}}, "current"},
      {"update required",
       {{200,
         {},
         with(valid_manifest_text(), R"("required_protocol_version":10)", R"("required_protocol_version":11)")}},
       "update required"},
      {"slow", {slow}, fetch_failed + "request timed out after 5000 ms"},
      {"oversized",
       {oversized},
       fetch_failed + fmt::format("response body exceeds {} bytes", kReleaseManifestBodyLimit)},
      {"malformed answer", {malformed}, fetch_failed + "malformed HTTP answer"},
      {"not UTF-8", {{200, {}, "{\"a\":\"\xff\"}"}}, fetch_failed + "response body is not valid UTF-8"},
      {"broken JSON",
       {{200, {}, "{\"schema_version\":"}},
       "release metadata parse failed: EOF while parsing a value at line 1 column 18"},
      {"redirect", {redirect}, fetch_failed + "redirect refused: HTTP status 302"},
      {"404", {{404, {}, "{}"}}, fetch_failed + "HTTP status 404"},
      {"500", {{500, {}, "{}"}}, fetch_failed + "HTTP status 500"},
  };
  for (const auto& row : rows) {
    auto peer = start_web_peer({"releases"});
    peer->service->route("", "GET", "/latest/manifest.json", row.answers);
    peer->service->route("", "GET", "/moved/manifest.json", {{200, {}, valid_manifest_text()}});
    const auto got = fetch_release_manifest({MetadataSource::Kind::Url, url}, "0.3.2", 10, "windows", &peer->hooks);
    EXPECT_EQ(shown(got), row.want) << row.name;
    EXPECT_EQ(peer->requests_to("/latest/manifest.json"), 1u) << row.name;
    EXPECT_EQ(peer->requests_to("/moved/"), 0u) << row.name;
  }
}

TEST(ReleaseCheckFetch, WrongCertificateIsAFetchFailure) {
  const std::pair<peers::TestCertificate, peers::TestLeafShape> cases[] = {
      {peers::TestCertificate::UntrustedIssuer, {}},
      {peers::TestCertificate::Trusted, {.purpose = peers::TestKeyPurpose::TlsClientOnly}},
  };
  for (const auto& [certificate, leaf] : cases) {
    auto peer = start_web_peer({"releases"}, certificate, leaf);
    peer->service->route("", "GET", "/latest/manifest.json", {{200, {}, valid_manifest_text()}});
    const auto got = fetch_release_manifest({MetadataSource::Kind::Url, std::string(support::kReleaseManifestUrl)},
                                            "0.3.2", 10, "windows", &peer->hooks);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, ReleaseMetadataError::Kind::Fetch);
    EXPECT_TRUE(got.error().detail.starts_with("TLS failure with " + kHost + ": ")) << got.error().detail;
    if (leaf.purpose == peers::TestKeyPurpose::TlsClientOnly) {
      EXPECT_TRUE(got.error().detail.ends_with(kClientOnlyRefusal)) << got.error().detail;
    }
    EXPECT_EQ(peer->service->received_bytes(), 0u);
  }
}

}  // namespace
}  // namespace tavu::bootstrap::testing
