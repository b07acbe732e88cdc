// The frame layout's length checks and the lane record that opens each
// downlink stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/protocol/frame_codec.h"
#include "client/protocol/frame_limits.h"

namespace {

using namespace tavu::protocol;

// A failed framing is reported with a non-fatal check and an empty frame is returned, so the
// calling test goes on to its own checks instead of dereferencing an empty result.
FrameBytes frame_of(const std::string& payload) {
  auto f = frame_from_payload(payload);
  EXPECT_TRUE(f.has_value());
  return f ? *f : FrameBytes{};
}

TEST(FramesCodec, ShortAndMismatchedFramesGiveTheLengthError) {
  struct Case {
    FrameBytes bytes;
    const char* text;
  };
  // The first two inputs are shorter than the four-byte header, so the expected count is the
  // header's own size. From the third on the header is readable and the counts cover only what
  // follows it: 10 declared with 8 present, then 10 declared with 12 present, since surplus bytes
  // are an error just as missing ones are. The last declares the largest u32; adding the four
  // header bytes to it in 32 bits would wrap to 3, so this row also guards the comparison against
  // overflow.
  const std::vector<Case> cases = {
      {{}, "frame payload expected 4 bytes but only 0 were provided"},
      {{0, 0, 0}, "frame payload expected 4 bytes but only 3 were provided"},
      {{0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8}, "frame payload expected 10 bytes but only 8 were provided"},
      {{0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       "frame payload expected 10 bytes but only 12 were provided"},
      {{0xFF, 0xFF, 0xFF, 0xFF, '{', '}'}, "frame payload expected 4294967295 bytes but only 2 were provided"},
  };
  for (const auto& c : cases) {
    auto r = decode_server_lane_bootstrap_frame(c.bytes);
    // The result must be known to hold an error before error() is read, so this check is fatal.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, FrameCodecErrorKind::LengthMismatch);
    EXPECT_EQ(r.error().display(), c.text);
  }
}

TEST(FramesCodec, HeaderIsBigEndian) {
  const std::vector<std::uint8_t> header{0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(frame_header_length(std::span<const std::uint8_t, 4>(header.data(), 4)), 0x01020304U);
  // 300 is 1 * 256 + 44, so the header bytes are 0, 0, 1, 0x2C. A length above 255 is needed here,
  // because a smaller one would fill only the last byte and say less about the order.
  auto f = frame_of(std::string(300, ' '));
  EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 4), (std::vector<std::uint8_t>{0, 0, 1, 0x2C}));
}

TEST(FramesCodec, ErrorTextsOfEveryKind) {
  // The two calls sit on either side of the limit: 4294967295 is the last length a u32 header can
  // carry, and one more is refused instead of being cut down to 0.
  EXPECT_EQ(checked_payload_length(4294967295ULL).value(), 4294967295U);
  auto big = checked_payload_length(4294967296ULL);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().display(), "frame payload length 4294967296 does not fit into u32");
  EXPECT_EQ(FrameCodecError::serialize("x").display(), "failed to serialize framed payload: x");
  // Formatting the error through fmt has to give the same wording as display().
  EXPECT_EQ(fmt::format("{}", FrameCodecError::length_mismatch(1, 2)),
            "frame payload expected 1 bytes but only 2 were provided");
}

TEST(FramesCodec, LaneRecordsDecode) {
  struct Case {
    const char* payload;
    DownlinkLane lane;
  };
  // Besides the plain object, the reader takes unknown fields and skips them with their nested
  // values, takes the record as an array with the lane in first place, takes the variant as a
  // one-key object holding null, and allows whitespace on both sides of the document.
  const std::vector<Case> cases = {
      {R"({"lane":"update_downlink"})", DownlinkLane::UpdateDownlink},
      {R"({"lane":"reliable_downlink"})", DownlinkLane::ReliableDownlink},
      {R"({"lane":"update_downlink","spare":[1,2]})", DownlinkLane::UpdateDownlink},
      {R"({"lane":"update_downlink","extra":{"a":[1,2,{"b":null}]}})", DownlinkLane::UpdateDownlink},
      {R"(["reliable_downlink"])", DownlinkLane::ReliableDownlink},
      {R"({"lane":{"update_downlink":null}})", DownlinkLane::UpdateDownlink},
      {" \t\r\n{\"lane\":\"reliable_downlink\"} \t\r\n", DownlinkLane::ReliableDownlink},
  };
  for (const auto& c : cases) {
    auto r = decode_server_lane_bootstrap_frame(frame_of(c.payload));
    // The streamed text is evaluated only when the check fails, so error() is not touched on a
    // result that holds a lane.
    ASSERT_TRUE(r.has_value()) << c.payload << ": " << r.error().display();
    EXPECT_EQ(*r, c.lane) << c.payload;
  }
}

