// The names of the writing side without nlohmann's whole header: for headers
// that only declare writers, so every file that includes them does not parse
// the JSON library again. A file that builds a document includes write.h.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavu::json {

using ordered_json = nlohmann::ordered_json;

// The wire form: no whitespace anywhere.
std::string to_wire(const ordered_json& doc);

// The per-user file form: two spaces per level, a line feed after each member,
// none after the final closing brace.
std::string to_pretty(const ordered_json& doc);

// An enum tagged by "type" and "payload": {"type": name, "payload": payload}.
ordered_json tagged(std::string_view name, ordered_json payload);

// An enum tagged by a key among its members: {"kind": name, members...}, the
// tag first and then the members of `members` (an object) in their order.
ordered_json kind_tagged(std::string_view name, const ordered_json& members, std::string_view tag_key = "kind");

}  // namespace tavu::json
