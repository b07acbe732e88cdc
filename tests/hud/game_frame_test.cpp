// The frame composer: which elements a frame holds under which
// conditions, the small texts and boxes it draws itself, failures at any
// call, the report's durations, outside texts, and the goldens.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "client/hud/game_frame.h"
#include "client/hud/flight_hud.h"
#include "client/hud/game_menu_dialogs.h"
#include "client/hud/map_overlays.h"
#include "client/hud/message_feed.h"
#include "client/hud/ready_room.h"
#include "client/hud/session_roster.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"
#include "tests/common/png_golden.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"
#include "tests/hud/frame_fixture.h"
#include "tests/hud/frame_scenes.h"
#include "tests/hud/hostile_texts.h"
#include "tests/ui2d/box_edges.h"
#include "tests/ui2d/canvas_search.h"
#include "tests/common/first_screen.h"

namespace tavu::hud {
namespace {

using testing_screen::screen;

using ui2d::CanvasCallKind;
using ui2d::RecordingCanvas;
namespace palette = ui2d::palette;

// Points are compared by number only, so two calls that differ just in where their points lie
// count as the same.
bool same_call(const ui2d::CanvasCall& a, const ui2d::CanvasCall& b) {
  return a.kind == b.kind && a.color == b.color && SDL_RectEquals(&a.rect, &b.rect) &&
         a.points.size() == b.points.size();
}

// True when the calls of `part`, drawn alone, appear in order and unbroken
// in the frame.
bool contains(const RecordingCanvas& frame, const RecordingCanvas& part) {
  const auto& f = frame.calls();
  const auto& p = part.calls();
  // An element that draws nothing counts as present. A caller that expects an absence needs a part
  // with at least one call.
  if (p.empty()) return true;
  // The sum on the left keeps the unsigned arithmetic from wrapping when the part is longer than
  // the frame; the loop then does not run at all.
  for (std::size_t i = 0; i + p.size() <= f.size(); ++i) {
    std::size_t k = 0;
    while (k < p.size() && same_call(f[i + k], p[k])) ++k;
    if (k == p.size()) return true;
  }
  return false;
}

// Looks for an exact rectangle and colour anywhere in the frame, so it tells that a box was drawn
// but not when, nor whether something covers it.
bool has_fill(const RecordingCanvas& frame, SDL_Rect rect, ui2d::CanvasColor colour) {
  for (const auto& c : frame.calls()) {
    if (c.kind == CanvasCallKind::FillRect && c.color == colour && SDL_RectEquals(&c.rect, &rect)) return true;
  }
  return false;
}

// Draws nothing and keeps only the options and rectangle of the latest call, along with a count.
// The 7 it returns is a marker that ReportDurations looks for in the report.
struct Recorder final : View3dRenderer {
  std::expected<ViewRenderStats, std::string> render_3d_view_frame(ui2d::Canvas2D&, const state::ClientState&,
                                                                   const SDL_Rect& r, ui2d::Screen,
                                                                   const View3dOptions& o,
                                                                   const FrameViewState&) override {
    options = o;
    rect = r;
    ++calls;
    return ViewRenderStats{7};
  }
  View3dOptions options;
  SDL_Rect rect{};
  int calls = 0;
};

// Shared ground of the frame tests: a busy session in flight, controls, seams that record instead
// of drawing, and a fake clock. Tests change state_ and controls_ directly, often after inputs()
// has been called, and expect the frame to show it, so the inputs refer to these members and must
// not outlive a SetUp.
class GameFrame : public ::testing::Test {
 protected:
  // Table tests also call this by hand before each row, so whatever a row may change in the state,
  // the controls or the view seam has to be put back here. It leaves env_ and the fake time alone.
  void SetUp() override {
    view_.calls = 0;
    help_calls.clear();
    controls_ = input::FlightControlState{};
    // A new object, not a refill: references into the former state, such as one to the own
    // aircraft, dangle after this line.
    state_ = std::make_unique<state::ClientState>(state::testing::make_state());
    scenes::fill_busy_session(*state_, false);
    controls_.view_banner_hidden = false;
    seams_.view3d = &view_;
    // The returned function shares its time point with clock_, so time keeps moving forward across
    // repeated SetUp calls and copies of the seam.
    seams_.clock = clock_.clock();
    // Looks the name up at call time, which lets a test set a variable between two frames.
    seams_.env = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env_->values.find(name);
      if (it == env_->values.end()) return std::nullopt;
      return it->second;
    };
    // Stands in for the key legend: each call leaves one "title|controller|footer" line and
    // reports success without touching the canvas.
    seams_.replay_overlay = [this](ui2d::Canvas2D&, ui2d::Screen, std::string_view title,
                                   std::span<const ui2d::HelpSection>, bool controller,
                                   std::string_view footer) -> ui2d::DrawResult {
      help_calls.push_back(fmt::format("{}|{}|{}", title, controller, footer));
      return {};
    };
  }
  // Releases through recording_, the canvas on which ReportDurations draws its open map with
  // cache_.
  void TearDown() override { reset_cached_textures(cache_, recording_); }
  GameFrameInputs inputs(ui2d::Screen layout = {}) {
    GameFrameInputs in{*state_, controls_};
    in.screen = layout;
    in.assets_flag = true;
    in.content_label = "builtin-0.3";
    in.world = &world_;
    in.map_zoom = 2;
    in.view.camera_family = 0;
    // Together with camera family 2 this direction means not looking aside: the table below
    // expects no strip with 6 and a strip with 3.
    in.view.look_direction = 6;
    return in;
  }
  // A frame of the inputs at a screen layout.
  RecordingCanvas frame(GameFrameInputs in, ui2d::Screen layout) {
    // The layout given here wins over the one already in the inputs. Canvas and cache are new for
    // each call, so no raster from an earlier frame can shorten the recorded calls.
    in.screen = layout;
    RecordingCanvas canvas;
    MapRasterCache cache;
    auto report = draw_game_frame(canvas, cache, in, seams_);
    // EXPECT and not ASSERT, since a fatal assertion cannot return from a function that yields a
    // value. The error is read only when there is one.
    EXPECT_TRUE(report) << (report ? "" : report.error());
    // The cache is local, so its textures are given back while their canvas still exists.
    reset_cached_textures(cache, canvas);
    return canvas;
  }

