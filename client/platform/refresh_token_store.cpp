/*
 * Holds the token rules shared by the backends. load, store and clear in SecretBackedStore call
 * the backend's read_secret, write_secret and delete_secret, check the token text around them and
 * put the operation's prefix before a failed step's text. A failed step also sets unreachable_,
 * which nothing here resets. The memory backend keeps its entries in a MemoryKeyring, whose mutex
 * guards both the entries and the planned failures, so stores sharing a keyring see the same data.
 */
#include "client/platform/refresh_token_store.h"

#include <fmt/format.h>

#include "support/log.h"
#include "support/text.h"

namespace tavu::platform {

std::string RefreshTokenStoreError::display() const { return "refresh token storage failed: " + message; }

std::string_view token_storage_app_id(TokenStorageNamespace ns) {
  return ns == TokenStorageNamespace::ReleaseSmoke ? kReleaseSmokeAppId : kTokenStorageAppId;
}

// Only an absent value selects Production; an unrecognised one gives nothing instead of falling
// back to the production storage.
std::optional<TokenStorageNamespace> select_token_storage_namespace(const std::optional<std::string>& value) {
  if (!value) return TokenStorageNamespace::Production;
  if (*value == kReleaseSmokeAppId) return TokenStorageNamespace::ReleaseSmoke;
  return std::nullopt;
}

std::string_view token_storage_kind_text(TokenStorageKind kind) {
  switch (kind) {
    case TokenStorageKind::MacosKeychain: return "MacosKeychain";
    case TokenStorageKind::WindowsCredentialManager: return "WindowsCredentialManager";
    case TokenStorageKind::LinuxSecretService: return "LinuxSecretService";
    case TokenStorageKind::LinuxEncryptedFileFallbackDecisionPending:
      return "LinuxEncryptedFileFallbackDecisionPending";
  }
  // Reached only when `kind` holds a value not listed above.
  return "LinuxSecretService";
}

TokenStorageKind current_token_storage_kind() {
#ifdef _WIN32
  return TokenStorageKind::WindowsCredentialManager;
#else
  return TokenStorageKind::LinuxSecretService;
#endif
}

std::optional<std::string> utf8_decoding_error(std::string_view bytes) {
  const auto fault = support::find_utf8_fault(bytes);
  if (!fault) return std::nullopt;
  // The input ended in the middle of a sequence, so there is no offending byte to count up to.
  if (fault->offending >= bytes.size())
    return fmt::format("incomplete utf-8 byte sequence from index {}", fault->start);
  // With start 4 and offending 6 the text says 2 bytes from index 4; when both are equal, the
  // first byte itself is bad and counts as 1.
  const std::size_t length = fault->offending > fault->start ? fault->offending - fault->start : 1;
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", length, fault->start);
}

// Searching goes on behind each match, so inserted markers are never searched: with token "abc",
// "x abc y" matches at 2, continues at 5 and gives "x [redacted] y". An empty token returns first,
// since it would match at `from` forever.
std::string redact_token(std::string text, std::string_view token) {
  if (token.empty()) return text;
  std::string out;
  std::size_t from = 0;
  while (true) {
    const auto at = text.find(token, from);
    if (at == std::string::npos) break;
    out.append(text, from, at - from);
    out += "[redacted]";
    from = at + token.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

std::expected<std::optional<support::SecretText>, RefreshTokenStoreError> SecretBackedStore::load() const {
  auto bytes = read_secret();
  if (!bytes) {
    unreachable_.store(true, std::memory_order_relaxed);
    return std::unexpected(RefreshTokenStoreError{fmt::format("{}: {}", prefixes_.load, bytes.error().text)});
  }
  if (!*bytes || (*bytes)->empty()) return std::optional<support::SecretText>{};
  // The backend did answer, so bad UTF-8 is an error that leaves unreachable_ alone.
  if (auto bad = utf8_decoding_error(**bytes)) {
    return std::unexpected(
        RefreshTokenStoreError{fmt::format("{}: stored credential is not UTF-8: {}", prefixes_.load, *bad)});
  }
  if (support::is_blank(**bytes)) return std::optional<support::SecretText>{};
  return std::optional<support::SecretText>(support::SecretText(std::move(**bytes)));
}

std::expected<void, RefreshTokenStoreError> SecretBackedStore::store(const support::SecretText& token) const {
  // load() reads a blank value as no token, so storing one would look like success and then be
  // lost.
  if (support::is_blank(token.expose())) {
    return std::unexpected(RefreshTokenStoreError{"refusing to store an empty refresh token"});
  }
  auto written = write_secret(token.expose());
  if (!written) {
    unreachable_.store(true, std::memory_order_relaxed);
    // A backend may echo what it was given; the token must not travel on.
    return std::unexpected(RefreshTokenStoreError{
        fmt::format("{}: {}", prefixes_.store, redact_token(std::move(written.error().text), token.expose()))});
  }
  return {};
}

std::expected<void, RefreshTokenStoreError> SecretBackedStore::clear() const {
  auto deleted = delete_secret();
  if (!deleted) {
    unreachable_.store(true, std::memory_order_relaxed);
    return std::unexpected(RefreshTokenStoreError{fmt::format("{}: {}", prefixes_.clear, deleted.error().text)});
  }
  return {};
}

// Skips the checks of store(), so blank or non-UTF-8 bytes can be placed for load() to meet.
void MemoryKeyring::set_raw(std::string_view app_id, std::string bytes) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::string(app_id), std::move(bytes));
}

// Returns a copy, as a reference would be used after the lock is gone.
std::optional<std::string> MemoryKeyring::raw(std::string_view app_id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(app_id);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

// Replaces all planned failures at once; they last until the next call.
void MemoryKeyring::fail(Failures failures) {
  std::lock_guard lock(mutex_);
  failures_ = std::move(failures);
}

MemoryRefreshTokenStore::MemoryRefreshTokenStore(std::shared_ptr<MemoryKeyring> keyring, TokenStorageNamespace ns)
    : SecretBackedStore({"Memory store load refresh token failed", "Memory store store refresh token failed",
                         "Memory store clear refresh token failed"}),
      keyring_(std::move(keyring)),
      app_id_(token_storage_app_id(ns)) {}

std::expected<std::optional<std::string>, SecretStepError> MemoryRefreshTokenStore::read_secret() const {
  std::lock_guard lock(keyring_->mutex_);
  if (keyring_->failures_.read) return std::unexpected(SecretStepError{*keyring_->failures_.read});
  auto it = keyring_->entries_.find(app_id_);
  if (it == keyring_->entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

std::expected<void, SecretStepError> MemoryRefreshTokenStore::write_secret(std::string_view bytes) const {
  std::lock_guard lock(keyring_->mutex_);
  if (keyring_->failures_.write) return std::unexpected(SecretStepError{*keyring_->failures_.write});
  keyring_->entries_.insert_or_assign(app_id_, std::string(bytes));
  return {};
}

std::expected<void, SecretStepError> MemoryRefreshTokenStore::delete_secret() const {
  std::lock_guard lock(keyring_->mutex_);
  if (keyring_->failures_.del) return std::unexpected(SecretStepError{*keyring_->failures_.del});
  keyring_->entries_.erase(app_id_);
  return {};
}

// Gives nothing both for no stored token and for a failed load; only the failure writes a line to
// `err`, its detail escaped for the log.
std::optional<support::SecretText> load_stored_refresh_token(const RefreshTokenStore& store, std::FILE* err) {
  auto loaded = store.load();
  if (!loaded) {
    support::write_line(
        err, "native_refresh_token_load=failed detail=" + support::escape_log_value(loaded.error().display()));
    return std::nullopt;
  }
  return std::move(*loaded);
}

}  // namespace tavu::platform
