/*
 * Compiles a JSON Schema document, limited to a fixed set of keywords, into linked nodes and
 * checks JSON values against them. compile_json_schema moves the document into a Store, where
 * Compiler first builds nodes for the schema tree and then resolves the references it noted.
 * validate starts at the root's node and lets Validator walk schema and value together, collecting
 * errors instead of stopping at the first. Nodes point into the stored document and at each other,
 * so the document must stay unchanged and in place as long as they are used.
 */
#include "support/json_schema.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "support/text.h"
#include "support/try.h"

namespace tavu::support {

namespace {

using Kind = json::Value::Kind;

// Deeper schemas and longer chains of references than this are refused, so
// neither compiling nor validating can run the stack out.
constexpr int kMaxSchemaDepth = 128;
// Steps into properties and items count as well as references. The schema {"$ref": "#"} runs check
// at depths 0 to 512 on the same value and ends at 513 with one error.
constexpr int kMaxValidationDepth = 512;

constexpr std::string_view kDraft = "https://json-schema.org/draft/2020-12/schema";

// One bit per type name, so the set a schema allows fits in one byte and a match is a single AND.
enum TypeBit : std::uint8_t {
  kNull = 1,
  kBoolean = 2,
  kObject = 4,
  kArray = 8,
  kNumber = 16,
  kString = 32,
  kInteger = 64,
};

struct TypeName {
  std::string_view name;
  std::uint8_t bit;
};
// The order here is also the order in which type_list names the types in messages.
constexpr TypeName kTypeNames[] = {{"null", kNull},     {"boolean", kBoolean}, {"object", kObject},  {"array", kArray},
                                   {"number", kNumber}, {"string", kString},   {"integer", kInteger}};

bool is_number(const json::Value& v) {
  return v.kind() == Kind::Unsigned || v.kind() == Kind::Signed || v.kind() == Kind::Float;
}

// Judges by value, not by how the number was written: 3.0 and 1e300 are whole, 2.5 is not. The
// isfinite test is needed because infinity equals its own truncation.
bool is_whole(const json::Value& v) {
  if (v.kind() == Kind::Unsigned || v.kind() == Kind::Signed) return true;
  if (v.kind() != Kind::Float) return false;
  const double d = v.as_float();
  return std::isfinite(d) && std::trunc(d) == d;
}

// A whole number carries two bits, kNumber and kInteger (16 + 64 = 80), so it satisfies either
// type name. 2.5 carries kNumber alone and fails "integer".
std::uint8_t type_bits_of(const json::Value& v) {
  switch (v.kind()) {
    case Kind::Null: return kNull;
    case Kind::Bool: return kBoolean;
    case Kind::Unsigned:
    case Kind::Signed:
    case Kind::Float: return static_cast<std::uint8_t>(kNumber | (is_whole(v) ? kInteger : 0));
    case Kind::String: return kString;
    case Kind::Array: return kArray;
    case Kind::Object: return kObject;
  }
  return 0;
}

std::string_view kind_name(const json::Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Unsigned:
    case Kind::Signed: return "integer";
    case Kind::Float: return is_whole(v) ? "integer" : "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

// A whole number that fits in the signed or unsigned 64-bit range, as the
// pair (negative, magnitude); none for fractions and values out of range.
std::optional<std::pair<bool, std::uint64_t>> exact_integer(const json::Value& v) {
  switch (v.kind()) {
    case Kind::Unsigned: return std::pair{false, v.as_unsigned()};
    case Kind::Signed: {
      const std::int64_t s = v.as_signed();
      // Negating in unsigned arithmetic avoids signed overflow for the lowest 64-bit value, whose
      // magnitude, 2^63, has no positive signed form. For s >= 0 this wrapped result is not used.
      const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(s);
      return std::pair{s < 0, s < 0 ? magnitude : static_cast<std::uint64_t>(s)};
    }
    case Kind::Float: {
      const double d = v.as_float();
      if (!is_whole(v)) return std::nullopt;
      const double magnitude = std::fabs(d);
      // The constant is 2^64, the first double too large for the cast below, which would be
      // undefined from there on.
      if (magnitude >= 18446744073709551616.0) return std::nullopt;
      const auto m = static_cast<std::uint64_t>(magnitude);
      // Zero comes out as (false, 0) whatever its sign, so -0.0 equals 0.
      return std::pair{d < 0 && m != 0, m};
    }
    default: return std::nullopt;
  }
}

// Call it with numbers only: the default branch reads the Float alternative, and std::get throws
// for any other kind.
double as_double(const json::Value& v) {
  switch (v.kind()) {
    case Kind::Unsigned: return static_cast<double>(v.as_unsigned());
    case Kind::Signed: return static_cast<double>(v.as_signed());
    default: return v.as_float();
  }
}

// JSON equality: numbers by value (1 equals 1.0), objects whatever the key
// order, arrays element by element.
bool json_equal(const json::Value& a, const json::Value& b) {
  if (is_number(a) && is_number(b)) {
    const auto ia = exact_integer(a);
    const auto ib = exact_integer(b);
    // Comparing exact integers first avoids rounding. 9007199254740993 and 9007199254740992.0
    // differ here, though both become the same double. The double comparison is left for fractions
    // and values beyond 64 bits.
    if (ia && ib) return *ia == *ib;
    return as_double(a) == as_double(b);
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return a.as_bool() == b.as_bool();
    case Kind::String: return a.as_string() == b.as_string();
    case Kind::Array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!json_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case Kind::Object: {
      const auto& x = a.as_object();
      const auto& y = b.as_object();
      if (x.size() != y.size()) return false;
      for (const auto& m : x) {
        bool found = false;
        for (const auto& n : y) {
          if (n.key == m.key) {
            found = json_equal(m.value, n.value);
            break;
          }
        }
        if (!found) return false;
      }
      return true;
    }
    default: return false;
  }
}

// Counts the bytes that are not continuation bytes (10xxxxxx), which for valid UTF-8 is the number
// of code points. "é" is C3 A9: C3 counts, A9 does not, giving 1.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Escapes only the quote and the backslash; control characters pass through as they are. The
// result goes into messages, not into JSON output.
std::string in_quotes(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Adds one step to a JSON Pointer. Escaping '~' and '/' keeps a key from looking like several
// steps: the key a/b~c is appended as /a~1b~0c.
void append_pointer_token(std::string& path, std::string_view token) {
  path += '/';
  for (const char c : token) {
    if (c == '~')
      path += "~0";
    else if (c == '/')
      path += "~1";
    else
      path += c;
  }
}

// Turns "%24defs" into "$defs". An escape cut short, such as "%2" at the end, or one with a
// non-hex digit gives nullopt for the whole string.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_digit_value(s[i + 1]);
    const int lo = hex_digit_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    // Together with the loop's own increment this moves past all three characters of the escape.
    i += 2;
  }
  return out;
}

}  // namespace

// One compiled schema. An unset optional, null pointer or empty container means that the keyword
// puts no limit on the value. The Node pointers lead to other entries of Store::nodes and own
// nothing; through `ref` they can form cycles.
struct CompiledJsonSchema::Node {
  std::optional<bool> constant_result;  // a boolean schema
  std::uint8_t types = 0;               // 0: no "type"
  // Points into Store::root. Being non-null is what marks "const" as present, so a const of JSON
  // null still works.
  const json::Value* const_value = nullptr;
  std::optional<std::uint64_t> min_length, max_length, min_items, max_items;
  std::vector<std::string> required;
  std::vector<std::pair<std::string, const Node*>> properties;
  std::vector<const Node*> prefix_items;
  // Applies to the array elements after those covered by prefix_items, or to all of them when
  // there are none.
  const Node* items = nullptr;
  std::string ref_text;  // as written; resolved into `ref`
  const Node* ref = nullptr;
};

// Keeps the document and the nodes that point into it together. It lives on the heap, so moving a
// CompiledJsonSchema hands over the pointer and leaves these addresses valid.
struct CompiledJsonSchema::Store {
  json::Value root;
  // Must stay a container that keeps its elements in place when it grows at the end. With a
  // vector, growth would break the Node pointers and the references that compile holds across its
  // recursive calls.
  std::deque<Node> nodes;
  // Keyed by the address of the schema inside root, not by its content, so a schema reached by
  // several references is compiled once.
  std::unordered_map<const json::Value*, Node*> by_value;
};

namespace {

using Node = CompiledJsonSchema::Node;

// Fills a Store in two phases. compile turns keywords into nodes and keeps each "$ref" as text;
// compile_root then links those texts to nodes. Waiting until the tree is built lets a recursive
// schema find its own node instead of compiling itself again. The constructor keeps references, so
// the Store must outlive the Compiler.
class Compiler {
 public:
  Compiler(const json::Value& root, std::deque<Node>& nodes, std::unordered_map<const json::Value*, Node*>& by_value)
      : root_(root), nodes_(nodes), by_value_(by_value) {}

