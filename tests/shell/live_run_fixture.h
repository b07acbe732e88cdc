#pragma once
// A live run that needs nothing from outside: bootstrap and release
// documents as files, an access token, an explicit loopback server with a
// generated certificate, a refresh-token store in memory and every per-user
// folder inside the test's temp folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "client/platform/refresh_token_store.h"
#include "client/shell/client_run.h"
#include "tests/bootstrap/bootstrap_fixture.h"
#include "tests/bootstrap/release_fixture.h"
#include "tests/common/test_env.h"
#include "tests/peers/test_certs.h"

namespace tavu::shell::testing_run {

namespace fs = std::filesystem;

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The configuration of a live run rooted at `root`.
inline RunConfig live_config(const fs::path& root) {
  write_text(root / "bootstrap.json", bootstrap::testing::valid_document_text());
  write_text(root / "release.json", bootstrap::testing::valid_manifest_text());
  RunConfig config;
  config.client_bootstrap = {MetadataSource::Kind::File, (root / "bootstrap.json").string()};
  config.release_metadata = {MetadataSource::Kind::File, (root / "release.json").string()};
  config.access_token = support::SecretText("test-access-token");
  config.server_addr = *parse_socket_address("127.0.0.1:9");
  config.server_addr_explicit = true;
  config.server_trust_mode = ServerTrustMode::LocalCertificate;
  config.server_trust_explicit = true;
  static const auto cert = peers::make_self_signed_server_cert({});
  EXPECT_TRUE(cert.has_value());
  if (cert) config.server_cert_der = cert->cert_der;
  return config;
}

inline support::EnvLookup live_env(const fs::path& root, testing_env::Vars extra = {}) {
  extra.emplace("TAVU_PLAYER_SETTINGS_PATH", (root / "player-settings.json").string());
  extra.emplace("XDG_DATA_HOME", (root / "data").string());
  extra.emplace("XDG_CONFIG_HOME", (root / "config").string());
  extra.emplace("HOME", (root / "home").string());
  return testing_env::lookup_of(std::move(extra));
}

inline TokenStoreFactory memory_token_store(
    std::shared_ptr<platform::MemoryKeyring> keyring = std::make_shared<platform::MemoryKeyring>()) {
  return [keyring](platform::TokenStorageNamespace ns) -> std::unique_ptr<platform::RefreshTokenStore> {
    return std::make_unique<platform::MemoryRefreshTokenStore>(keyring, ns);
  };
}

}  // namespace tavu::shell::testing_run
