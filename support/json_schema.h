#pragma once
// A JSON Schema draft 2020-12 validator for the keywords the bundle manifest
// schema uses: type, const, properties, required, items, prefixItems,
// minItems, maxItems, minLength, maxLength, $ref (to "#..." pointers in the
// same document), $defs, and the annotations $schema, $id (root only),
// $comment, title and description. A schema with any other keyword, or a
// reference outside the document, is refused at compile time rather than
// half-checked.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "support/json/value.h"

namespace tavu::support {

// One failed check: where in the instance (a JSON pointer, "" for the whole
// value) and what failed.
struct SchemaValidationError {
  std::string instance_path;
  std::string message;
  // "{path}: {message}", the whole value shown as "(root)".
  std::string display() const;
  bool operator==(const SchemaValidationError&) const = default;
};

class CompiledJsonSchema {
 public:
  struct Node;
  CompiledJsonSchema(CompiledJsonSchema&&) noexcept;
  CompiledJsonSchema& operator=(CompiledJsonSchema&&) noexcept;
  ~CompiledJsonSchema();

  // Every failed check, in a fixed order: per schema node its own keywords
  // (type, const, lengths, item counts, required) before the members and
  // items it descends into, members in instance order. Empty when valid.
  std::vector<SchemaValidationError> validate(const json::Value& instance) const;

 private:
  struct Store;
  explicit CompiledJsonSchema(std::unique_ptr<Store> store);
  friend std::expected<CompiledJsonSchema, std::string> compile_json_schema(json::Value schema);
  std::unique_ptr<Store> store_;
};

// Compiles a schema document (draft 2020-12); the error text says which
// keyword or value was refused.
std::expected<CompiledJsonSchema, std::string> compile_json_schema(json::Value schema);

}  // namespace tavu::support
