// The four prediction switches against one table of values, with the exact
// status line each reader prints.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/presentation/ownship_switches.h"

namespace tavu::presentation {
namespace {

using Values = std::map<std::string, std::string, std::less<>>;

// Holds a reference to the map, not a copy, so the map must be a named object that outlives the
// lookup.
support::EnvLookup lookup(const Values& values) {
  return [&values](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Collects the status lines of one reader.
struct Lines {
  std::vector<std::string> lines;
  // The sink points back at this object, which must stay alive and in place while a reader may
  // still print.
  StatusLineSink sink() {
    return [this](std::string_view l) { lines.emplace_back(l); };
  }
  // Folds the count into the text: no line gives an empty string, and several give a marker that
  // equals no expected line. One comparison thus also proves that exactly one line was printed.
  std::string only() const { return lines.empty() ? "" : lines.size() == 1 ? lines[0] : "(several lines)"; }
};

// Only the blend time and the subtick flag vary; the distance and attitude limits are fixed parts
// of the line.
std::string correction_line(const char* blend_ms, const char* subtick) {
  return std::string("local_correction_smoothing enabled=1 blend_ms=") + blend_ms +
         " min_distance_mm=1500 min_attitude_mdeg=1500 snap_distance_mm=50000 snap_attitude_mdeg=45000 "
         "subtick_smoothing=" +
         subtick;
}

// One value and what it does in two places: first in the switch variables, then in the value
// variables with the switches turned on.
struct Row {
  // None means the variable is not set at all, which differs from holding an empty text.
  std::optional<std::string> value;
  // Each switch variable holding the value: are the switches on?
  bool prediction;
  bool correction;
  bool free_running;
  bool local_presentation;
  // Each value variable holding the value, its switch on: the lines.
  std::string correction_value_line;
  std::string free_running_value_line;
  std::string local_presentation_value_line;
};

const std::string kPrediction = "local_prediction enabled=1 env=TAVU_LOCAL_PREDICTION";
// The number is the lead in use after the cap, not the text from the environment.
std::string lead_line(const char* ms) {
  return std::string(
             "free_running_ownship_presentation enabled=1 env=TAVU_FREE_RUNNING_OWNSHIP_PRESENTATION "
             "max_visual_prediction_lead_ms=") +
         ms;
}
std::string extrapolation_line(const char* ms) {
  return std::string("local_presentation_smoothing enabled=1 max_extrapolation_ms=") + ms;
}

// Prediction and correction are on unless told otherwise, the other two off unless told otherwise.
// The first pair ignores blanks around the value, so " 0" turns them off, but "Off" does not. The
// second pair takes "1" and "ON" as they stand, so " 1" leaves them off.
TEST(PredictionSwitches, ValuesGiveTheirSwitchesAndStatusLines) {
  // Unreadable numbers fall back to 50. The lead is cut at 1000 ms and the extrapolation at 10000
  // ms. The blend time stops at 9223372036854 ms, the most whole milliseconds that fit a signed
  // 64-bit count of nanoseconds. Subtick smoothing gets the same text but reads it as a switch,
  // hence "false" for "0".
  const Row rows[] = {
      {std::nullopt, true, true, false, false, correction_line("50", "true"), lead_line("50"),
       extrapolation_line("50")},
      {"0", false, false, false, false, correction_line("0", "false"), lead_line("0"), extrapolation_line("0")},
      {"OFF", false, false, false, false, correction_line("50", "false"), lead_line("50"), extrapolation_line("50")},
      {"Off", true, true, false, false, correction_line("50", "true"), lead_line("50"), extrapolation_line("50")},
      {" 0", false, false, false, false, correction_line("0", "false"), lead_line("0"), extrapolation_line("0")},
      {"1", true, true, true, true, correction_line("1", "true"), lead_line("1"), extrapolation_line("1")},
      {" 1", true, true, false, false, correction_line("1", "true"), lead_line("1"), extrapolation_line("1")},
      {"ON", true, true, true, true, correction_line("50", "true"), lead_line("50"), extrapolation_line("50")},
      {"+40", true, true, false, false, correction_line("40", "true"), lead_line("40"), extrapolation_line("40")},
      {"+", true, true, false, false, correction_line("50", "true"), lead_line("50"), extrapolation_line("50")},
      {"-5", true, true, false, false, correction_line("50", "true"), lead_line("50"), extrapolation_line("50")},
      {"abc", true, true, false, false, correction_line("50", "true"), lead_line("50"), extrapolation_line("50")},
      {"99999999999999999999999", true, true, false, false, correction_line("50", "true"), lead_line("50"),
       extrapolation_line("50")},
      // Longer tails and extrapolations are cut; the line shows the value in use.
      {"5000", true, true, false, false, correction_line("5000", "true"), lead_line("1000"),
       extrapolation_line("5000")},
      {"20000", true, true, false, false, correction_line("20000", "true"), lead_line("1000"),
       extrapolation_line("10000")},
      {"18446744073709551615", true, true, false, false, correction_line("9223372036854", "true"), lead_line("1000"),
       extrapolation_line("10000")},
  };
  for (const Row& row : rows) {
    const std::string label = row.value ? "'" + *row.value + "'" : "unset";
    // Stays empty for the unset row, so the readers show their defaults.
    Values switches;
    if (row.value) {
      for (const auto name : {kLocalPredictionEnv, kLocalCorrectionSmoothingEnv, kFreeRunningOwnshipEnv,
                              kLocalPresentationSmoothingEnv}) {
        switches[std::string(name)] = *row.value;
      }
    }
    const auto env = lookup(switches);
    Lines prediction, correction, free_running, local_presentation;
    // Prediction yields a plain bool; the other three yield their settings, or nothing when
    // switched off.
    EXPECT_EQ(read_local_prediction_env(env, prediction.sink()), row.prediction) << label;
    EXPECT_EQ(prediction.only(), row.prediction ? kPrediction : "") << label;
    EXPECT_EQ(read_local_correction_smoothing_env(env, correction.sink()).has_value(), row.correction) << label;
    // A switch that is off must be silent. The wording is left to the second pass, where the value
    // variables are set.
    EXPECT_EQ(correction.lines.size(), row.correction ? 1u : 0u) << label;
    EXPECT_EQ(read_free_running_ownship_env(env, free_running.sink()).has_value(), row.free_running) << label;
    EXPECT_EQ(free_running.lines.size(), row.free_running ? 1u : 0u) << label;
    EXPECT_EQ(read_local_presentation_smoothing_env(env, local_presentation.sink()).has_value(), row.local_presentation)
        << label;
    EXPECT_EQ(local_presentation.lines.size(), row.local_presentation ? 1u : 0u) << label;

    // Second pass: "1" is a value that turns on each of these three readers, so the row's value
    // now affects only the settings. Prediction has no value variable and is left out.
    Values on{{std::string(kLocalCorrectionSmoothingEnv), "1"},
              {std::string(kFreeRunningOwnshipEnv), "1"},
              {std::string(kLocalPresentationSmoothingEnv), "1"}};
    if (row.value) {
      // Four variables for three readers, since the correction reader takes both the blend time
      // and the subtick switch.
      for (const auto name : {kLocalCorrectionBlendMsEnv, kOwnshipSubtickSmoothingEnv, kFreeRunningOwnshipMaxLeadMsEnv,
                              kLocalPresentationMaxExtrapolationMsEnv}) {
        on[std::string(name)] = *row.value;
      }
    }
    const auto value_env = lookup(on);
    Lines c, f, l;
    const auto smoothing = read_local_correction_smoothing_env(value_env, c.sink());
    const auto lead = read_free_running_ownship_env(value_env, f.sink());
    const auto extrapolation = read_local_presentation_smoothing_env(value_env, l.sink());
    EXPECT_EQ(c.only(), row.correction_value_line) << label;
    EXPECT_EQ(f.only(), row.free_running_value_line) << label;
    EXPECT_EQ(l.only(), row.local_presentation_value_line) << label;
    // Fatal, because the lines below dereference all three results.
    ASSERT_TRUE(smoothing && lead && extrapolation) << label;
    EXPECT_EQ(smoothing->min_distance_mm, 1500u);
    EXPECT_EQ(smoothing->snap_distance_mm, 50000u);
    // The returned value must obey the cap too, not just the printed line: "5000" has to give at
    // most 1000 ms here.
    EXPECT_LE(*lead, std::chrono::milliseconds(1000)) << label;
    EXPECT_LE(*extrapolation, std::chrono::milliseconds(10000)) << label;
  }
}

// White space around the number, including tabs and newlines, is dropped, and a single leading
// plus is accepted.
TEST(PredictionSwitches, MillisecondValuesAreTrimmedDigits) {
  EXPECT_EQ(parse_env_millis("\t 75 \n"), 75u);
  EXPECT_EQ(parse_env_millis("+0"), 0u);
  // The largest unsigned 64-bit value is still read exactly; one more, the last entry of the list
  // below, is refused instead of wrapping to 0.
  EXPECT_EQ(parse_env_millis("18446744073709551615"), 18446744073709551615u);
  // A number must be digits to its end: a blank inside, a fraction, an exponent or a hex prefix
  // rejects the whole text, and no leading part such as the 1 of "1.5" is used.
  for (const char* bad : {"", " ", "+", "++1", "1.5", "1e3", "0x10", "1 2", "18446744073709551616"}) {
    EXPECT_EQ(parse_env_millis(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tavu::presentation
