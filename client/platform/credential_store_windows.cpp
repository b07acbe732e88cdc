/*
 * Keeps one secret as a generic Windows credential, with the names converted to UTF-16 for the
 * wide API. The class's three overrides each build the target name from the stored strings, call
 * the matching free function and wrap its error text in a SecretStepError. The base class's load,
 * store and clear call those overrides and prefix the texts given in the constructor.
 * new_refresh_token_store hands the result out behind the RefreshTokenStore interface.
 */
#include <windows.h>
// windows.h first: wincred.h needs its types.
#include <wincred.h>

#include <limits>

#include "client/platform/credential_store.h"
#include "client/platform/wide_text.h"

namespace tavu::platform {

namespace {

// wchar_t is 16 bits on Windows, so the cast keeps the code units. The pointer borrows from `text`
// and must not outlive it.
LPCWSTR wide(const std::u16string& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

}  // namespace

std::expected<std::optional<std::string>, std::string> read_credential_blob(std::string_view target) {
  const std::u16string name = to_utf16_nul(target);
  PCREDENTIALW record = nullptr;
  if (!CredReadW(wide(name), CRED_TYPE_GENERIC, 0, &record)) {
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
    return std::unexpected(credential_manager_error("read", code));
  }
  if (record == nullptr) return std::optional<std::string>{};
  // A credential without a blob reads as an empty string, not as nothing; load() treats both as no
  // token.
  std::optional<std::string> blob(std::in_place);
  if (record->CredentialBlob != nullptr) {
    // The blob is counted, not NUL-terminated, and must be copied before CredFree releases the
    // record with it.
    blob->assign(reinterpret_cast<const char*>(record->CredentialBlob), record->CredentialBlobSize);
  }
  CredFree(record);
  return blob;
}

std::expected<void, std::string> write_credential_blob(std::string_view target, std::string_view user_name,
                                                       std::string_view blob) {
  // CREDENTIALW takes mutable pointers, so name, user and bytes are local copies that live until
  // CredWriteW returns.
  std::u16string name = to_utf16_nul(target);
  std::u16string user = to_utf16_nul(user_name);
  std::string bytes(blob);
  // The size field is a DWORD: 4294967301 bytes would be cast to 5 and store a cut secret.
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return std::unexpected(std::string(kCredentialBlobTooLarge));
  CREDENTIALW record{};
  record.Flags = 0;
  record.Type = CRED_TYPE_GENERIC;
  record.TargetName = reinterpret_cast<LPWSTR>(name.data());
  record.Comment = nullptr;
  record.CredentialBlobSize = static_cast<DWORD>(bytes.size());
  record.CredentialBlob = reinterpret_cast<LPBYTE>(bytes.data());
  // Survives logoff and is visible to the same user's later sessions on this computer, not on
  // others.
  record.Persist = CRED_PERSIST_LOCAL_MACHINE;
  record.AttributeCount = 0;
  record.Attributes = nullptr;
  record.TargetAlias = nullptr;
  record.UserName = reinterpret_cast<LPWSTR>(user.data());
  const BOOL ok = CredWriteW(&record, 0);
  // Taken at once, since a later system call may replace the thread's last error.
  const DWORD code = ok ? 0 : GetLastError();
  // The copy held the token: it is wiped before it is freed.
  SecureZeroMemory(bytes.data(), bytes.size());
  if (!ok) return std::unexpected(credential_manager_error("write", code));
  return {};
}

std::expected<void, std::string> delete_credential(std::string_view target) {
  const std::u16string name = to_utf16_nul(target);
  if (!CredDeleteW(wide(name), CRED_TYPE_GENERIC, 0)) {
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return {};
    return std::unexpected(credential_manager_error("delete", code));
  }
  return {};
}

WindowsCredentialStore::WindowsCredentialStore(TokenStorageNamespace ns)
    : WindowsCredentialStore(std::string(token_storage_app_id(ns))) {}

// Only the app id varies; service and account are constants, so it alone keeps namespaces apart.
WindowsCredentialStore::WindowsCredentialStore(std::string app_id)
    : SecretBackedStore({"Windows Credential Manager load refresh token failed",
                         "Windows Credential Manager store refresh token failed",
                         "Windows Credential Manager clear refresh token failed"}),
      app_id_(std::move(app_id)),
      service_(kRefreshTokenService),
      account_(kRefreshTokenAccount) {}

std::expected<std::optional<std::string>, SecretStepError> WindowsCredentialStore::read_secret() const {
  auto blob = read_credential_blob(target_name());
  if (!blob) return std::unexpected(SecretStepError{std::move(blob.error())});
  return std::move(*blob);
}

std::expected<void, SecretStepError> WindowsCredentialStore::write_secret(std::string_view bytes) const {
  auto written = write_credential_blob(target_name(), account_, bytes);
  if (!written) return std::unexpected(SecretStepError{std::move(written.error())});
  return {};
}

std::expected<void, SecretStepError> WindowsCredentialStore::delete_secret() const {
  auto deleted = delete_credential(target_name());
  if (!deleted) return std::unexpected(SecretStepError{std::move(deleted.error())});
  return {};
}

WindowsCredentialStore new_windows_credential_store(TokenStorageNamespace ns) { return WindowsCredentialStore(ns); }

std::unique_ptr<RefreshTokenStore> box_windows_credential_store(WindowsCredentialStore store) {
  return std::make_unique<WindowsCredentialStore>(std::move(store));
}

std::unique_ptr<RefreshTokenStore> new_refresh_token_store(TokenStorageNamespace ns) {
  return box_windows_credential_store(new_windows_credential_store(ns));
}

}  // namespace tavu::platform