TEST(FramesCodec, BadLaneRecordsGiveTheReadersText) {
  struct Case {
    std::string payload;
    const char* text;
  };
  // Columns count the characters consumed when the reader gives up. In the duplicate-field row the
  // first pair ends at column 27, the comma is 28 and the second "lane" key closes at 34, so the
  // repeat is refused before its value is read. The trailing x is column 27, right after a
  // 26-character object.
  const std::vector<Case> cases = {
      {"", "failed to deserialize framed payload: EOF while parsing a value at line 1 column 0"},
      {"{}", "failed to deserialize framed payload: missing field `lane` at line 1 column 2"},
      {R"({"lane":"reliable_downlink","lane":"update_downlink"})",
       "failed to deserialize framed payload: duplicate field `lane` at line 1 column 34"},
      {R"({"lane":"Reliable_downlink"})",
       "failed to deserialize framed payload: unknown variant `Reliable_downlink`, expected `reliable_downlink` or "
       "`update_downlink` at line 1 column 27"},
      {R"({"lane":"update_downlink"}x)",
       "failed to deserialize framed payload: trailing characters at line 1 column 27"},
      {"[]",
       "failed to deserialize framed payload: invalid length 0, expected struct ServerLaneBootstrap with 1 element "
       "at line 1 column 2"},
      {"7",
       "failed to deserialize framed payload: invalid type: integer `7`, expected struct ServerLaneBootstrap at "
       "line 1 column 1"},
      // A reliable frame's JSON on the lane stream is not guessed at.
      {R"({"type":"envelope","payload":{"version":10,"message":{}}})",
       "failed to deserialize framed payload: missing field `lane` at line 1 column 57"},
  };
  for (const auto& c : cases) {
    auto r = decode_server_lane_bootstrap_frame(frame_of(c.payload));
    ASSERT_FALSE(r.has_value()) << c.payload;
    // frame_of writes a header that matches the payload, so the length check passes and the
    // failure has to come from the JSON reader.
    EXPECT_EQ(r.error().kind, FrameCodecErrorKind::Deserialize);
    EXPECT_EQ(r.error().display(), c.text) << c.payload;
  }
}

TEST(FramesCodec, EmptyPayloadFailsAsEndOfInput) {
  // A zero length with nothing after it is a consistent frame, so it gets past the length check
  // and fails only when the reader looks for a value.
  auto r = decode_server_lane_bootstrap_frame(FrameBytes{0, 0, 0, 0});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().display().find("EOF while parsing a value"), std::string::npos);
}

TEST(FramesCodec, LimitsLeaveRoomForEveryLaneRecordAndEncodedFrame) {
  // These limits are checked at compile time, so changing one stops the build of this test and
  // does not wait for a run.
  static_assert(kMaxLaneBootstrapPayloadBytes == 1024);
  static_assert(kMaxReliablePayloadBytes == 1024 * 1024);
  static_assert(kMaxUpdatePayloadBytes == 32 * 1024 * 1024);
  static_assert(downlink_payload_limit(DownlinkLane::ReliableDownlink) == kMaxReliablePayloadBytes);
  static_assert(downlink_payload_limit(DownlinkLane::UpdateDownlink) == kMaxUpdatePayloadBytes);
  auto lane = encode_client_lane_bootstrap_frame(UplinkLane::ReliableUplink);
  ASSERT_TRUE(lane);
  // size() counts the header as well as the payload, which makes this slightly stricter than
  // comparing the payload alone.
  EXPECT_LT(lane->size(), kMaxLaneBootstrapPayloadBytes);
}

}  // namespace
