// The official JSON-Schema-Test-Suite cases (draft 2020-12) for the keywords
// the validator supports, carried in tests/support/data. Groups whose schema
// uses a keyword or reference the validator refuses are counted as skipped;
// every group it compiles must give the suite's verdict on every case. A
// missing file fails: the data is part of the tree.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/json/read.h"
#include "support/json_schema.h"

namespace {

namespace fs = std::filesystem;
using tavu::json::Value;

const Value* member(const Value& object, std::string_view key) {
  for (const auto& m : object.as_object()) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

struct SuiteFile {
  const char* name;
  int min_groups_run;  // groups of the file that use only supported keywords
};

class JsonSchemaSuite : public ::testing::TestWithParam<SuiteFile> {};

TEST_P(JsonSchemaSuite, AgreesWithEveryCaseOfTheSupportedGroups) {
  const fs::path file = fs::path(TAVU_SUPPORT_TEST_DATA_DIR) / "json-schema-test-suite" / "draft2020-12" /
                        (std::string(GetParam().name) + ".json");
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "cannot open " << file;
  std::stringstream text;
  text << in.rdbuf();
  auto groups = tavu::json::read_document<Value>(text.str());
  ASSERT_TRUE(groups) << groups.error().display();

  int run = 0;
  for (const Value& group : groups->as_array()) {
    const std::string description = member(group, "description")->as_string();
    auto schema = tavu::support::compile_json_schema(*member(group, "schema"));
    if (!schema) continue;  // uses something outside the supported set
    ++run;
    for (const Value& test : member(group, "tests")->as_array()) {
      const bool valid = member(test, "valid")->as_bool();
      const auto errors = schema->validate(*member(test, "data"));
      EXPECT_EQ(errors.empty(), valid) << description << " / " << member(test, "description")->as_string()
                                       << (errors.empty() ? "" : ": " + errors.front().display());
    }
  }
  EXPECT_GE(run, GetParam().min_groups_run) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Draft202012, JsonSchemaSuite,
                         ::testing::Values(SuiteFile{"type", 11}, SuiteFile{"const", 17}, SuiteFile{"properties", 5},
                                           SuiteFile{"required", 5}, SuiteFile{"items", 9}, SuiteFile{"prefixItems", 4},
                                           SuiteFile{"minItems", 2}, SuiteFile{"maxItems", 2},
                                           SuiteFile{"minLength", 2}, SuiteFile{"maxLength", 2}, SuiteFile{"ref", 16},
                                           SuiteFile{"boolean_schema", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
