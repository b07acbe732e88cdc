#pragma once
// Where the account's refresh token is kept between runs. The rules every
// backend shares (blank tokens, missing entries, bytes that are not UTF-8,
// redaction of the token in error texts) live in `SecretBackedStore`; a
// backend supplies only the three raw steps. The token never appears in an
// error text or a log line.

#include <atomic>
#include <cstdio>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/secret_text.h"

namespace tavu::platform {

struct RefreshTokenStoreError {
  std::string message;
  // "refresh token storage failed: " and the message.
  std::string display() const;
  friend bool operator==(const RefreshTokenStoreError&, const RefreshTokenStoreError&) = default;
};

class RefreshTokenStore {
 public:
  virtual ~RefreshTokenStore() = default;
  // The token exactly as stored, or nothing when none (or only a blank one)
  // is stored.
  virtual std::expected<std::optional<support::SecretText>, RefreshTokenStoreError> load() const = 0;
  virtual std::expected<void, RefreshTokenStoreError> store(const support::SecretText& token) const = 0;
  // A missing entry is no error.
  virtual std::expected<void, RefreshTokenStoreError> clear() const = 0;
  // Whether the keeper behind the store failed a step during this run: such
  // a store cannot be counted on to keep a sign-in for the next one.
  virtual bool unreachable_this_run() const { return false; }
};

enum class TokenStorageNamespace { Production, ReleaseSmoke };

inline constexpr std::string_view kTokenStorageAppId = "example.tavu.client";
inline constexpr std::string_view kReleaseSmokeAppId = "example.tavu.client.release-smoke";
inline constexpr std::string_view kRefreshTokenService = "native-refresh-token";
inline constexpr std::string_view kRefreshTokenAccount = "active-session";

std::string_view token_storage_app_id(TokenStorageNamespace ns);

// The value of TAVU_CLIENT_TOKEN_STORAGE_APP_ID: unset is Production, the
// release-smoke id byte for byte is ReleaseSmoke, anything else is refused.
std::optional<TokenStorageNamespace> select_token_storage_namespace(const std::optional<std::string>& value);

enum class TokenStorageKind {
  MacosKeychain,
  WindowsCredentialManager,
  LinuxSecretService,
  LinuxEncryptedFileFallbackDecisionPending
};
std::string_view token_storage_kind_text(TokenStorageKind kind);
// The kind this build stores tokens in.
TokenStorageKind current_token_storage_kind();

// The raw failure of one backend step ("read", "write" or "delete").
struct SecretStepError {
  std::string text;
};

// The shared rules over three raw steps. Error texts read "{prefix}: {step
// text}" with the backend's prefixes.
class SecretBackedStore : public RefreshTokenStore {
 public:
  struct Prefixes {
    std::string load, store, clear;
  };
  explicit SecretBackedStore(Prefixes prefixes) : prefixes_(std::move(prefixes)) {}
  // A store is handed over by value before it is boxed; what it has seen of
  // its keeper goes with it.
  SecretBackedStore(const SecretBackedStore& other)
      : RefreshTokenStore(other),
        prefixes_(other.prefixes_),
        unreachable_(other.unreachable_.load(std::memory_order_relaxed)) {}
  SecretBackedStore(SecretBackedStore&& other) noexcept
      : RefreshTokenStore(std::move(other)),
        prefixes_(std::move(other.prefixes_)),
        unreachable_(other.unreachable_.load(std::memory_order_relaxed)) {}

  std::expected<std::optional<support::SecretText>, RefreshTokenStoreError> load() const override;
  std::expected<void, RefreshTokenStoreError> store(const support::SecretText& token) const override;
  std::expected<void, RefreshTokenStoreError> clear() const override;
  // Set by the first raw step that fails; the rules' own refusals (a blank
  // token, bytes that are not UTF-8) say nothing about the keeper.
  bool unreachable_this_run() const override { return unreachable_.load(std::memory_order_relaxed); }

 protected:
  // Nothing when no entry exists.
  virtual std::expected<std::optional<std::string>, SecretStepError> read_secret() const = 0;
  virtual std::expected<void, SecretStepError> write_secret(std::string_view bytes) const = 0;
  // A missing entry is success.
  virtual std::expected<void, SecretStepError> delete_secret() const = 0;

 private:
  Prefixes prefixes_;
  // Workers of the account screens use the store too.
  mutable std::atomic<bool> unreachable_{false};
};

// "invalid utf-8 sequence of {} bytes from index {}" or "incomplete utf-8
// byte sequence from index {}"; nothing for valid UTF-8.
std::optional<std::string> utf8_decoding_error(std::string_view bytes);

// Every occurrence of `token` (left to right, no overlap) replaced by
// "[redacted]"; an empty token changes nothing.
std::string redact_token(std::string text, std::string_view token);

// An in-memory keyring for tests: entries keyed by application id, shared by
// every store made on it, and failures on demand.
class MemoryKeyring {
 public:
  struct Failures {
    std::optional<std::string> read, write, del;  // the step's text when set
  };
  void set_raw(std::string_view app_id, std::string bytes);
  std::optional<std::string> raw(std::string_view app_id) const;
  void fail(Failures failures);

 private:
  friend class MemoryRefreshTokenStore;
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> entries_;
  Failures failures_;
};

class MemoryRefreshTokenStore final : public SecretBackedStore {
 public:
  MemoryRefreshTokenStore(std::shared_ptr<MemoryKeyring> keyring, TokenStorageNamespace ns);

 protected:
  std::expected<std::optional<std::string>, SecretStepError> read_secret() const override;
  std::expected<void, SecretStepError> write_secret(std::string_view bytes) const override;
  std::expected<void, SecretStepError> delete_secret() const override;

 private:
  std::shared_ptr<MemoryKeyring> keyring_;
  std::string app_id_;
};

// The store this build uses for the namespace: the Windows Credential
// Manager on Windows, the Secret Service on Linux.
std::unique_ptr<RefreshTokenStore> new_refresh_token_store(TokenStorageNamespace ns);

// Loads the token; a failure prints "native_refresh_token_load=failed
// detail=..." on `err` and counts as no token.
std::optional<support::SecretText> load_stored_refresh_token(const RefreshTokenStore& store, std::FILE* err = stderr);

}  // namespace tavu::platform
