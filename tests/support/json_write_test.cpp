// Writing: the compact wire form and the pretty per-user-file form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/json/read.h"
#include "support/json/write.h"

namespace {

namespace json = tavu::json;

TEST(JsonWrite, WireFormIsCompactInInsertionOrder) {
  json::ordered_json doc;
  doc["type"] = "hello";
  doc["payload"] = {{"z", -12},
                    {"a", true},
                    {"m", nullptr},
                    {"big", std::uint64_t{18446744073709551615ULL}},
                    {"min", std::int64_t{-9223372036854775807LL - 1}},
                    {"list", {1, 2, 3}},
                    {"empty", json::ordered_json::object()}};
  EXPECT_EQ(json::to_wire(doc), R"({"type":"hello","payload":{"z":-12,"a":true,"m":null,"big":18446744073709551615,)"
                                R"("min":-9223372036854775808,"list":[1,2,3],"empty":{}}})");
}

TEST(JsonWrite, StringEscapes) {
  std::string s = "q\"b\\s/\b\t\n\f\r";
  s.push_back('\0');
  s += "\x01\x1f\x7f\xC3\xA9\xF0\x9F\x98\x80";
  EXPECT_EQ(json::to_wire(json::ordered_json(s)),
            "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0000\\u0001\\u001f\x7f\xC3\xA9\xF0\x9F\x98\x80\"");
  // What is written reads back the same.
  EXPECT_EQ(json::read_document<std::string>(json::to_wire(json::ordered_json(s))).value(), s);
}

TEST(JsonWrite, PrettyFormHasTwoSpaceIndentAndNoFinalLineFeed) {
  json::ordered_json doc;
  doc["render_target"] = "hd";
  doc["window"] = {{"mode", "windowed"}, {"size", {1280, 720}}};
  doc["flags"] = json::ordered_json::array();
  EXPECT_EQ(json::to_pretty(doc),
            "{\n"
            "  \"render_target\": \"hd\",\n"
            "  \"window\": {\n"
            "    \"mode\": \"windowed\",\n"
            "    \"size\": [\n"
            "      1280,\n"
            "      720\n"
            "    ]\n"
            "  },\n"
            "  \"flags\": []\n"
            "}");
}

TEST(JsonWrite, TaggedForms) {
  EXPECT_EQ(json::to_wire(json::tagged("join", {{"callsign", "Ace"}, {"team", nullptr}})),
            R"({"type":"join","payload":{"callsign":"Ace","team":null}})");
  json::ordered_json members;
  members["token"] = "t";
  members["device"] = 3;
  EXPECT_EQ(json::to_wire(json::kind_tagged("bearer", members)), R"({"kind":"bearer","token":"t","device":3})");
  EXPECT_EQ(json::to_wire(json::kind_tagged("anonymous", json::ordered_json::object())), R"({"kind":"anonymous"})");
}

TEST(JsonWrite, InvalidUtf8IsReplacedNotThrown) {
  EXPECT_EQ(json::to_wire(json::ordered_json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
