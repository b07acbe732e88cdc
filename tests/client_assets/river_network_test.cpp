/*
 * Drives a river network document through its two steps: read_river_network_file turns JSON into
 * typed values, and accept_river_network then checks the version, widths and coordinates. The
 * helper load joins both and gives one string, so a table can hold documents refused at either
 * step. The split shows in the messages: a wrong type or a missing field stops the reader, while a
 * width that becomes zero or infinite as a float is refused in the second step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "client/assets/number_text.h"
#include "client/assets/river_network.h"

namespace tavu::client_assets {
namespace {

// Reads and accepts a document: "ok" or the first error's text.
std::string load(std::string_view text) {
  auto file = read_river_network_file({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  // The reader's error is an object with display() and the acceptance error is plain text, so both
  // are brought to one string here.
  if (!file) return file.error().display();
  auto accepted = accept_river_network(*file);
  return accepted ? "ok" : accepted.error();
}

// The arguments go into the JSON as they are, so 1e39 reaches the reader as a number; a string
// value must bring its own quotes.
std::string one_line(std::string_view width, std::string_view points = "[]", std::string_view tier = "3") {
  return R"({"version":1,"polylines":[{"width_mm":)" + std::string(width) + R"(,"tier":)" + std::string(tier) +
         R"(,"points":)" + std::string(points) + "}]}";
}

TEST(RiverNetworkRead, AcceptedDocuments) {
  // A record may be an array in field order or an object with its keys in another order, and one
  // document may mix both.
  const std::string text = R"([1,[[250000,3,[{"x_mm":-34725000,"y_mm":1.5,"z_mm":258640},[1,2,3]]],
                                {"points":[],"tier":255,"width_mm":0.001}]])";
  auto file = read_river_network_file({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  ASSERT_TRUE(file.has_value()) << file.error().display();
  auto accepted = accept_river_network(*file);
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  ASSERT_EQ(accepted->size(), 2u);
  EXPECT_EQ((*accepted)[0].width_mm, 250000.0f);
  EXPECT_EQ((*accepted)[0].tier, 3);
  EXPECT_EQ((*accepted)[0].points[0], (RiverPoint{-34725000.0f, 1.5f, 258640.0f}));
  EXPECT_EQ((*accepted)[0].points[1], (RiverPoint{1, 2, 3}));
  EXPECT_EQ((*accepted)[1].tier, 255);
  EXPECT_TRUE((*accepted)[1].points.empty());
  EXPECT_EQ(load(R"({"version":1,"polylines":[]})"), "ok");
  EXPECT_EQ(load(one_line("1", R"([[1,2,3]])")), "ok");
}

TEST(RiverNetworkRead, FloatsAreNearestToTheText) {
  // 16777217 lies halfway between two floats; the text's nearest float,
  // taken once, is 16777216 (ties to even). 0.1 is the float nearest 0.1.
  EXPECT_EQ(nearest_f32("16777217"), 16777216.0f);
  EXPECT_EQ(nearest_f32("0.1"), 0.1f);
  // A text just above the halfway point between 1 and the next float: a
  // double would round it down to the halfway value and then to 1.
  EXPECT_EQ(nearest_f32("1.00000005960464477539062500000001"), 1.00000012f);
  // Text out of range is no error at this step: it becomes infinity or 0, and the acceptance step
  // has to refuse infinite values and zero widths.
  EXPECT_EQ(nearest_f32("1e39"), INFINITY);
  EXPECT_EQ(nearest_f32("-1e400"), -INFINITY);
  EXPECT_EQ(nearest_f32("1e-400"), 0.0f);
}

TEST(RiverNetworkRead, Refusals) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"version":2,"polylines":[]})", "unsupported river network version 2"},
      {one_line("0"), "river polyline 0 has invalid width_mm 0"},
      {one_line("-0.0"), "river polyline 0 has invalid width_mm -0"},
      {one_line("-5"), "river polyline 0 has invalid width_mm -5"},
      {one_line("1e39"), "river polyline 0 has invalid width_mm inf"},
      {one_line("0.5e-50"), "river polyline 0 has invalid width_mm 0"},
      {one_line("1", R"([[1,2,3],{"x_mm":0,"y_mm":0,"z_mm":1e39}])"),
       "river polyline 0 point 1 has non-finite coordinates"},
  };
  for (const auto& c : cases) EXPECT_EQ(load(c.text), c.message) << c.text;
  // Reader messages are checked for a contained part only, so the text around that part may change
  // without breaking the test.
  const struct {
    std::string text;
    const char* contains;
  } reader[] = {
      {R"({"version":-1,"polylines":[]})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":1.0,"polylines":[]})", "invalid type: floating point `1.0`, expected u32"},
      {one_line("1", "[]", "256"), "invalid value: integer `256`, expected u8"},
      {R"({"version":1,"polylines":[{"width_mm":1,"points":[]}]})", "missing field `tier`"},
      {one_line("1", "[[1,2]]"), "struct RiverPointFile with 3 elements"},
      {R"({"version":1,"polylines":[[1,2]]})", "struct RiverPolylineFile with 3 elements"},
      {R"([1])", "struct RiverNetworkFile with 2 elements"},
      {one_line("\"wide\""), "expected f32"},
      {R"({"version":1})", "missing field `polylines`"},
  };
  for (const auto& c : reader) {
    const std::string e = load(c.text);
    EXPECT_NE(e.find(c.contains), std::string::npos) << c.text << " -> " << e;
  }
}

}  // namespace
}  // namespace tavu::client_assets
