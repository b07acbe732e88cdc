// The validator's own texts and its guards: what it refuses to compile, where
// errors point, and reference loops that must end.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json/read.h"
#include "support/json_schema.h"

namespace {

using tavu::json::Value;
using tavu::support::compile_json_schema;

// A text that does not parse is recorded as a failure but does not stop the test, because the
// caller gets a default Value instead and carries on.
Value parse(std::string_view text) {
  auto v = tavu::json::read_document<Value>(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : Value();
}

// Folds acceptance and refusal into one string, so a table row can expect either. The compile
// error is already plain text, unlike validation errors, which go through display().
std::string compile_outcome(std::string_view schema) {
  auto s = compile_json_schema(parse(schema));
  return s ? std::string("ok") : s.error();
}

// Returns the error texts in the order validate() yields them. A schema that fails to compile also
// returns an empty list, which would look like a valid instance, so the failed expectation is what
// tells the two apart.
std::vector<std::string> errors(std::string_view schema, std::string_view instance) {
  auto s = compile_json_schema(parse(schema));
  EXPECT_TRUE(s) << (s ? "" : s.error());
  std::vector<std::string> out;
  if (!s) return out;
  for (const auto& e : s->validate(parse(instance))) out.push_back(e.display());
  return out;
}

TEST(JsonSchema, RefusesWhatItCannotCheck) {
  struct Case {
    const char* schema;
    const char* outcome;
  };
  // Definitions are checked even when nothing refers to them, as the "unused" row shows. In the
  // last row 2.0 counts as an integer for minLength, while 1.5 for maxLength does not.
  const Case cases[] = {
      {R"({"minimum": 1})", "unsupported keyword \"minimum\""},
      {R"({"properties": {"a": {"additionalProperties": false}}})", "unsupported keyword \"additionalProperties\""},
      {R"({"$defs": {"unused": {"format": "date"}}})", "unsupported keyword \"format\""},
      {R"({"$schema": "http://json-schema.org/draft-07/schema#"})",
       "$schema must be \"https://json-schema.org/draft/2020-12/schema\""},
      {R"({"items": {"$id": "inner"}})", "$id is supported only as a string on the root schema"},
      {R"({"$ref": "#/$defs/missing"})", "reference \"#/$defs/missing\" points nowhere"},
      {R"({"$ref": "https://example.invalid/s.json"})",
       "unsupported reference \"https://example.invalid/s.json\": only \"#\" pointers into this schema"},
      {R"({"$ref": "#anchor"})", "unsupported reference \"#anchor\": only \"#\" pointers into this schema"},
      {R"({"type": "float"})", "type must name distinct JSON types"},
      {R"({"type": ["string", "string"]})", "type must name distinct JSON types"},
      {R"({"minItems": -1})", "minItems must be a non-negative integer"},
      {R"({"maxLength": 1.5})", "maxLength must be a non-negative integer"},
      {R"({"required": ["a", "a"]})", "required must not repeat a name"},
      {R"({"items": 3})", "a schema must be an object or a boolean, got integer"},
      {R"({"minLength": 2.0, "title": "t", "$comment": "c", "$id": "https://example.invalid/s"})", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(compile_outcome(c.schema), c.outcome) << c.schema;
}

TEST(JsonSchema, ReportsEveryErrorWithItsInstancePointer) {
  const char* schema = R"({
    "type": "object", "required": ["a/b", "n"],
    "properties": {
      "a/b": {"$ref": "#/$defs/short"},
      "list": {"type": "array", "prefixItems": [{"const": 1}], "items": {"type": "string"}, "maxItems": 2}
    },
    "$defs": {"short": {"type": "string", "maxLength": 2}}
  })";
  EXPECT_EQ(errors(schema, R"({"a/b": "\u00e9\u00e9", "list": [1.0, "x"]})"),
            std::vector<std::string>{"(root): missing required property \"n\""});
  // The list comes first in this instance though second in the schema, and its errors come first
  // too. The item count is reported before the items, and the slash in "a/b" is escaped as ~1 in
  // the pointer.
  EXPECT_EQ(errors(schema, R"({"list": [2, 3, "x"], "a/b": "abc", "n": null})"),
            (std::vector<std::string>{"/list: array of 3 items has more than 2", "/list/0: must equal 1",
                                      "/list/1: expected string, got integer",
                                      "/a~1b: string of 3 characters is longer than 2"}));
  // The array gets the type error alone, since required and properties do not apply to it.
  EXPECT_EQ(errors(schema, "[]"), (std::vector<std::string>{"(root): expected object, got array"}));
  EXPECT_EQ(errors("false", "1"), (std::vector<std::string>{"(root): no value is allowed here"}));
}

TEST(JsonSchema, ReferenceLoopsEndWithAnErrorAndDeepValuesAreFine) {
  // This reference leads back to itself without stepping into the value, so only a depth limit can
  // end it.
  EXPECT_EQ(errors(R"({"$ref": "#"})", "1"),
            (std::vector<std::string>{"(root): schema references nest too deep to check this value"}));
  EXPECT_EQ(errors(R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"$ref": "#/$defs/a"}}, "$ref": "#/$defs/a"})", "{}")
                .size(),
            1u);
  // The 120 levels stay below the 128 at which the reader reports its recursion limit, so parsing
  // succeeds and the schema side is what gets tested.
  std::string deep;
  for (int i = 0; i < 120; ++i) deep += '[';
  for (int i = 0; i < 120; ++i) deep += ']';
  // Here each "#" is followed one array level further down, so the recursion ends with the value
  // and must not be taken for a loop.
  EXPECT_TRUE(errors(R"({"type": "array", "items": {"$ref": "#"}})", deep).empty());
}

TEST(JsonSchema, CompiledSchemaSurvivesMovesOfItsSource) {
  // The parsed source is a temporary that is gone after this statement, so the compiled schema
  // must not point into it.
  auto compiled =
      compile_json_schema(parse(R"({"properties": {"x": {"$ref": "#/$defs/n"}}, "$defs": {"n": {"type": "null"}}})"));
  ASSERT_TRUE(compiled);
  auto moved = std::move(*compiled);
  EXPECT_TRUE(moved.validate(parse(R"({"x": null})")).empty());
  // A zero is not null, so the one error proves that the reference is still followed after the
  // move.
  EXPECT_EQ(moved.validate(parse(R"({"x": 0})")).size(), 1u);
}

}  // namespace
