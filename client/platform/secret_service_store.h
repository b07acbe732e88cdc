#pragma once
// The refresh token in the desktop's Secret Service (gnome-keyring, KWallet
// and others) through libsecret: one item per namespace, found by the schema
// named after the application id and the attributes service and account.

#include <memory>
#include <string>

#include "client/platform/refresh_token_store.h"

namespace tavu::platform {

class SecretServiceStore final : public SecretBackedStore {
 public:
  explicit SecretServiceStore(TokenStorageNamespace ns);
  const std::string& app_id() const { return app_id_; }

 protected:
  std::expected<std::optional<std::string>, SecretStepError> read_secret() const override;
  std::expected<void, SecretStepError> write_secret(std::string_view bytes) const override;
  std::expected<void, SecretStepError> delete_secret() const override;

 private:
  std::string app_id_;
};

}  // namespace tavu::platform
