// Downlink frames read the same whatever form their tags take, and keep the
// envelope's version as received.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "client/protocol/frame_codec.h"
#include "tests/protocol/frames_corpus.h"

namespace {

using namespace tavu::protocol;
namespace fs = std::filesystem;

FrameBytes framed_payload(const std::string& payload) { return frame_from_payload(payload).value(); }

// One small valid message is shared by the envelope tests, so the envelope around it is the only
// thing that varies.
const char* kNotice = R"({"type":"notice","payload":{"detail":"hello"}})";

// A decode failure is recorded with its payload, and a default frame is returned so the caller can
// finish its comparisons.
ReliableDownlinkFrame reliable_ok(const std::string& payload) {
  auto r = decode_reliable_downlink_frame(framed_payload(payload));
  EXPECT_TRUE(r.has_value()) << payload << ": " << (r ? "" : r.error().display());
  return r ? std::move(*r) : ReliableDownlinkFrame{};
}

// The forms vary two levels independently: the outer tag as an object in either key order or as an
// array, and the envelope as an object in either key order or as an array. With the payload first,
// the reader meets the content before it knows the frame's type.
TEST(FramesDownlink, EnvelopeFormsReadTheSame) {
  const std::string m = kNotice;
  const auto a = reliable_ok(R"({"type":"envelope","payload":{"version":10,"message":)" + m + "}}");
  const auto b = reliable_ok(R"({"payload":{"version":10,"message":)" + m + R"(},"type":"envelope"})");
  const auto c = reliable_ok(R"(["envelope",[10,)" + m + "]]");
  const auto d = reliable_ok(R"({"type":"envelope","payload":{"message":)" + m + R"(,"version":10}})");
  const auto e = reliable_ok(R"({"payload":[10,)" + m + R"(],"type":"envelope"})");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == c);
  EXPECT_TRUE(a == d);
  EXPECT_TRUE(a == e);
  // Equality only shows that the five agree; this ties them to the value that was sent.
  EXPECT_EQ(std::get<ServerNotice>(a.envelope().message).detail, "hello");
}

TEST(FramesDownlink, VersionIsKeptNotCompared) {
  // 0 and 65535 are the ends of the u16 range, and 9 and 11 lie on either side of the 10 used
  // elsewhere. Doubled braces in the format string below come out as single literal ones.
  for (std::uint16_t v : {0, 9, 11, 65535}) {
    const auto f =
        reliable_ok(fmt::format(R"({{"type":"envelope","payload":{{"version":{},"message":{}}}}})", v, kNotice));
    EXPECT_EQ(f.envelope().version, v);
  }
}

TEST(FramesDownlink, EnvelopeErrors) {
  struct Case {
    std::string envelope;
    const char* message;
  };
  // 70000 and -1 are integers outside u16 and count as invalid values, while 10.0 is refused as
  // the wrong type even though it is whole. As an array the envelope needs both elements, so [10]
  // stops at length 1.
  const std::vector<Case> cases = {
      {fmt::format(R"({{"message":{}}})", kNotice), "missing field `version`"},
      {R"({"version":10})", "missing field `message`"},
      {fmt::format(R"({{"version":70000,"message":{}}})", kNotice), "invalid value: integer `70000`, expected u16"},
      {fmt::format(R"({{"version":-1,"message":{}}})", kNotice), "invalid value: integer `-1`, expected u16"},
      {fmt::format(R"({{"version":10.0,"message":{}}})", kNotice), "invalid type: floating point `10.0`, expected u16"},
      {fmt::format(R"({{"version":10,"version":10,"message":{}}})", kNotice), "duplicate field `version`"},
      {R"([10])", "invalid length 1, expected struct ProtocolEnvelope with 2 elements"},
      {R"("x")", R"(invalid type: string "x", expected struct ProtocolEnvelope)"},
  };
  for (const auto& c : cases) {
    // Each envelope is tried after and before its tag, since both reading orders must report the
    // same cause.
    for (const bool payload_first : {false, true}) {
      const std::string text = payload_first ? R"({"payload":)" + c.envelope + R"(,"type":"envelope"})"
                                             : R"({"type":"envelope","payload":)" + c.envelope + "}";
      auto r = decode_reliable_downlink_frame(framed_payload(text));
      ASSERT_FALSE(r) << text;
      EXPECT_EQ(r.error().kind, FrameCodecErrorKind::Deserialize);
      // Only the message is searched for, because the line and column that follow it depend on
      // where the envelope sits in the text.
      EXPECT_NE(r.error().detail.find(c.message), std::string::npos) << text << "\n" << r.error().display();
    }
  }
}

TEST(FramesDownlink, FrameKindsAreNotGuessed) {
  // Tag names are case-sensitive. Column 18 is the closing quote of "Envelope", so the tag is
  // refused before the payload is read.
  auto r = decode_reliable_downlink_frame(framed_payload(R"({"type":"Envelope","payload":{}})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().display(),
      "failed to deserialize framed payload: unknown variant `Envelope`, expected `envelope` at line 1 column 18");
  auto u = decode_update_downlink_frame(framed_payload(R"(7)"));
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().display(),
            "failed to deserialize framed payload: invalid type: integer `7`, expected adjacently tagged enum "
            "UpdateDownlinkFrame at line 1 column 1");
  // The array form needs the tag and the content; with the tag alone, the error is placed at the
  // closing bracket, column 12.
  auto w = decode_reliable_downlink_frame(framed_payload(R"(["envelope"])"));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().display(),
            "failed to deserialize framed payload: invalid length 1, expected adjacently tagged enum "
            "ReliableDownlinkFrame at line 1 column 12");
}

// Every good corpus frame written with "type" first reads the same with
// "payload" first and in the array form.
TEST(FramesDownlink, CorpusFramesReadTheSameInEveryTagOrder) {
  const fs::path dir = tavu::protocol::testing::frames_corpus_dir();
  std::size_t checked = 0;
  for (const char* lane : {"reliable", "update"}) {
    for (const auto& entry : fs::directory_iterator(dir / lane)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      // The ordered variant keeps keys as written. The default json type sorts them, which would
      // put "payload" ahead of "type" in each document and make the test below skip them all.
      const auto doc = nlohmann::ordered_json::parse(text.str());
      if (!doc.is_object() || doc.begin().key() != "type") continue;
      // A braced list whose entries are all pairs starting with a string becomes an object, here
      // with the payload written first. The array form is requested by name on the next line.
      const nlohmann::ordered_json swapped = {{"payload", doc["payload"]}, {"type", doc["type"]}};
      const nlohmann::ordered_json array = nlohmann::ordered_json::array({doc["type"], doc["payload"]});
      SCOPED_TRACE(entry.path().string());
      if (std::string(lane) == "reliable") {
        const auto a = reliable_ok(text.str());
        EXPECT_TRUE(a == reliable_ok(swapped.dump()));
        EXPECT_TRUE(a == reliable_ok(array.dump()));
      } else {
        auto a = decode_update_downlink_frame(framed_payload(text.str()));
        auto b = decode_update_downlink_frame(framed_payload(swapped.dump()));
        auto c = decode_update_downlink_frame(framed_payload(array.dump()));
        // All three results are checked before any is dereferenced.
        ASSERT_TRUE(a && b && c);
        EXPECT_TRUE(*a == *b);
        EXPECT_TRUE(*a == *c);
      }
      ++checked;
    }
  }
  // Files in other forms are skipped, so this minimum keeps the test from passing with little or
  // nothing compared.
  EXPECT_GE(checked, 8U);
}

}  // namespace