  // The size is read again on each turn of the loop, so nodes added by resolve get their own
  // references resolved too. The loop ends because each schema value in the document yields at
  // most one node.
  std::expected<const Node*, std::string> compile_root() {
    auto top = compile(root_, 0, true);
    if (!top) return top;
    // Resolving a reference can compile more of the document, which can add
    // more references; the deque keeps earlier nodes in place meanwhile.
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      Node& n = nodes_[i];
      if (n.ref_text.empty()) continue;
      auto target = resolve(n.ref_text);
      if (!target) return support::forward_error(target);
      n.ref = *target;
    }
    return top;
  }

 private:
  // Follows a "#" reference from the root, one token at a time. "#/$defs/a~1b" gives the tokens
  // "$defs" and "a/b" and compiles the value found there with depth 2; a bare "#" takes no step
  // and yields the root's node.
  std::expected<const Node*, std::string> resolve(const std::string& ref) {
    if (ref.empty() || ref[0] != '#') {
      return std::unexpected(
          fmt::format("unsupported reference {}: only \"#\" pointers into this schema", in_quotes(ref)));
    }
    // Percent escapes are decoded before the pointer is split, so "%2F" acts as a separator. The
    // ~0 and ~1 escapes are decoded after the split, so the '/' from "~1" stays inside its token.
    const auto decoded = percent_decode(std::string_view(ref).substr(1));
    if (!decoded) return std::unexpected(fmt::format("invalid reference {}", in_quotes(ref)));
    const std::string& pointer = *decoded;
    if (!pointer.empty() && pointer[0] != '/') {
      return std::unexpected(
          fmt::format("unsupported reference {}: only \"#\" pointers into this schema", in_quotes(ref)));
    }
    const json::Value* at = &root_;
    std::size_t pos = 0;
    int depth = 0;
    while (pos < pointer.size()) {
      // pos rests on the slash before the current token. In "/$defs/a" the first token runs from 1
      // up to the slash at 6; a trailing slash yields an empty token, which can match an empty
      // key.
      const std::size_t end = pointer.find('/', pos + 1);
      const std::string_view raw =
          std::string_view(pointer).substr(pos + 1, (end == std::string::npos ? pointer.size() : end) - pos - 1);
      pos = end == std::string::npos ? pointer.size() : end;
      std::string token;
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
          token += raw[i + 1] == '0' ? '~' : '/';
          ++i;
        } else {
          token += raw[i];
        }
      }
      const json::Value* next = nullptr;
      if (at->kind() == Kind::Object) {
        for (const auto& m : at->as_object()) {
          if (m.key == token) {
            next = &m.value;
            break;
          }
        }
      } else if (at->kind() == Kind::Array && !token.empty() &&
                 token.find_first_not_of("0123456789") == std::string::npos && token.size() < 10) {
        // The checks above leave one to nine digits, at most 999999999, so stoul can neither throw
        // nor overflow.
        const std::size_t index = std::stoul(token);
        if (index < at->as_array().size()) next = &at->as_array()[index];
      }
      if (next == nullptr) return std::unexpected(fmt::format("reference {} points nowhere", in_quotes(ref)));
      at = next;
      ++depth;
    }
    // Usually finds a node made in the first phase. A target in a place that compile does not
    // treat as a schema, such as inside a "const" value, is compiled now and must be a valid
    // schema itself.
    return compile(*at, depth, at == &root_);
  }

  // Accepts whole numbers however they are written: 2, 2.0 and -0.0 pass, while -1, 1.5, strings
  // and values of 2^64 or more are refused.
  std::expected<std::uint64_t, std::string> count(std::string_view keyword, const json::Value& v) {
    if (const auto i = exact_integer(v); i && (!i->first || i->second == 0)) return i->second;
    return std::unexpected(fmt::format("{} must be a non-negative integer", keyword));
  }

  // Returns the node for v, building it and the schemas below it on the first visit. Any error
  // abandons the whole compile, so a half-filled node left in nodes_ is not used for validation.
  // is_root matters only to "$id".
  std::expected<const Node*, std::string> compile(const json::Value& v, int depth, bool is_root) {
    // This comes before the depth test, so a reference to a schema already compiled succeeds at
    // any depth.
    if (const auto it = by_value_.find(&v); it != by_value_.end()) return it->second;
    if (depth > kMaxSchemaDepth) return std::unexpected(std::string("schema nesting is too deep"));
    if (v.kind() == Kind::Bool) {
      Node& n = nodes_.emplace_back();
      n.constant_result = v.as_bool();
      by_value_.emplace(&v, &n);
      return &n;
    }
    if (v.kind() != Kind::Object) {
      return std::unexpected(fmt::format("a schema must be an object or a boolean, got {}", kind_name(v)));
    }
    Node& n = nodes_.emplace_back();
    // n is still written to after the nested compile calls below have added nodes, which relies on
    // the deque keeping it in place.
    by_value_.emplace(&v, &n);
    for (const auto& m : v.as_object()) {
      const std::string& key = m.key;
      const json::Value& value = m.value;
      if (key == "$schema") {
        if (value.kind() != Kind::String || value.as_string() != kDraft) {
          return std::unexpected(fmt::format("$schema must be {}", in_quotes(kDraft)));
        }
      } else if (key == "$id") {
        if (!is_root || value.kind() != Kind::String) {
          return std::unexpected(std::string("$id is supported only as a string on the root schema"));
        }
      } else if (key == "$comment" || key == "title" || key == "description") {
        if (value.kind() != Kind::String) return std::unexpected(fmt::format("{} must be a string", key));
      } else if (key == "$defs") {
        if (value.kind() != Kind::Object) return std::unexpected(std::string("$defs must be an object"));
        // Definitions are compiled even when nothing refers to them, so an error in an unused one
        // still refuses the schema. The nodes are reached later through by_value_.
        for (const auto& d : value.as_object()) {
          if (auto c = compile(d.value, depth + 1, false); !c) return c;
        }
      } else if (key == "$ref") {
        if (value.kind() != Kind::String) return std::unexpected(std::string("$ref must be a string"));
        // Only noted here, since the target may not be compiled yet. Empty text means "no
        // reference" to compile_root, hence the refusal of an empty "$ref" below.
        n.ref_text = value.as_string();
        if (n.ref_text.empty()) return std::unexpected(std::string("$ref must not be empty"));
      } else if (key == "type") {
        std::vector<const json::Value*> names;
        if (value.kind() == Kind::String) {
          names.push_back(&value);
        } else if (value.kind() == Kind::Array && !value.as_array().empty()) {
          for (const auto& e : value.as_array()) names.push_back(&e);
        } else {
          return std::unexpected(std::string("type must be a type name or a non-empty array of them"));
        }
        // Collects the names as bits: ["string", "null"] gives 32 | 1 = 33. A bit that is already
        // set means a repeated name, and an unknown name or a non-string finds no entry; both are
        // refused.
        for (const json::Value* name : names) {
          const TypeName* found = nullptr;
          if (name->kind() == Kind::String) {
            for (const auto& t : kTypeNames) {
              if (t.name == name->as_string()) found = &t;
            }
          }
          if (found == nullptr || (n.types & found->bit) != 0) {
            return std::unexpected(std::string("type must name distinct JSON types"));
          }
          n.types = static_cast<std::uint8_t>(n.types | found->bit);
        }
      } else if (key == "const") {
        // Stored as it is and not compiled, because it is a value to compare with, not a schema.
        n.const_value = &value;
      } else if (key == "minLength" || key == "maxLength" || key == "minItems" || key == "maxItems") {
        auto c = count(key, value);
        if (!c) return support::forward_error(c);
        (key == "minLength"   ? n.min_length
         : key == "maxLength" ? n.max_length
         : key == "minItems"  ? n.min_items
                              : n.max_items) = *c;
      } else if (key == "required") {
        if (value.kind() != Kind::Array) return std::unexpected(std::string("required must be an array of strings"));
        for (const auto& e : value.as_array()) {
          if (e.kind() != Kind::String) return std::unexpected(std::string("required must be an array of strings"));
          // A linear search over the names gathered so far, so its cost grows with the square of
          // the list's length.
          for (const auto& seen : n.required) {
            if (seen == e.as_string()) return std::unexpected(std::string("required must not repeat a name"));
          }
          n.required.push_back(e.as_string());
        }
      } else if (key == "properties") {
        if (value.kind() != Kind::Object) return std::unexpected(std::string("properties must be an object"));
        for (const auto& p : value.as_object()) {
          auto c = compile(p.value, depth + 1, false);
          if (!c) return c;
          n.properties.emplace_back(p.key, *c);
        }
      } else if (key == "items") {
        auto c = compile(value, depth + 1, false);
        if (!c) return c;
        n.items = *c;
      } else if (key == "prefixItems") {
        if (value.kind() != Kind::Array || value.as_array().empty()) {
          return std::unexpected(std::string("prefixItems must be a non-empty array of schemas"));
        }
        for (const auto& e : value.as_array()) {
          auto c = compile(e, depth + 1, false);
          if (!c) return c;
          n.prefix_items.push_back(*c);
        }
      } else {
        // An unknown keyword refuses the schema instead of being ignored. Supporting a new one
        // takes a branch here, a field in Node and a check in Validator.
        return std::unexpected(fmt::format("unsupported keyword {}", in_quotes(key)));
      }
    }
    return &n;
  }

  const json::Value& root_;
  std::deque<Node>& nodes_;
  std::unordered_map<const json::Value*, Node*>& by_value_;
};