  std::shared_ptr<state::testing::TestEnv> env_ = std::make_shared<state::testing::TestEnv>();
  std::unique_ptr<state::ClientState> state_;
  input::FlightControlState controls_;
  assets::CanonicalWorld world_ = scenes::scene_world();
  Recorder view_;
  testing::FakeClock clock_;
  GameFrameSeams seams_;
  MapRasterCache cache_;
  RecordingCanvas recording_;
  std::vector<std::string> help_calls;
};

const ui2d::CanvasColor kStripColour{13, 20, 24, 209};
const ui2d::CanvasColor kPromptCore{255, 184, 72, 216};

// All false by default, so a table row may leave off its tail: {false, true, true} means prompt
// and feed and nothing else. The order of the members is the order of the values in the rows.
struct Seen {
  bool strip = false, prompt = false, feed = false, ready_room = false, deploy = false, roster = false, menu = false;
  bool operator==(const Seen&) const = default;
};

// Draws one frame per row, then draws each larger element alone from the same state and searches
// the frame for that run of calls. Strip and prompt are recognised by their fills.
TEST_F(GameFrame, ConditionTable) {
  RecordingCanvas feed_alone, roster_alone, menu_alone, room_alone, deploy_alone;
  struct Case {
    const char* what;
    // Runs after SetUp and inputs(), so it may change the inputs it is handed as well as the
    // fixture's state and controls.
    std::function<void(GameFrameInputs&)> setup;
    Seen seen;
  };
  const Case cases[] = {
      {"flying", [](GameFrameInputs&) {}, {true, true, true, false, false, false, false}},
      {"map open", [](GameFrameInputs& in) { in.map_open = true; }, {false, false, true, false, false, false, false}},
      {"hud hidden", [&](GameFrameInputs&) { controls_.view_banner_hidden = true; }, {false, true, true}},
      {"help", [&](GameFrameInputs&) { controls_.help_open = true; }, {false, true, false}},
      {"leaderboard",
       [&](GameFrameInputs&) { controls_.leaderboard_open = true; },
       {false, true, false, false, false, true, false}},
      {"menu",
       [&](GameFrameInputs&) { controls_.game_menu.state = input::menu_state::Main; },
       {false, true, false, false, false, false, true}},
      {"pov, no look", [](GameFrameInputs& in) { in.view.camera_family = 2; }, {false, true, true}},
      {"pov, looking",
       [](GameFrameInputs& in) {
         // Look direction 3 in place of the default 6 is the sole difference from the row before,
         // and it brings the strip back.
         in.view.camera_family = 2;
         in.view.look_direction = 3;
       },
       {true, true, true}},
      {"pov without the assets flag",
       [](GameFrameInputs& in) {
         in.view.camera_family = 2;
         in.assets_flag = false;
       },
       {true, true, true}},
      {"feed hidden", [&](GameFrameInputs&) { state_->feed.hidden = true; }, {true, true, false}},
      {"feed hidden, chat open",
       [&](GameFrameInputs&) {
         // An open chat line shows the feed even though it is hidden.
         state_->feed.hidden = true;
         controls_.chat_entry = input::ChatEntry{"hi", 2};
       },
       {true, true, true}},
      {"ready room over the map",
       [&](GameFrameInputs& in) {
         // Fills the state again without the own aircraft, which is why the rows with a ready room
         // expect no ignition prompt.
         scenes::fill_busy_session(*state_, true);
         in.map_open = true;
       },
       {false, false, true, true, true, false, false}},
      {"ready room over the view",
       [&](GameFrameInputs&) { scenes::fill_busy_session(*state_, true); },
       {true, false, true, true, true, false, false}},
  };
  for (const Case& c : cases) {
    // Undoes the previous row. The inputs come next, as they refer to the state made here.
    SetUp();
    GameFrameInputs in = inputs(screen);
    c.setup(in);
    const RecordingCanvas f = frame(in, screen);
    // The parts are drawn from the state the frame has just used; changing anything between the
    // two would make the search miss.
    RecordingCanvas feed, roster, menu, room, deploy;
    ASSERT_TRUE(draw_message_feed(feed, screen, *state_, controls_));
    ASSERT_TRUE(draw_session_roster(roster, screen, state_->session));
    ASSERT_TRUE(draw_game_menu_dialog(menu, screen, game_menu_view(controls_.game_menu, in.now)));
    ASSERT_TRUE(draw_ready_room_panel(room, screen, *state_));
    ASSERT_TRUE(draw_deploy_bar(deploy, screen, *state_, in.map_zoom));
    Seen seen;
    // The strip ends where the HUD column starts: 640 - 124 = 516 pixels wide and 16 high.
    seen.strip = has_fill(f, {0, 0, 640 - 124, 16}, kStripColour);
    // Colour alone identifies the prompt, so this holds for each prompt text and position.
    for (const auto& call : f.calls())
      seen.prompt |= call.kind == CanvasCallKind::FillRect && call.color == kPromptCore;
    seen.feed = contains(f, feed);
    seen.ready_room = contains(f, room);
    seen.deploy = contains(f, deploy);
    seen.roster = contains(f, roster);
    // With the menu closed the dialog may record no calls, and contains() would call that present;
    // the size test turns it into absent.
    seen.menu = menu.calls().size() > 0 && contains(f, menu);
    EXPECT_EQ(seen.strip, c.seen.strip) << c.what;
    EXPECT_EQ(seen.prompt, c.seen.prompt) << c.what;
    EXPECT_EQ(seen.feed, c.seen.feed) << c.what;
    EXPECT_EQ(seen.ready_room, c.seen.ready_room) << c.what;
    EXPECT_EQ(seen.deploy, c.seen.deploy) << c.what;
    EXPECT_EQ(seen.roster, c.seen.roster) << c.what;
    EXPECT_EQ(seen.menu, c.seen.menu) << c.what;
    // An open map takes the place of the 3D view; otherwise the view is drawn exactly once. The
    // count starts at 0 because SetUp clears it.
    EXPECT_EQ(view_.calls, in.map_open ? 0 : 1) << c.what;
  }
}

// Every element that frames or underlines text, at every target: no edge
// crosses a glyph row or column, whatever the values and names.
TEST_F(GameFrame, NoBoxEdgeRunsThroughText) {
  // Declared outside the rows because the inputs hold only a pointer to it.
  const ReplayStatusView replay = scenes::scene_replay_status();
  // The map's own marks are not text boxes: the ready room is looked at over the view.
  const auto ready_room = [&](GameFrameInputs& in, const char* side) {
    // The names below must be set after this call, which writes all sides and fields anew.
    scenes::fill_busy_session(*state_, true);
    state_->session.members["p1"].side_id = side;
    // Glyphs that reach the cell's lowest rows, and a name longer than the box.
    state_->session.world.sides[0].display_name = "St. Crispin, 1st (Wing)";
    state_->session.world.sides[1].display_name = "Slate, Grp.";
    // Field 0 is "f-north", both the default spawn field and the one p1 has selected.
    state_->session.world.fields[0].display_name = "Chailly en Brie, North (Old)";
    in.notice = "select field f-north";
  };
  struct Case {
    const char* what;
    std::function<void(GameFrameInputs&)> setup;
  };
  const Case cases[] = {
      {"ready room, first side own", [&](GameFrameInputs& in) { ready_room(in, "side_a"); }},
      {"ready room, second side own", [&](GameFrameInputs& in) { ready_room(in, "side_b"); }},
      {"flying, climbing through 10 m",
       [&](GameFrameInputs& in) {
         // Looked up inside the setup, since each SetUp makes a new state and would leave an
         // earlier reference dangling.
         auto& own = state_->fleet.aircraft.find(std::string("own"))->second;
         // Reads as two digits of metres, with a climb of 3 m/s, so the row of readouts is wider
         // than on the ground.
         own.height_above_ground_mm = 10'400;
         own.linear_velocity = {30'000, 0, 3'000};
         in.notice = "autopilot level";
         in.replay = &replay;
         in.perf_overlay = "frame 16.7 ms";
         controls_.debug_damage_enabled = true;
       }},
      {"flying fast and high",
       [&](GameFrameInputs&) {
         auto& own = state_->fleet.aircraft.find(std::string("own"))->second;
         // Above 1'000'000 the height changes to its kilometre form, with a decimal point that
         // reaches other glyph pixels.
         own.height_above_ground_mm = 1'250'000;
         own.linear_velocity = {150'000, 0, -12'000};
         // The order is pitch, roll, yaw. A roll of -120'000 prints as four characters, one more
         // than the usual sign and two digits.
         own.attitude = {-45'000, -120'000, 0};
       }},
      {"leaderboard", [&](GameFrameInputs&) { controls_.leaderboard_open = true; }},
      // The map's legend box; the map's own marks are left out, they are not text.
      {"map in flight, legend",
       [&](GameFrameInputs& in) {
         in.map_open = true;
         // Fields, trails and other aircraft go, since their marks would count as edges; "own"
         // stays, so the map is still seen in flight.
         state_->session.world.fields.clear();
         std::erase_if(state_->fleet.aircraft, [](const auto& a) { return a.first != "own"; });
         state_->fleet.aircraft_trails.clear();
       }},
  };
  for (std::uint8_t preset = 0; preset < 4; ++preset) {
    for (const Case& c : cases) {
      SetUp();
      const ui2d::Screen screen(preset);
      GameFrameInputs in = inputs(screen);
      c.setup(in);
      // Checked over the whole target, so a box edge of one element through the text of another is
      // found too.
      const auto hits = ui2d::testing::edges_through_text(frame(in, screen), screen.width(), screen.height());
      EXPECT_TRUE(hits.empty()) << c.what << " at preset " << int{preset} << ui2d::testing::describe(hits);
    }
    // The menu's dialogs, each kind.
    for (const std::uint8_t state : {1, 2, 3, 4, 7, 8}) {
      input::GameMenuState menu;
      menu.state = state;
      // A zero time and a fixed two-digit count of seconds keep the dialog independent of the real
      // clock.
      MenuView view = game_menu_view(menu, std::chrono::steady_clock::time_point{});
      view.seconds = 12;
      RecordingCanvas dialog;
      // Drawn on an empty canvas, so these hits can come only from the dialog itself.
      ASSERT_TRUE(draw_game_menu_dialog(dialog, screen, view));
      const auto hits = ui2d::testing::edges_through_text(dialog, screen.width(), screen.height());
      EXPECT_TRUE(hits.empty()) << "menu state " << int{state} << " at preset " << int{preset}
                                << ui2d::testing::describe(hits);
    }
  }
}

// Two frames without a SetUp between them, so the recorder gathers one line from each. A replay
// changes the title, the controller flag and the footer.
TEST_F(GameFrame, HelpOverlayChoice) {
  controls_.help_open = true;
  frame(inputs(screen), screen);
  const ReplayStatusView replay = scenes::scene_replay_status();
  GameFrameInputs in = inputs(screen);
  in.replay = &replay;
  frame(in, screen);
  // Stops the test before the indexing below if a call is missing or doubled.
  ASSERT_EQ(help_calls.size(), 2u);
  EXPECT_EQ(help_calls[0], "CONTROLS|true|H CLOSE   ESC BACK");
  EXPECT_EQ(help_calls[1], "REPLAY CONTROLS|false|H CLOSE   ESC QUIT");
}

TEST_F(GameFrame, NameplatesAndOptions) {
  struct Case {
    bool toggle;
    std::optional<std::string> value;
    bool on;
  };
  // A toggle that is off wins over each value tried. With it on, spaces around the value are
  // dropped and the spelling counts: " off ", "NO" and "0" switch off, while "Off" and an invalid
  // byte leave the plates on.
  const Case cases[] = {
      {true, std::nullopt, true}, {true, " off ", false},       {true, "NO", false},
      {true, "0", false},         {true, "Off", true},          {true, "yes", true},
      {true, "\xFF", true},       {false, std::nullopt, false}, {false, "on", false},
  };
  for (const Case& c : cases) {
    // Answers each name with the row's value, so this part checks how a value is read and not
    // which variable is asked for.
    const support::EnvLookup env = [&](std::string_view) { return c.value; };
    EXPECT_EQ(nameplates_enabled(c.toggle, env), c.on) << c.value.value_or("<unset>");
  }
  controls_.nameplates_on = true;
  controls_.reticle_mode = true;
  controls_.autopilot_mode_display = 2;
  GameFrameInputs in = inputs(screen);
  // Family 3, look direction 5 and variant 2 all differ, so two options swapped on the way to the
  // view would show up.
  in.view.camera_family = 3;
  in.view.look_direction = 5;
  frame(in, screen);
  // Each option reaches the view under its own name: the text panel while
  // the HUD shows, the reticle mode as the lead cue, the autopilot mode as
  // the panel variant.
  EXPECT_EQ(view_.options, (View3dOptions{.text_panel = true,
                                          .nameplates = true,
                                          .lead_cue = true,
                                          .camera_family = 3,
                                          .panel_variant = 2,
                                          .look_direction = 5}));
  // The view spans the full width, under the HUD column as well.
  EXPECT_EQ(view_.rect.w, 640);
  // The toggle is still on here, so the false below comes from the variable. Hiding the HUD takes
  // away the text panel but leaves the lead cue.
  env_->values["TAVU_NAMEPLATES"] = "off";
  controls_.view_banner_hidden = true;
  frame(in, screen);
  EXPECT_EQ(view_.options, (View3dOptions{.text_panel = false,
                                          .nameplates = false,
                                          .lead_cue = true,
                                          .camera_family = 3,
                                          .panel_variant = 2,
                                          .look_direction = 5}));
}

// First the texts by themselves at their limits, then their places in the strip at each preset,
// and last the dashes shown without a local player.
TEST_F(GameFrame, Readouts) {
  struct Case {
    std::string got;
    std::string want;
  };
  // Heading is 90 degrees minus yaw, wrapped and then rounded, so 90'400 wraps to 359.6 and prints
  // 360. For INT32_MIN, 2'147'573'648 % 360'000 = 173'648 gives 174, which needs more than 32
  // bits. A sign survives rounding to zero. The height picks its unit before rounding, hence 1000M
  // for 999'999. Speeds beyond the 32-bit range stop at its limit: three axes at INT32_MIN still
  // give 2147484.
  const Case cases[] = {
      {heading_text(0), "090"},
      {heading_text(90'000), "000"},
      {heading_text(-90'000), "180"},
      {heading_text(90'400), "360"},
      {heading_text(INT32_MIN), "174"},
      {attitude_text(4'600), "+05"},
      {attitude_text(-12'400), "-12"},
      {attitude_text(0), "+00"},
      {attitude_text(INT32_MIN), "-2147484"},
      {vertical_speed_text(-400), "-0"},
      {vertical_speed_text(0), "+0"},
      {vertical_speed_text(INT32_MIN), "-2147484"},
      {height_text(999'999), "1000M"},
      {height_text(1'000'000), "1.0KM"},
      {height_text(-1), "0M"},
      {speed_text({3'000, 4'000, 0}), "5"},
      {speed_text({INT32_MIN, INT32_MIN, INT32_MIN}), "2147484"},
      {speed_text({INT32_MAX, INT32_MIN, 0}), "2147484"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);

  // The row keeps the large scale whatever its values, a character cell
  // between readouts where they fit, never reaching the HUD column.
  auto& own = state_->fleet.aircraft.find(std::string("own"))->second;
  // Pitch, roll, yaw: these print as +05 and -12, and the yaw of 0 gives heading 090.
  own.attitude = {4'600, -12'400, 0};
  struct Flight {
    const char* what;
    std::int32_t height_mm;
    protocol::FixedVec3 velocity;
  };
  const Flight flights[] = {{"on the ground", 0, {3'000, 4'000, -400}},
                            {"climbing through 10 m", 10'400, {30'000, 0, 3'000}},
                            {"fast and high", 1'250'000, {150'000, 0, -12'000}}};
  for (std::uint8_t preset = 0; preset < 4; ++preset) {
    const ui2d::Screen screen(preset);
    const std::int32_t s2 = screen.large_text_scale();
    // Left edge of the HUD column, which the readouts must stay clear of.
    const std::int32_t column = screen.width() - hud_column_width(screen);
    for (const Flight& flight : flights) {
      own.height_above_ground_mm = flight.height_mm;
      own.linear_velocity = flight.velocity;
      const RecordingCanvas f = frame(inputs(screen), screen);
      // Glyphs are drawn as square fills one font pixel wide, so counting and measuring small
      // squares checks the text without knowing its content.
      std::size_t squares = 0;
      for (const auto& c : f.calls()) {
        if (c.kind != CanvasCallKind::FillRect || c.rect.w != c.rect.h || c.rect.w > 12) continue;
        // Keeps to the strip, whose height is listed per preset, and to the area left of the
        // column; text elsewhere may use another scale.
        if (c.rect.y + c.rect.h > screen.at({16, 26, 32, 48}) || c.rect.x >= column) continue;
        ++squares;
        EXPECT_EQ(c.rect.w, s2) << flight.what << " " << int{preset};
        // At least one font pixel stays free before the column.
        EXPECT_LE(c.rect.x + c.rect.w, column - s2) << flight.what << " " << int{preset};
      }
      // Without this the checks inside the loop would pass on a strip with no text at all.
      EXPECT_GT(squares, 60u) << flight.what << " " << int{preset};
      // At preset 0 seven rows of 2 pixels from y = 1 end at 15, inside the 16 of the strip.
      const std::int32_t y = preset == 0 ? 1 : 3;
      EXPECT_TRUE(ui2d::testing::has_text(f, 8, y, "HDG", palette::kLabelGrey, s2))
          << flight.what << " " << int{preset};
    }
  }
  // On the ground every readout fits a cell apart, at the largest target too.
  const ui2d::Screen screen(3);
  // The loop above left the fast and high flight in place, so the ground values are set again.
  own.height_above_ground_mm = 0;
  own.linear_velocity = {3'000, 4'000, -400};
  const RecordingCanvas ground = frame(inputs(screen), screen);
  std::int32_t x = 8;
  for (auto [label, value] :
       {std::pair{"HDG", "090"}, {"SPD", "5"}, {"PIT", "+05"}, {"ROL", "-12"}, {"VSI", "-0"}, {"AGL", "0M"}}) {
    EXPECT_TRUE(ui2d::testing::has_text(ground, x, 3, label, palette::kLabelGrey, 6)) << label;
    // A character cell is 6 font pixels, 36 at scale 6. "HDG" is 6 * 3 * 6 - 6 = 102 wide, so its
    // value starts at 8 + 102 + 36 = 146 and "SPD" at 146 + 102 + 36 = 284.
    x += ui2d::bitmap_text_width(label, 6) + 36 + ui2d::bitmap_text_width(value, 6) + 36;
  }
  // From here on the reference own is dead and must not be used.
  state_->fleet.aircraft.clear();
  state_->session.members["p1"].aircraft_id.reset();
  state_->session.local_player_id.reset();
  const RecordingCanvas empty = frame(inputs(), ui2d::Screen{});
  // A whole character cell above the strip's bottom line: one pixel from the top.
  EXPECT_TRUE(
      ui2d::testing::has_text(empty, 8 + ui2d::bitmap_text_width("HDG", 2) + 12, 1, "---", palette::kSkyBlue, 2));
}

TEST_F(GameFrame, PromptNoticeAndReplayBox) {
  auto& own = state_->fleet.aircraft.find(std::string("own"))->second;
  own.status.crashed = true;
  // 240 ticks is the shortest wait after which the respawn prompt appears.
  state_->fleet.local_crash_seen_tick = state_->session.tick - 240;
  GameFrameInputs in = inputs(screen);
  // Centred on the screen with the HUD hidden; centred on the view left of
  // the HUD column while the column shows, so the two never meet.
  for (auto [hidden, x] : {std::pair{true, 106}, {false, 44}}) {
    controls_.view_banner_hidden = hidden;
    // Set again on each pass, because the pass before ends with 239.
    state_->fleet.local_crash_seen_tick = state_->session.tick - 240;
    // Eighteen characters at scale 4 take 18 * 24 - 4 = 428 pixels: (640 - 428) / 2 = 106 on the
    // whole screen, (516 - 428) / 2 = 44 beside the column.
    EXPECT_TRUE(
        ui2d::testing::has_text(frame(in, screen), x, 132, "PRESS R TO RESPAWN", palette::rgba(255, 184, 72, 216), 4))
        << hidden;
    // One tick short of the wait, so the same text must be missing.
    state_->fleet.local_crash_seen_tick = state_->session.tick - 239;
    EXPECT_FALSE(
        ui2d::testing::has_text(frame(in, screen), x, 132, "PRESS R TO RESPAWN", palette::rgba(255, 184, 72, 216), 4));
  }
  // With the crash gone the ignition prompt set by fill_busy_session can take its place.
  own.status.crashed = false;
  state_->fleet.local_crash_seen_tick.reset();
  for (std::uint8_t preset = 0; preset < 4; ++preset) {
    const ui2d::Screen screen(preset);
    const std::string prompt = "PRESS I FOR IGNITION";
    const std::int32_t s2 = screen.large_text_scale();
    // Twice the large scale, less the blank pixel after the last glyph. At preset 0 the 20
    // characters take 20 * 24 - 4 = 476, which leaves x = (516 - 476) / 2 = 20.
    const std::int32_t width = static_cast<std::int32_t>(prompt.size()) * 12 * s2 - 2 * s2;
    const std::int32_t x = (screen.width() - hud_column_width(screen) - width) / 2;
    EXPECT_GE(x, 0);
    // The glyphs are 14 * s2 high and end on the listed row, so they start at 160 - 28 = 132 at
    // preset 0.
    EXPECT_TRUE(ui2d::testing::has_text(frame(in, screen), x, screen.at({160, 256, 320, 480}) - 14 * s2, prompt,
                                        palette::rgba(255, 184, 72, 216), 2 * s2))
        << int{preset};
  }

  in.notice = "ten chars!";
  const ReplayStatusView replay = scenes::scene_replay_status();
  in.replay = &replay;
  const std::string line = replay_status_line(replay);
  // The line break before the warnings is part of the text, while the box expected below is still
  // a single row high.
  EXPECT_EQ(line, "REPLAY PLAY demo tick 12400/10000-18000 speed=1x focus=Kestrel\n warnings=2");
  // The notice box, and the replay box below it, hang below the top strip
  // while it shows and never overlap each other.
  struct Boxes {
    std::uint8_t preset;
    bool hud_hidden;
    std::int32_t notice_y, replay_y;
  };
  // The notice starts 4 pixels below the strip, or at 4 without one, and the replay box 5 below
  // the notice. Preset 1 with the strip: 26 + 4 = 30, its box is 7 * 2 + 6 = 20 high, and 30 + 20
  // + 5 = 55.
  for (const Boxes c : {Boxes{0, true, 4, 22}, Boxes{1, true, 4, 29}, Boxes{0, false, 20, 38}, Boxes{1, false, 30, 55},
                        Boxes{3, false, 52, 84}}) {
    const ui2d::Screen screen(c.preset);
    controls_.view_banner_hidden = c.hud_hidden;
    const std::int32_t t = screen.small_text_scale();
    const RecordingCanvas boxes = frame(in, screen);
    SCOPED_TRACE(::testing::Message() << int{c.preset} << " " << c.hud_hidden);
    // Three pixels of margin on each side of the text, hence the + 6 here and the + 3 in the text
    // positions.
    EXPECT_TRUE(
        has_fill(boxes, {4, c.notice_y, ui2d::bitmap_text_width("ten chars!", t) + 6, 7 * t + 6}, {4, 8, 10, 216}));
    EXPECT_TRUE(ui2d::testing::has_text(boxes, 7, c.notice_y + 3, "TEN CHARS!", palette::kSkyBlue, t));
    EXPECT_TRUE(has_fill(boxes, {4, c.replay_y, ui2d::bitmap_text_width(line, t) + 6, 7 * t + 6}, {4, 8, 10, 216}));
    EXPECT_TRUE(ui2d::testing::has_text(boxes, 7, c.replay_y + 3, line, palette::kAmber, t));
    EXPECT_GT(c.replay_y, c.notice_y + 7 * t + 6);
  }
  // Over the key legend the replay box would cover the legend's title.
  controls_.view_banner_hidden = true;
  controls_.help_open = true;
  const RecordingCanvas legend = frame(in, screen);
  // (7, 25) is where the first row of the table above found the line, with the box at y = 22.
  EXPECT_FALSE(ui2d::testing::has_text(legend, 7, 25, line, palette::kAmber, screen.small_text_scale()));
  // Controls last until the next SetUp, so the legend is closed again by hand.
  controls_.help_open = false;

  ReplayStatusView paused;
  paused.label = "r";
  paused.degraded = true;
  // A view with little set: an empty focus reads "none", an empty speed stays blank, and the
  // warnings part is left out.
  EXPECT_EQ(replay_status_line(paused), "REPLAY PAUSE r tick 0/0-0 speed= focus=none DEGRADED");
}

// The performance overlay: a box at (4, 4) sized to the text at the small
// text scale, the text upper-cased at (7, 7), drawn after everything else so
// the strip, the map and the notice never cover it.
TEST_F(GameFrame, PerfOverlayDrawsLastInTheTopLeftCorner) {
  // What the frame should show; the overlay is handed over in lower case below, and both must have
  // the same length for the box to fit.
  const std::string_view text = "FPS 59.9  ACT 3.1  IDL 13.6  SCN 2.0  HUD 0.9  PRE 0.1";
  GameFrameInputs in = inputs(screen);
  in.notice = "notice";
  for (bool map_open : {false, true}) {
    for (std::uint8_t preset = 0; preset < 4; ++preset) {
      SCOPED_TRACE(::testing::Message() << "map " << map_open << " preset " << int{preset});
      const ui2d::Screen screen(preset);
      in.screen = screen;
      in.map_open = map_open;
      // The inputs are reused, so the overlay of the previous round is removed to prove that this
      // box is absent without it.
      in.perf_overlay.reset();
      const std::int32_t s = screen.small_text_scale();
      // The text has 54 characters, so at scale 1 the box is 6 * 54 - 1 + 6 = 329 wide and 13
      // high.
      const SDL_Rect box{4, 4, 6 * s * static_cast<std::int32_t>(text.size()) - s + 6, 7 * s + 6};
      EXPECT_FALSE(has_fill(frame(in, screen), box, {4, 8, 10, 216}));

      in.perf_overlay = "fps 59.9  act 3.1  idl 13.6  scn 2.0  hud 0.9  pre 0.1";
      const RecordingCanvas drawn = frame(in, screen);
      EXPECT_TRUE(has_fill(drawn, box, {4, 8, 10, 216}));
      EXPECT_TRUE(ui2d::testing::has_text(drawn, 7, 7, text, palette::kSkyBlue, s));
      // Nothing is filled or outlined after the box: only its outline and text follow.
      const auto& calls = drawn.calls();
      // Starts at the size as a mark for not found. The loop does not stop at a match, so the last
      // fill of this rectangle is the one kept.
      std::size_t box_at = calls.size();
      for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == ui2d::CanvasCallKind::FillRect && calls[i].has_rect && calls[i].rect.x == box.x &&
            calls[i].rect.y == box.y && calls[i].rect.w == box.w && calls[i].rect.h == box.h)
          box_at = i;
      }
      ASSERT_LT(box_at, calls.size());
      for (std::size_t i = box_at + 1; i < calls.size(); ++i) {
        // The outline is another kind of call and is passed over; the remaining fills must be
        // glyph pixels within the seven text rows.
        if (calls[i].kind != ui2d::CanvasCallKind::FillRect) continue;
        EXPECT_GE(calls[i].rect.x, 7);
        EXPECT_GE(calls[i].rect.y, 7);
        EXPECT_LE(calls[i].rect.y + calls[i].rect.h, 7 + 7 * s);
      }
    }
  }
}

// A 3D view that shows a picture over the whole scene the way the real one
// shows its frame layer: uploaded into a streaming texture while its
// opacity is seen, then copied plainly when every word is opaque and
// blended otherwise.
struct PictureView final : View3dRenderer {
  std::expected<ViewRenderStats, std::string> render_3d_view_frame(ui2d::Canvas2D& canvas, const state::ClientState&,
                                                                   const SDL_Rect& r, ui2d::Screen,
                                                                   const View3dOptions&,
                                                                   const FrameViewState&) override {
    // One view serves several canvases, and a texture belongs to the canvas that made it. A new
    // map entry starts at 0, which stands for not created yet.
    ui2d::TextureHandle& texture = textures[&canvas];
    if (texture == 0) {
      texture = canvas.create_texture(r.w, r.h, ui2d::TextureAccess::Streaming).value();
      if (!canvas.set_texture_blend_mode(texture, SDL_BLENDMODE_BLEND)) return std::unexpected("blend mode");
    }
    // Four bytes per word, row after row without padding, so words must hold exactly r.w * r.h
    // entries before the frame is drawn.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4);
    const auto opaque = canvas.update_texture_seeing_opacity(texture, bytes, r.w * 4);
    if (!opaque) return std::unexpected(opaque.error());
    // Set on each frame, because the texture keeps the mode of the frame before: an opaque picture
    // after a translucent one would otherwise still be blended.
    if (!canvas.set_texture_blend_mode(texture, *opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND)) {
      return std::unexpected("blend mode");
    }
    if (auto copied = canvas.copy_texture(texture, r); !copied) return std::unexpected(copied.error());
    return ViewRenderStats{1};
  }
  // The view never frees these; the test destroys them while both canvases are alive.
  std::map<ui2d::Canvas2D*, ui2d::TextureHandle> textures;
  std::vector<std::uint32_t> words;
};

// Frame after frame, the window drawn through the direct path in bands (its
// clear left unwritten under an opaque view, the view's words put on the
// window by its upload once it is known to copy plainly) shows the same
// pixels as SDL drawing everything: opaque and translucent views in turn,
// and the map in place of the view.
TEST_F(GameFrame, FramesOverAWholeWindowViewMatchSdl) {
  testing_canvas::SoftwareCanvas sdl(640, 480), direct(640, 480);
  // Takes the target surface away from one canvas, so SDL does all its drawing; the other keeps
  // the direct path.
  sdl.canvas().set_target_surface(nullptr);
  int rows = 0;
  // Bands of seven rows do not divide 480 evenly: 68 full bands and one of 4, which also covers
  // the short last band. The sum counts the rows that went through the band path.
  direct.canvas().set_row_bands([&rows](int count, const std::function<void(int, int)>& body) {
    for (int first = 0; first < count; first += 7) body(first, std::min(count, first + 7));
    rows += count;
  });
  PictureView view;
  seams_.view3d = &view;
  // Cached textures belong to one canvas, so each canvas has its own cache.
  MapRasterCache sdl_cache, direct_cache;
  struct Frame {
    const char* name;
    bool translucent, map_open;
  };
  // The order matters: what a frame costs depends on whether the one before it was copied plainly,
  // and the row counts below are looked up by position.
  const Frame frames[] = {{"opaque, first", false, false},       {"opaque, again", false, false},
                          {"translucent", true, false},          {"opaque after it", false, false},
                          {"opaque, again", false, false},       {"map", false, true},
                          {"opaque after the map", false, false}};
  std::vector<int> frame_rows;
  // A fixed seed, so the pictures are the same on each run.
  std::mt19937 rng(5);
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    view.words.resize(640 * 480);
    // Translucent words keep the top bit of alpha clear, at most 0x7F, so none of them is opaque;
    // the others have full alpha. The colours are random in both.
    for (auto& w : view.words) w = (f.translucent ? rng() & 0x7F000000u : 0xFF000000u) | (rng() & 0xFFFFFFu);
    GameFrameInputs in = inputs(ui2d::Screen(0));
    in.map_open = f.map_open;
    // Cleared for each frame. The SDL canvas has no band function set here, so only the direct one
    // adds to it.
    rows = 0;
    ASSERT_TRUE(draw_game_frame(sdl.canvas(), sdl_cache, in, seams_));
    ASSERT_TRUE(draw_game_frame(direct.canvas(), direct_cache, in, seams_));
    frame_rows.push_back(rows);
    // Compared as a plain truth value, so a mismatch does not print both whole pictures.
    EXPECT_TRUE(sdl.pixels() == direct.pixels());
  }
  // Against the first opaque frame (upload and copy), the next ones have
  // no copy to make, and a translucent one trades its copy for the clear.
  EXPECT_EQ(frame_rows[1], frame_rows[0] - 480);
  EXPECT_EQ(frame_rows[2], frame_rows[0]);
  // The frame before was blended, so this one is uploaded and copied again like the first.
  EXPECT_EQ(frame_rows[3], frame_rows[0]);
  // The saving returns one frame later. The two remaining frames are checked by their pixels
  // alone.
  EXPECT_EQ(frame_rows[4], frame_rows[1]);
  // Has to happen before the canvases at the top go out of scope.
  for (auto& [canvas, texture] : view.textures) canvas->destroy_texture(texture);
  reset_cached_textures(sdl_cache, sdl.canvas());
  reset_cached_textures(direct_cache, direct.canvas());
}

// Measures how many canvas calls a clean frame makes, then repeats the frame with call n failing
// and expects that very error back and no further drawing.
TEST_F(GameFrame, FailureAtAnyCallEndsTheFrame) {
  const ReplayStatusView replay = scenes::scene_replay_status();
  for (bool map_open : {false, true}) {
    GameFrameInputs in = inputs(screen);
    in.map_open = map_open;
    in.notice = "notice";
    in.replay = &replay;
    RecordingCanvas clean;
    MapRasterCache clean_cache;
    ASSERT_TRUE(draw_game_frame(clean, clean_cache, in, seams_));
    // Read before the cache is released, so that giving back textures cannot add to the count.
    const std::size_t total = clean.call_count();
    reset_cached_textures(clean_cache, clean);
    // Tries each of the first 40 calls, then every 149th: 39, 40, 189, 338 and so on, which keeps
    // the test short on long frames.
    for (std::size_t n = 0; n < total; n += (n < 40 ? 1 : 149)) {
      RecordingCanvas canvas;
      // A new cache on each round makes the calls follow the clean run; a filled one could skip
      // some and shift what n points at.
      MapRasterCache cache;
      canvas.fail_at(n, "failed at " + std::to_string(n));
      auto report = draw_game_frame(canvas, cache, in, seams_);
      ASSERT_FALSE(report) << n;
      // The canvas error must come through word for word, with nothing added.
      EXPECT_EQ(report.error(), "failed at " + std::to_string(n));
      // Only the blend mode in force before may be restored after the failure.
      for (std::size_t k = n; k < canvas.calls().size(); ++k) {
        EXPECT_EQ(canvas.calls()[k].kind, CanvasCallKind::SetBlendMode) << "drawing went on after call " << n;
      }
      reset_cached_textures(cache, canvas);
    }
  }
}

TEST_F(GameFrame, ReportDurations) {
  GameFrameInputs in = inputs(screen);
  RecordingCanvas canvas;
  auto report = draw_game_frame(canvas, cache_, in, seams_);
  ASSERT_TRUE(report);
  // The clock steps 1 ms on each read, so exactly 1'000'000 ns means that the span read it twice
  // with no read between. An extra read inside the scene or the overlay breaks this.
  EXPECT_EQ(report->scene, (SpanDuration{0, 1'000'000}));
  EXPECT_EQ(report->overlay, (SpanDuration{0, 1'000'000}));
  EXPECT_EQ(report->view_stats, ViewRenderStats{7});
  EXPECT_FALSE(report->map_timing);
  in.map_open = true;
  report = draw_game_frame(recording_, cache_, in, seams_);
  ASSERT_TRUE(report);
  ASSERT_TRUE(report->map_timing);
  EXPECT_FALSE(report->view_stats);
  // The first open map with this cache has to build its terrain raster once.
  EXPECT_EQ(report->map_timing->terrain_cache_misses, 1u);
  // The map reads the same clock for its own times within the scene, so the scene must come out
  // longer than the map's total.
  EXPECT_GT(report->scene.nanos, report->map_timing->total.nanos);
  EXPECT_EQ(report->overlay, (SpanDuration{0, 1'000'000}));
}

// Feeds texts from outside and numbers at the ends of their types through the composer. The check
// is the one inside frame(): each frame must succeed, whatever it looks like.
TEST_F(GameFrame, OutsideTextsDrawWithoutHarm) {
  const auto texts = hud::testing::hostile_texts();
  auto& w = state_->session.world;
  w.fields.clear();
  for (int i = 0; i < 200; ++i) {
    // Mixes both extremes with a spread between them. The factor is at most 100 in size, and 100 *
    // 21'474'836 = 2'147'483'600 still fits 32 bits, so the test itself does not overflow.
    const std::int32_t x = i % 4 == 0 ? INT32_MIN : i % 4 == 1 ? INT32_MAX : (i - 100) * 21'474'836;
    const std::int32_t y = i % 3 == 0 ? INT32_MAX : i % 3 == 1 ? INT32_MIN : -(i - 100) * 21'474'836;
    // Id, name and side take neighbouring texts, so each text turns up in each role as i goes
    // round.
    auto f =
        scenes::make_field(texts[i % texts.size()], texts[(i + 1) % texts.size()],
                           i % 5 == 0 ? std::nullopt : std::optional<std::string>(texts[(i + 2) % texts.size()]), x, y);
    f.active_aircraft_count = i % 2 == 0 ? UINT32_MAX : static_cast<std::uint32_t>(i);
    f.spawn_slot_capacity = UINT32_MAX;
    f.available_spawn_slot_count = i % 7 == 0 ? 0 : UINT32_MAX;
    // A negative width beside the largest height.
    f.rectangle_size_mm = protocol::GroundPairMm{INT32_MIN, INT32_MAX};
    f.is_operational = i % 9 != 0;
    w.fields.push_back(std::move(f));
  }
  // Needs at least seven texts, as the highest index used here is 6.
  w.sides = {protocol::WorldRuntimeSideSnapshot{texts[0], texts[1], 0, 0, 0, UINT32_MAX},
             protocol::WorldRuntimeSideSnapshot{texts[5], texts[6], 0, 0, 0, 0}};
  // The span, 4'294'967'295, does not fit a signed 32-bit number, so scaling by the bounds is
  // tried at its widest.
  w.terrain_bounds_min_mm = {INT32_MIN, INT32_MIN};
  w.terrain_bounds_max_mm = {INT32_MAX, INT32_MAX};
  state_->session.members["p1"].side_id = texts[2];
  state_->session.session_id = texts[3];
  state_->session.status_text = texts[4];
  auto& own = state_->fleet.aircraft.find(std::string("own"))->second;
  own.position = {INT32_MIN, INT32_MAX, INT32_MIN};
  own.linear_velocity = {INT32_MIN, INT32_MIN, INT32_MIN};
  own.attitude = {INT32_MIN, INT32_MAX, INT32_MIN};
  own.height_above_ground_mm = INT32_MAX;
  own.fuel_remaining_milli = INT32_MIN;
  own.controls.throttle = 65'535;
  // The largest tick against a status tick of 0 gives the greatest age a status can have.
  state_->session.tick = UINT32_MAX;
  state_->session.status_tick = 0;
  controls_.debug_damage_enabled = true;
  state_->weapons.hit_flash_countdown = UINT32_MAX;
  for (std::uint8_t preset : {0, 3}) {
    const ui2d::Screen screen(preset);
    for (bool ready_room : {false, true}) {
      // Only the link is cut; the aircraft stays in the fleet.
      if (ready_room) state_->session.members["p1"].aircraft_id.reset();
      for (std::uint8_t zoom : {0, 1, 4, 255}) {
        GameFrameInputs in = inputs(screen);
        in.map_zoom = zoom;
        // Zoom 1 is the one drawn over the 3D view; 0, 4 and 255 go to the open map.
        in.map_open = zoom != 1;
        in.notice = texts[zoom % texts.size()];
        frame(in, screen);
      }
      // Links the aircraft again, so the next preset starts in flight.
      state_->session.members["p1"].aircraft_id = "own";
    }
  }
}

// Pictures: each reviewed by eye before it was committed.
class GameFrameGolden : public GameFrame {
 protected:
  // Draws one picture with a cache of its own and compares it with the stored file. The setup runs
  // after inputs(), so it can override the defaults; map_only leaves the composer out and gives
  // the map the whole target.
  void picture(const std::string& name, std::uint8_t preset, const std::function<void(GameFrameInputs&)>& setup,
               bool map_only = false) {
    const ui2d::Screen screen(preset);
    testing_canvas::SoftwareCanvas target(screen.width(), screen.height());
    // Pixels that nothing draws on are then black in each run.
    target.clear_black();
    GameFrameInputs in = inputs(screen);
    setup(in);
    MapRasterCache cache;
    if (map_only) {
      ASSERT_TRUE(draw_tactical_map(target.canvas(), screen, cache, *state_, &world_, in.map_zoom, false,
                                    {0, 0, screen.width(), screen.height()}, clock_.clock()));
    } else {
      ASSERT_TRUE(draw_game_frame(target.canvas(), cache, in, seams_));
    }
    // The cache goes out of scope before the target, but its textures need the canvas to be
    // released.
    reset_cached_textures(cache, target.canvas());
    testing_golden::Picture pic{static_cast<std::uint32_t>(target.width()), static_cast<std::uint32_t>(target.height()),
                                target.pixels()};
    // The size is part of the name, so one name at two presets gives two files, such as
    // hud/map_640x480.png.
    testing_golden::expect_matches_golden(
        "hud/" + name + "_" + std::to_string(target.width()) + "x" + std::to_string(target.height()) + ".png", pic);
  }
  scenes::HorizonView horizon_;
};

TEST_F(GameFrameGolden, Pictures) {
  for (std::uint8_t preset : {0, 3}) {
    // Each picture starts from a new state; this also points the 3D seam back at the recorder
    // after the flight picture of the round before.
    SetUp();
    picture(
        "map", preset, [](GameFrameInputs& in) { in.map_zoom = 1; }, true);
    SetUp();
    scenes::fill_busy_session(*state_, true);
    picture("frame_ready_room", preset, [](GameFrameInputs& in) {
      in.map_open = true;
      in.map_zoom = 1;
    });
    SetUp();
    // After SetUp, which would put the recorder back, and a recorder draws no sky or ground.
    seams_.view3d = &horizon_;
    state_->session.members["p1"].aircraft_id = "own";
    const ReplayStatusView replay = scenes::scene_replay_status();
    picture("frame_flight", preset, [&](GameFrameInputs& in) {
      in.notice = "autopilot level";
      in.replay = &replay;
    });
  }
}

}  // namespace
}  // namespace tavu::hud
