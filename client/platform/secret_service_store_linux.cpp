/*
 * Keeps the token as one libsecret item, using blocking calls. Each raw step builds its schema and
 * attribute table afresh on the stack, makes one call and turns a GError into the step's text; the
 * base class applies the shared rules around it. The application id in the schema name keeps the
 * items of the two namespaces apart.
 */
#include "client/platform/secret_service_store.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

namespace tavu::platform {

namespace {

// libsecret wants a schema record whose name outlives the call.
struct Schema {
  explicit Schema(const std::string& name) {
    // Only the pointer is kept, so the string must outlive this record; the steps pass the member
    // app_id_, which does.
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list.
    schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }
  SecretSchema schema{};
};

struct Attributes {
  Attributes() : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    // The constants view whole string literals, so data() ends in a NUL as g_str_hash needs. The
    // table has no destroy functions and leaves these static strings alone when it goes.
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(kRefreshTokenService.data()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(kRefreshTokenAccount.data()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  // A copy would drop the same table reference twice.
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* table;
};

// The step's text: the service name, never the application id or the token.
SecretStepError step_error(std::string_view step, GError* error) {
  // The message is copied before the error that owns it is freed; this function takes over
  // `error`, and a null one reads "unknown error".
  std::string detail = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return SecretStepError{fmt::format("Secret Service {} failed for {}: {}", step, kRefreshTokenService, detail)};
}

}  // namespace

SecretServiceStore::SecretServiceStore(TokenStorageNamespace ns)
    : SecretBackedStore({"Secret Service load refresh token failed", "Secret Service store refresh token failed",
                         "Secret Service clear refresh token failed"}),
      app_id_(token_storage_app_id(ns)) {}

std::expected<std::optional<std::string>, SecretStepError> SecretServiceStore::read_secret() const {
  const Schema schema(app_id_);
  const Attributes attributes;
  GError* error = nullptr;
  SecretValue* value = secret_password_lookupv_binary_sync(&schema.schema, attributes.table, nullptr, &error);
  if (error != nullptr) {
    if (value != nullptr) secret_value_unref(value);
    return std::unexpected(step_error("read", error));
  }
  // Null without an error means no entry, which is a successful empty result and not a failed
  // step.
  if (value == nullptr) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // The bytes belong to `value`, so they are copied out before its reference is dropped.
  std::optional<std::string> out(std::in_place, bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
  secret_value_unref(value);
  return out;
}

std::expected<void, SecretStepError> SecretServiceStore::write_secret(std::string_view bytes) const {
  const Schema schema(app_id_);
  const Attributes attributes;
  GError* error = nullptr;
  // The explicit length matters because a string_view need not end in a NUL.
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  const gboolean ok = secret_password_storev_binary_sync(&schema.schema, attributes.table, SECRET_COLLECTION_DEFAULT,
                                                         "TAVU sign-in", value, nullptr, &error);
  secret_value_unref(value);
  // FALSE counts as a failure even when no error was set.
  if (!ok || error != nullptr) return std::unexpected(step_error("write", error));
  return {};
}

std::expected<void, SecretStepError> SecretServiceStore::delete_secret() const {
  const Schema schema(app_id_);
  const Attributes attributes;
  GError* error = nullptr;
  // FALSE without an error only says that nothing was stored.
  secret_password_clearv_sync(&schema.schema, attributes.table, nullptr, &error);
  if (error != nullptr) return std::unexpected(step_error("delete", error));
  return {};
}

std::unique_ptr<RefreshTokenStore> new_refresh_token_store(TokenStorageNamespace ns) {
  return std::make_unique<SecretServiceStore>(ns);
}

}  // namespace tavu::platform