// Joins the names in table order, whatever order the schema used: 33 gives "null or string".
std::string type_list(std::uint8_t bits) {
  std::string out;
  for (const auto& t : kTypeNames) {
    if ((bits & t.bit) == 0) continue;
    if (!out.empty()) out += " or ";
    out += t.name;
  }
  return out;
}

// Writes scalars out in full but names arrays and objects only by kind, as in "the given array",
// which keeps the message short.
std::string describe_constant(const json::Value& v) {
  switch (v.kind()) {
    case Kind::String: return in_quotes(v.as_string());
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "true" : "false";
    case Kind::Unsigned: return fmt::format("{}", v.as_unsigned());
    case Kind::Signed: return fmt::format("{}", v.as_signed());
    case Kind::Float: return fmt::format("{}", v.as_float());
    default: return fmt::format("the given {}", kind_name(v));
  }
}

// Walks a value along the compiled nodes and appends each failure to the caller's list. One path
// string is shared by the whole walk: a step down appends a token and cuts it off again
// afterwards.
class Validator {
 public:
  explicit Validator(std::vector<SchemaValidationError>& errors) : errors_(errors) {}

  // Applies one node to one value. On return, path is as it was on entry, which the callers in
  // check_object and check_array rely on.
  void check(const Node& n, const json::Value& v, std::string& path, int depth) {
    if (depth > kMaxValidationDepth) {
      fail(path, "schema references nest too deep to check this value");
      return;
    }
    if (n.constant_result) {
      if (!*n.constant_result) fail(path, "no value is allowed here");
      return;
    }
    // A type mismatch does not end the check. Keywords for other kinds simply do not apply, so
    // {"type": "string", "minLength": 3} against 5 gives one error, not two.
    if (n.types != 0 && (type_bits_of(v) & n.types) == 0) {
      fail(path, fmt::format("expected {}, got {}", type_list(n.types), kind_name(v)));
    }
    if (n.const_value != nullptr && !json_equal(*n.const_value, v)) {
      fail(path, fmt::format("must equal {}", describe_constant(*n.const_value)));
    }
    if (v.kind() == Kind::String) {
      // Lengths are in code points, not bytes, so "é" satisfies a maxLength of 1.
      const std::size_t length = code_points(v.as_string());
      if (n.min_length && length < *n.min_length) {
        fail(path, fmt::format("string of {} characters is shorter than {}", length, *n.min_length));
      }
      if (n.max_length && length > *n.max_length) {
        fail(path, fmt::format("string of {} characters is longer than {}", length, *n.max_length));
      }
    }
    if (v.kind() == Kind::Object) check_object(n, v.as_object(), path, depth);
    if (v.kind() == Kind::Array) check_array(n, v.as_array(), path, depth);
    // The reference adds to the keywords beside it and does not replace them. It checks the same
    // value, so path stays unchanged and only the greater depth stops a loop of references.
    if (n.ref != nullptr) check(*n.ref, v, path, depth + 1);
  }

