// The gate screens: texts from release check results, the eight lines, the
// window size, and the drawn frame (goldens at preset 0, positions at preset
// 3, a failure at every call).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/bootstrap/gate_screen.h"
#include "client/ui2d/ui_scale.h"
#include "support/build_constants.h"
#include "tests/bootstrap/release_fixture.h"
#include "tests/common/png_golden.h"
#include "tests/common/software_canvas.h"
#include "tests/ui2d/box_edges.h"

namespace tavu::bootstrap::testing {
namespace {

using Result = std::expected<UpdateStatus, ReleaseMetadataError>;

// Follows a release check result through each stage of the gate screen: first to a record of
// texts, then to eight lines, then to a drawn frame. The text stages are compared whole, so a
// changed word fails. Frames are checked in two ways: a software canvas gives real pixels for
// goldens and exact positions, and a recording canvas keeps the draw calls for the layout and
// failure tests. The sample update made here feeds most of these stages.
UpdateDetails details_10_to_11() {
  return {"v0.3.2", "0.3.2", "0.3.3", release_host_prefix() + "0.3.2/Tavu-0.3.2-windows.zip", 10, 11};
}

// A failed check still knows the installed version, but the latest version, required version and
// protocol read UNKNOWN and there is no download page.
UpdateScreen failure_screen(std::string title, std::string platform, std::string detail) {
  return {"v0.3.2",           "UNKNOWN",           "UNKNOWN",
          "PROTOCOL UNKNOWN", std::move(platform), std::move(detail),
          std::nullopt,       std::move(title),    "R           RECHECK RELEASE METADATA"};
}

TEST(GateScreenBuilder, ScreensOfEveryResult) {
  // A current client has no screen to show, which is an empty optional and not an empty screen.
  EXPECT_EQ(build_update_status_lines(Result(UpdateStatusCurrent{}), std::nullopt, "0.3.2"), std::nullopt);

  // The two records order their versions differently: the details hold installed, required,
  // latest, while the screen holds installed, latest, required. Both are plain text, so a swap
  // would still compile.
  const auto required = build_update_status_lines(Result(details_10_to_11()), "https://tavu.example/get", "0.3.2");
  EXPECT_EQ(required, (UpdateScreen{"v0.3.2", "0.3.3", "0.3.2", "PROTOCOL 10 REQUIRED 11", "WINDOWS AVAILABLE",
                                    "LOGIN AND GAMEPLAY ARE LOCKED UNTIL UPDATED", "https://tavu.example/get",
                                    "UPDATE REQUIRED", "U OR ENTER  OPEN UPDATE PAGE"}));
  // An unsafe candidate gives the web site's page, never the artefact's address.
  EXPECT_EQ(
      build_update_status_lines(Result(details_10_to_11()), "https://tavu.example/?token=1", "0.3.2")->download_page,
      fmt::format("https://{}/download/", support::kWebsiteHost));

  const std::string no_installer_detail = "DOWNLOAD DISABLED UNTIL PLATFORM METADATA IS AVAILABLE";
  struct Row {
    const char* name;
    ReleaseMetadataError error;
    UpdateScreen want;
  };
  // The flag passed to validation picks the no installer screen, not the message. The last row
  // proves it: its text speaks of a missing artifact, but without the flag it gets the general
  // screen. That screen shows the error's own text, while the no installer screen replaces it with
  // a fixed sentence.
  const std::vector<Row> rows = {
      {"missing artefact", ReleaseMetadataError::validation("missing windows artifact", true),
       failure_screen("NO INSTALLER FOR THIS PLATFORM", "WINDOWS MISSING", no_installer_detail)},
      {"no supported platform",
       ReleaseMetadataError::validation("release metadata has no supported platform for linux", true),
       failure_screen("NO INSTALLER FOR THIS PLATFORM", "WINDOWS MISSING", no_installer_detail)},
      {"fetch", ReleaseMetadataError::fetch("https://x/manifest.json", "HTTP status 503"),
       failure_screen("UPDATE CHECK UNAVAILABLE", "WINDOWS UNKNOWN",
                      "release metadata fetch failed from https://x/manifest.json: HTTP status 503")},
      {"digest", ReleaseMetadataError::validation("windows artifact sha256 is invalid"),
       failure_screen("UPDATE CHECK UNAVAILABLE", "WINDOWS UNKNOWN",
                      "release metadata validation failed: windows artifact sha256 is invalid")},
      {"wording alone", ReleaseMetadataError::validation("missing  artifact type zip is not allowed"),
       failure_screen("UPDATE CHECK UNAVAILABLE", "WINDOWS UNKNOWN",
                      "release metadata validation failed: missing  artifact type zip is not allowed")},
  };
  for (const auto& row : rows) {
    // The candidate never reaches a failure screen.
    EXPECT_EQ(build_update_status_lines(Result(std::unexpected(row.error)), "https://tavu.example/get", "0.3.2"),
              row.want)
        << row.name;
  }
}

TEST(GateScreenLines, BothVariants) {
  EXPECT_EQ(gate_screen_lines(GateServerUnavailable{"client bootstrap fetch failed from x: y"}),
            (std::array<std::string, 8>{"TAVU", "SERVER UNAVAILABLE", "MAP SPAWN GAMEPLAY LOCKED",
                                        "R           RETRY BOOTSTRAP", "ESC         QUIT", "SERVER MAY BE OFFLINE",
                                        "OR IN MAINTENANCE", "client bootstrap fetch failed from x: y"}));
  const auto screen = *build_update_status_lines(Result(details_10_to_11()), std::nullopt, "0.3.2");
  // Some lines join several fields: installed v0.3.2 and the protocol text become "INSTALLED
  // v0.3.2  PROTOCOL 10 REQUIRED 11".
  EXPECT_EQ(gate_screen_lines(gate_update_of(screen)),
            (std::array<std::string, 8>{"TAVU", "UPDATE REQUIRED", "INSTALLED v0.3.2  PROTOCOL 10 REQUIRED 11",
                                        "LATEST 0.3.3  REQUIRED 0.3.2", "PLATFORM WINDOWS AVAILABLE",
                                        "U OR ENTER  OPEN UPDATE PAGE", "ESC         QUIT",
                                        "LOGIN AND GAMEPLAY ARE LOCKED UNTIL UPDATED"}));
  EXPECT_EQ(draw_gate_screen(gate_update_of(screen)), gate_screen_lines(gate_update_of(screen)));
}

TEST(GateScreenWindow, SizeTable) {
  // The window is the largest 4:3 size that fits the desktop, up to 1280x960, which is also used
  // when the desktop size is unknown. Height limits 1366x768 to 768 * 4 / 3 = 1024 wide, and width
  // limits 1000x1000 to 750 high. Fractions are dropped: 721 * 4 / 3 is 961.33, giving 961.
  const std::vector<std::pair<std::optional<GateWindowSize>, GateWindowSize>> rows = {
      {GateWindowSize{1920, 1080}, {1280, 960}},
      {GateWindowSize{1366, 768}, {1024, 768}},
      {std::nullopt, {1280, 960}},
      {GateWindowSize{800, 600}, {800, 600}},
      {GateWindowSize{1000, 1000}, {1000, 750}},
      {GateWindowSize{1280, 721}, {961, 721}},
  };
  for (const auto& [desktop, want] : rows) EXPECT_EQ(gate_window_size(desktop), want);
}

// The canvas goes back through target, so the caller can still read single pixels after the call;
// each call replaces the previous canvas.
testing_golden::Picture draw_at_preset(const GateScreen& screen, std::uint8_t preset,
                                       std::unique_ptr<testing_canvas::SoftwareCanvas>& target) {
  target = testing_canvas::canvas_at_ui_scale(preset);
  // Set after the canvas is made and just before the draw, so that a larger frame has to get its
  // scale from the preset argument.
  ui2d::set_ui_scale(0);
  const auto drawn = draw_gate_frame(target->canvas(), screen, preset);
  // The streamed error() is evaluated only when the check fails, so it is not called on a
  // successful result.
  EXPECT_TRUE(drawn) << drawn.error();
  return {static_cast<std::uint32_t>(target->width()), static_cast<std::uint32_t>(target->height()), target->pixels()};
}

TEST(GateScreenFrame, GoldensAtPresetZero) {
  std::unique_ptr<testing_canvas::SoftwareCanvas> target;
  const GateScreen server = GateServerUnavailable{
      "client bootstrap fetch failed from https://tavu.example/api/client-bootstrap.json: could not connect to "
      "tavu.example:443"};
  testing_golden::expect_matches_golden("gate/server_unavailable_640x480.png", draw_at_preset(server, 0, target));
  const auto update = *build_update_status_lines(Result(details_10_to_11()), std::nullopt, "0.3.2");
  testing_golden::expect_matches_golden("gate/update_required_640x480.png",
                                        draw_at_preset(gate_update_of(update), 0, target));
}

TEST(GateScreenFrame, PanelAndFirstLineAtPresetThree) {
  std::unique_ptr<testing_canvas::SoftwareCanvas> target;
  draw_at_preset(GateServerUnavailable{"x"}, 3, target);
  const auto argb = [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Packs an opaque pixel with alpha in the top byte: the border 42, 57, 66 becomes 0xff2a3942.
    return 0xff000000u | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
  };
  const std::uint32_t background = argb(8, 12, 18);
  const std::uint32_t border = argb(42, 57, 66);
  const std::uint32_t title = argb(111, 195, 223);
  const std::uint32_t heading = argb(216, 166, 87);
  // Panel 30,144 1860x1152: its outline on both corners, background outside.
  EXPECT_EQ(target->at(30, 144), border);
  // The panel's last pixel is at start plus size minus one, x 1889 and y 1295. Column 1890 below
  // is therefore the first one outside.
  EXPECT_EQ(target->at(30 + 1859, 144 + 1151), border);
  EXPECT_EQ(target->at(29, 144), background);
  EXPECT_EQ(target->at(30 + 1860, 600), background);
  // The fill colour is sampled from inside the panel and only has to differ from background and
  // border; the text checks below use it as their reference.
  const std::uint32_t fill = target->at(40, 150);
  EXPECT_NE(fill, background);
  EXPECT_NE(fill, border);
  // Line 0 at (66, 198), scale 12: the T's bar starts there; line 1 at y 330, scale 6.
  EXPECT_EQ(target->at(66, 198), title);
  // Fill directly to the left and directly above fixes the corner of the T to the pixel, so a
  // shift by one in either direction fails.
  EXPECT_EQ(target->at(65, 198), fill);
  EXPECT_EQ(target->at(66, 197), fill);
  EXPECT_EQ(target->at(66 + 6, 330), heading);  // the S begins one cell in
  EXPECT_EQ(target->at(66, 330), fill);
  EXPECT_EQ(target->at(66 + 6, 329), fill);
}

TEST(GateScreenFrame, NoPanelEdgeRunsThroughTextAtAnyTarget) {
  const GateScreen screens[] = {
      GateServerUnavailable{"client bootstrap fetch failed from https://tavu.example/api/client-bootstrap.json: "
                            "could not connect (timeout, 10 s)."},
      gate_update_of(*build_update_status_lines(Result(details_10_to_11()), std::nullopt, "0.3.2"))};
  // Indexed by preset, with the height taken as three quarters of the width. A further preset
  // needs an entry here as well as a higher loop bound.
  constexpr int kWidths[] = {640, 1024, 1280, 1920};
  for (std::uint8_t preset = 0; preset < 4; ++preset) {
    for (const GateScreen& screen : screens) {
      ui2d::RecordingCanvas canvas;
      ASSERT_TRUE(draw_gate_frame(canvas, screen, preset));
      const auto hits = ui2d::testing::edges_through_text(canvas, kWidths[preset], kWidths[preset] * 3 / 4);
      // int{preset} makes the number print as digits; a std::uint8_t would be streamed as a
      // character.
      EXPECT_TRUE(hits.empty()) << "preset " << int{preset} << ui2d::testing::describe(hits);
    }
  }
}

TEST(GateScreenFrame, AFailureAtAnyCallEndsTheFrameWithItsText) {
  const GateScreen screen =
      gate_update_of(*build_update_status_lines(Result(details_10_to_11()), std::nullopt, "0.3.2"));
  // A complete run first counts the calls. The loop relies on the same screen and preset giving
  // the same sequence each time, so that every index below the count is reached.
  ui2d::RecordingCanvas whole;
  ASSERT_TRUE(draw_gate_frame(whole, screen, 0));
  const std::size_t calls = whole.call_count();
  // Guards against a loop that runs few or no times and so passes without testing much.
  ASSERT_GT(calls, 8u);
  for (std::size_t i = 0; i < calls; ++i) {
    ui2d::RecordingCanvas canvas;
    // The index is part of the text, so the returned error must come from this very call and be
    // passed on unchanged.
    canvas.fail_at(i, fmt::format("renderer lost at {}", i));
    const auto drawn = draw_gate_frame(canvas, screen, 0);
    ASSERT_FALSE(drawn) << i;
    EXPECT_EQ(drawn.error(), fmt::format("renderer lost at {}", i));
    EXPECT_EQ(canvas.call_count(), i + 1) << "nothing is drawn after the failing call";
  }
}

}  // namespace
}  // namespace tavu::bootstrap::testing
