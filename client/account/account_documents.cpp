#include "client/account/account_documents.h"

namespace tavu::support {

json::Result<SecretText> read_secret_text_json(json::Reader& r) {
  auto text = json::read_json<std::string>(r);
  if (!text) return std::unexpected(std::move(text.error()));
  return SecretText(std::move(*text));
}

json::Result<SecretText> read_secret_text_content(const json::Value& v) {
  auto text = json::read_content<std::string>(v);
  if (!text) return std::unexpected(std::move(text.error()));
  return SecretText(std::move(*text));
}

}  // namespace tavu::support