 private:
  void check_object(const Node& n, const json::Value::Object& members, std::string& path, int depth) {
    for (const auto& name : n.required) {
      bool present = false;
      for (const auto& m : members) present = present || m.key == name;
      if (!present) fail(path, fmt::format("missing required property {}", in_quotes(name)));
    }
    // Members with no entry in properties are accepted unchecked, so without entries there is
    // nothing left to do.
    if (n.properties.empty()) return;
    for (const auto& m : members) {
      for (const auto& [name, schema] : n.properties) {
        if (name != m.key) continue;
        // Remembering the length lets the token be removed whatever its escaped size. From "/a"
        // the key b/c gives "/a/b~1c", and resizing to 2 restores "/a".
        const std::size_t mark = path.size();
        append_pointer_token(path, m.key);
        check(*schema, m.value, path, depth + 1);
        path.resize(mark);
        break;
      }
    }
  }

  void check_array(const Node& n, const json::Value::Array& items, std::string& path, int depth) {
    if (n.min_items && items.size() < *n.min_items) {
      fail(path, fmt::format("array of {} items has fewer than {}", items.size(), *n.min_items));
    }
    if (n.max_items && items.size() > *n.max_items) {
      fail(path, fmt::format("array of {} items has more than {}", items.size(), *n.max_items));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      // With two prefix schemas, elements 0 and 1 use those and element 2 onward uses items. A
      // null schema means the element is accepted unchecked.
      const Node* schema = i < n.prefix_items.size() ? n.prefix_items[i] : n.items;
      if (schema == nullptr) continue;
      const std::size_t mark = path.size();
      append_pointer_token(path, fmt::format("{}", i));
      check(*schema, items[i], path, depth + 1);
      path.resize(mark);
    }
  }

