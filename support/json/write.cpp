/*
 * Builds tagged JSON documents in insertion order and dumps them as text, replacing invalid UTF-8
 * instead of throwing.
 */
#include "support/json/write.h"

namespace tavu::json {

std::string to_wire(const ordered_json& doc) {
  return doc.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string to_pretty(const ordered_json& doc) {
  return doc.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

ordered_json tagged(std::string_view name, ordered_json payload) {
  ordered_json doc = ordered_json::object();
  doc["type"] = name;
  doc["payload"] = std::move(payload);
  return doc;
}

ordered_json kind_tagged(std::string_view name, const ordered_json& members, std::string_view tag_key) {
  ordered_json doc = ordered_json::object();
  doc[std::string(tag_key)] = name;
  // Anything but an object adds no members. A member with the tag's key replaces the tag's value
  // but stays first.
  if (members.is_object())
    for (const auto& [key, value] : members.items()) doc[key] = value;
  return doc;
}

}  // namespace tavu::json
