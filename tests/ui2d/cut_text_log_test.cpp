// Lines shown cut to their width: the whole text goes out once, as an event
// line on standard error and to an attached log, however many frames show it.
#include "client/ui2d/cut_text_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ui2d/bitmap_font.h"

namespace tavu::ui2d {
namespace {

TEST(CutTextLog, EachTextOnceThenOneLineWhenMemoryIsFull) {
  CutTextReports reports(2);
  EXPECT_EQ(reports.note("REJECTED: BOMBS LOADOUT FULL", 18),
            "text_cut shown_characters=18 text=REJECTED: BOMBS LOADOUT FULL");
  EXPECT_EQ(reports.note("REJECTED: BOMBS LOADOUT FULL", 12), std::nullopt);
  // Outside text cannot start a line of its own.
  EXPECT_EQ(reports.note("two\nlines", 3), "text_cut shown_characters=3 text=two\\nlines");
  EXPECT_EQ(reports.note("third", 1), "text_cut_reports_stopped limit=2");
  EXPECT_EQ(reports.note("fourth", 1), std::nullopt);
  EXPECT_EQ(reports.note("two\nlines", 3), std::nullopt);
}

TEST(CutTextLog, ShownLinesReportTheirCutOnceAndMeasuringNever) {
  std::vector<std::string> logged;
  const CutTextLogAttachment attached([&](std::string_view line) { logged.emplace_back(line); });
  const std::string detail = "Download the new version from https://tavu.example/download?from=cut-text-test";
  ::testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(fit_uppercase_text(detail, 119, 1), "DOWNLOAD THE NEW VER");
    EXPECT_EQ(fit_uppercase_text("fits whole", 200, 1), "FITS WHOLE");
  }
  EXPECT_EQ(uppercase_prefix_within("measured only, cut-text-test", 29, 1), "MEASU");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "text_cut shown_characters=20 text=" + detail;
  EXPECT_EQ(err, line + "\n");
  EXPECT_EQ(logged, std::vector<std::string>{line});
}

}  // namespace
}  // namespace tavu::ui2d
