// Writing: outgoing documents are built as nlohmann::ordered_json (keys stay
// in insertion order, which is declaration order when records are written
// member by member) and turned into text by these two helpers.
//
// Strings are written with '"' and '\\' escaped, \b \t \n \f \r for those
// controls, other characters below U+0020 as \u00XX with lower-case hex, and
// everything else as its UTF-8 bytes. Invalid UTF-8 never reaches the writer
// from our readers; should it come, it is replaced by U+FFFD rather than
// throwing.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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