  // Copies the path, because the shared string changes as the walk goes on.
  void fail(const std::string& path, std::string message) { errors_.push_back({path, std::move(message)}); }

  std::vector<SchemaValidationError>& errors_;
};

}  // namespace

// Puts the place before the message, as in "/a/0: expected string, got null". An empty path means
// the whole value and is shown as "(root)".
std::string SchemaValidationError::display() const {
  return fmt::format("{}: {}", instance_path.empty() ? std::string_view("(root)") : std::string_view(instance_path),
                     message);
}

CompiledJsonSchema::CompiledJsonSchema(std::unique_ptr<Store> store) : store_(std::move(store)) {}
// The moves and the destructor may have to delete a Store, so they are defined here, where that
// type is complete.
CompiledJsonSchema::CompiledJsonSchema(CompiledJsonSchema&&) noexcept = default;
CompiledJsonSchema& CompiledJsonSchema::operator=(CompiledJsonSchema&&) noexcept = default;
CompiledJsonSchema::~CompiledJsonSchema() = default;

// The schema must be in its final place in the Store before compiling starts: by_value is keyed by
// addresses inside root, and const_value points there.
std::expected<CompiledJsonSchema, std::string> compile_json_schema(json::Value schema) {
  auto store = std::make_unique<CompiledJsonSchema::Store>();
  store->root = std::move(schema);
  Compiler compiler(store->root, store->nodes, store->by_value);
  TAVU_TRY(compiler.compile_root());
  return CompiledJsonSchema(std::move(store));
}

// A successful compile has registered the root's address, so the lookup finds its node. An empty
// result means the value is valid. The Store is only read, but it must be present, so do not call
// this on a moved-from object.
std::vector<SchemaValidationError> CompiledJsonSchema::validate(const json::Value& instance) const {
  std::vector<SchemaValidationError> errors;
  const auto it = store_->by_value.find(&store_->root);
  std::string path;
  Validator(errors).check(*it->second, instance, path, 0);
  return errors;
}

}  // namespace tavu::support
