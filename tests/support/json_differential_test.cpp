// The same payloads read straight from the text and from a kept value give
// the same records, and errors that differ only as the reading rules allow.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/json_shapes.h"

namespace {

using json_shapes::compare_routes;
using json_shapes::kTags;

// Each payload is tried under each tag, whatever shape it was written for. Some texts differ in
// one respect: 65535 and 65536 lie on either side of the 16-bit limit, and payload comes after
// type in one and before it in the other. The static vector is built on the first call and
// returned by reference.
const std::vector<std::string>& seed_payloads() {
  static const std::vector<std::string> seeds = {
      R"({"id":1,"name":"a","label":null,"at":{"x":1,"y":2,"z":3}})",
      R"({"at":[1,2,3],"name":"b\u00e9","id":4294967295,"kinds":["light",{"heavy":null}],"source":{"type":"target","payload":{"id":9}},"pair":[-1,2],"level":255,"stamp":-5,"alive":false,"trail":[[0,0,0],{"z":1,"y":2,"x":3}],"zz":[{"q":[1e5,"x"]}]})",
      R"([7,"n",null,[1,2,3],["other"],{"payload":[3],"type":"target"},[1,1],2,3,true,[]])",
      R"([7,"n",null,[1,2,3]])",
      R"([7,"n","l",[1,2,3],[],null])",
      R"({"id":1,"name":"a","at":[1,2,3],"source":{"type":"ground"}})",
      R"({"id":1,"name":"a","at":[1,2,3],"source":["ground",null]})",
      R"({"id":1,"name":"a","at":[1,2,3],"source":[1,null]})",
      R"({"id":1,"name":"a","at":[1,2,3],"kinds":[{"light":{}}]})",
      R"({"id":1,"name":"a","at":[1,2,3],"source":{"type":{"ground":{}}}})",
      R"({"id":1,"name":"a","at":[1,2,3,4]})",
      R"({"id":1,"name":"a","at":[1,2,3],"pair":[1,2,3]})",
      R"([1,"a",null,[1,2,3],[],null,[1,2],1,1,true,[],"extra"])",
      R"({"id":-1,"name":"a","at":[1,2,3]})",
      R"({"id":1.0,"name":"a","at":[1,2,3]})",
      R"({"id":1,"name":"a","at":[1,2,3],"id":2})",
      R"({"id":1,"name":"a"})",
      R"({"id":1,"name":"a","at":[1,2,3],"zz":[1e999]})",
      R"({"id":1,"name":"a","at":[1,2,3],"zz":"\uDC00"})",
      R"({"id":1,"name":"a","at":[1,2,3],"zz":)" + std::string(130, '[') + std::string(130, ']') + "}",
      R"([{"id":1,"name":"a","at":[1,2,3]},[2,"b",null,[4,5,6]]])",
      R"({"type":"target","payload":{"id":65535}})",
      R"({"payload":{"id":65536},"type":"target"})",
      R"(["target",[1],2])",
      R"({"v":1,"u":"x"})",
      R"({"v":1,"url":"x","u":"y"})",
      R"({"v":1,"w":2})",
      R"([1,null])",
      R"([1,null,3])",
      R"("heavy")",
      R"({"heavy":null,"light":null})",
      R"({})",
      R"(null)",
      R"({"a":{"x":1,"y":2,"z":3},"b":[4,5,6],"a":{"x":0,"y":0,"z":0}})",
      R"({"a":[1,2]})",
      R"(true)",
      R"([])",
  };
  return seeds;
}

TEST(JsonDifferential, SeedPayloads) {
  // compare_routes returns an empty string when the two routes agree, so whatever text it does
  // return shows up in the failure message.
  for (const std::string& p : seed_payloads())
    for (std::string_view tag : kTags) EXPECT_EQ(compare_routes(tag, p), "") << tag << " " << p;
}

// Mutations of the seeds: bytes dropped, duplicated and replaced by JSON's
// structural bytes, chosen by a fixed generator so the run is repeatable.
TEST(JsonDifferential, MutatedPayloads) {
  // The last byte, 0xFF, cannot occur in valid UTF-8, so replacements can also break the text
  // encoding.
  const std::string alphabet = "{}[],:\"\\01-.eE ntfu\xff";
  // The state must not be zero: each xorshift step would then yield zero again. It runs on across
  // seeds and rounds, so adding or moving a payload changes the mutations of the payloads after
  // it.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int checked = 0;
  for (const std::string& seed : seed_payloads()) {
    for (int round = 0; round < 60; ++round) {
      std::string p = seed;
      const int edits = 1 + static_cast<int>(next() % 3);
      // Erasing can empty a short payload such as [] before its edits are used up; the test for an
      // empty string keeps next() % p.size() from dividing by zero.
      for (int e = 0; e < edits && !p.empty(); ++e) {
        const std::size_t at = next() % p.size();
        switch (next() % 3) {
          case 0: p.erase(at, 1); break;
          case 1: p.insert(at, 1, p[at]); break;
          default: p[at] = alphabet[next() % alphabet.size()]; break;
        }
      }
      for (std::string_view tag : kTags) {
        EXPECT_EQ(compare_routes(tag, p), "") << tag << " " << p;
        ++checked;
      }
    }
  }
  // Guards against a run that checks almost nothing. 37 payloads times 60 rounds give 2220 texts,
  // so five tags make 11100 checks and pass, while four would make 8880 and fail.
  EXPECT_GT(checked, 10000);
}

}  // namespace
