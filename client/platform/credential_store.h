#pragma once
// The refresh token in the Windows Credential Manager: one generic
// credential per namespace, its target name "{app id}/{service}/{account}",
// its blob the token's UTF-8 bytes. The rules every store shares come from
// SecretBackedStore; this file adds the three raw Credential Manager steps.
// The class exists on Windows builds only; the texts are plain code.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/platform/refresh_token_store.h"

namespace tavu::platform {

// "{}/{}/{}": application id, service, account.
std::string credential_target_name(std::string_view app_id, std::string_view service, std::string_view account);

// "Windows Credential Manager {step} failed for native-refresh-token with OS
// error {code}": never the application id, the target or the token.
std::string credential_manager_error(std::string_view step, std::uint32_t code);

inline constexpr std::string_view kCredentialBlobTooLarge = "Windows credential blob is too large";

#ifdef _WIN32
class WindowsCredentialStore final : public SecretBackedStore {
 public:
  explicit WindowsCredentialStore(TokenStorageNamespace ns);
  // Any application id: tests keep their credentials apart from the
  // player's.
  explicit WindowsCredentialStore(std::string app_id);
  const std::string& app_id() const { return app_id_; }
  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }
  std::string target_name() const { return credential_target_name(app_id_, service_, account_); }

 protected:
  std::expected<std::optional<std::string>, SecretStepError> read_secret() const override;
  std::expected<void, SecretStepError> write_secret(std::string_view bytes) const override;
  std::expected<void, SecretStepError> delete_secret() const override;

 private:
  std::string app_id_;
  std::string service_;
  std::string account_;
};

WindowsCredentialStore new_windows_credential_store(TokenStorageNamespace ns);
std::unique_ptr<RefreshTokenStore> box_windows_credential_store(WindowsCredentialStore store);

// The raw steps. A missing credential reads as nothing and deletes as
// success; other failures are credential_manager_error texts.
std::expected<std::optional<std::string>, std::string> read_credential_blob(std::string_view target);
std::expected<void, std::string> write_credential_blob(std::string_view target, std::string_view user_name,
                                                       std::string_view blob);
std::expected<void, std::string> delete_credential(std::string_view target);
#endif

}  // namespace tavu::platform
