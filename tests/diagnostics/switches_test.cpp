// What the diagnostic switches mean, and how the logs open: paths, folders,
// appending, and the lines each opener prints.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "client/diagnostics/client_health.h"
#include "client/diagnostics/diagnostic_switches.h"
#include "client/diagnostics/frame_dump.h"
#include "client/diagnostics/gun_timing.h"
#include "client/diagnostics/log_openers.h"
#include "tests/common/temp_folder.h"
#include "tests/common/test_env.h"
#include "tests/diagnostics/diag_fixtures.h"

namespace tavu::diagnostics {
namespace {

using namespace diag_test;
using testing_env::lookup_of;
using testing_env::Vars;

// Feeds the switch readers and the log openers an invented environment and checks what they
// return, write and print. The early tests hand a reader a lambda or a lookup_of table instead of
// the real environment. The DiagLogOpening tests go further: startup() bundles such a lookup with
// a captured error stream, a fixed clock and a fixed terrain line, and the openers then create
// real files under the fixture's temporary folder. Many expected strings are compared whole, so
// wording, field order and the order of the opener calls are all pinned.
std::optional<std::string> none() { return std::nullopt; }

// The two readers are not opposites. env_flag_on wants an exact word, so " 1" and "On" fail, while
// env_flag_not_off trims first and stays true unless it finds an off word. "On" therefore gives
// false and true, and so does an unset variable.
TEST(DiagSwitches, FlagReadersFollowTheirOwnWords) {
  struct Case {
    std::optional<std::string> value;
    bool on;
    bool not_off;
  };
  const Case cases[] = {
      {"1", true, true},     {"ON", true, true},    {"On", false, true},   {" 1", false, true},
      {"yes", true, true},   {"TRUE", true, true},  {"True", false, true}, {" off ", false, false},
      {"Off", false, true},  {"", false, true},     {"no", false, false},  {"FALSE", false, false},
      {none(), false, true}, {"\xff", false, true}, {"0", false, false},   {"\t0\n", false, false},
  };
  for (const auto& c : cases) {
    // The lambda ignores the name it is asked for, so "X" below is arbitrary and each reader sees
    // the row's value.
    const auto env = [&](std::string_view) { return c.value; };
    EXPECT_EQ(support::env_flag_on(env, "X"), c.on) << c.value.value_or("<unset>");
    EXPECT_EQ(support::env_flag_not_off(env, "X"), c.not_off) << c.value.value_or("<unset>");
  }
}

// The value is trimmed, then compared with a few lower-case words. Anything else passes through as
// an id, which is why "OFF", "Auto" and "no" come back unchanged, while blank or unset means off.
TEST(DiagSwitches, TraceTargetWords) {
  struct Case {
    std::optional<std::string> value;
    std::string expected;  // "off", "auto" or the id
  };
  const Case cases[] = {{" auto ", "auto"}, {"1", "auto"},    {"true", "auto"}, {"on", "auto"},    {"no", "no"},
                        {"OFF", "OFF"},     {"Auto", "Auto"}, {"", "off"},      {"  ", "off"},     {"off", "off"},
                        {"0", "off"},       {"false", "off"}, {none(), "off"},  {" ac-7 ", "ac-7"}};
  for (const auto& c : cases) {
    const auto target = read_presentation_trace_target([&](std::string_view) { return c.value; });
    EXPECT_EQ(trace_target_text(target), c.expected) << c.value.value_or("<unset>");
  }
}

// A refused number is nullopt, which stays distinct from a valid 0. Outer spaces and one leading
// plus are accepted. 18446744073709551615 is the largest 64-bit value, and one more must be
// refused instead of wrapping to 0.
TEST(DiagSwitches, DumpNumbers) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {{"30", 30},
                        {"+30", 30},
                        {" 30 ", 30},
                        {"-30", std::nullopt},
                        {"+", std::nullopt},
                        {"-", std::nullopt},
                        {"", std::nullopt},
                        {"3 0", std::nullopt},
                        {"abc", std::nullopt},
                        {"0", 0},
                        {"18446744073709551615", 18446744073709551615ull},
                        {"18446744073709551616", std::nullopt},
                        {none(), std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(read_dump_number([&](std::string_view) { return c.value; }, "N"), c.expected)
        << c.value.value_or("<unset>");
  }
}

TEST(DiagSwitches, RenderTimingModeIsRaisedOnlyFromOff) {
  const auto overlay_on = lookup_of({{"TAVU_PERF_OVERLAY", "1"}});
  const auto overlay_mixed = lookup_of({{"TAVU_PERF_OVERLAY", "On"}});
  // A mode already set to Log wins over the overlay variable, so the log is not silently replaced.
  EXPECT_EQ(resolve_render_timing_mode(RenderTimingMode::Log, overlay_on), RenderTimingMode::Log);
  EXPECT_EQ(resolve_render_timing_mode(RenderTimingMode::Off, overlay_on), RenderTimingMode::Overlay);
  // "On" is not an accepted on word, just as in the flag table above, so the mode stays Off.
  EXPECT_EQ(resolve_render_timing_mode(RenderTimingMode::Off, overlay_mixed), RenderTimingMode::Off);
  EXPECT_EQ(resolve_render_timing_mode(RenderTimingMode::Overlay, lookup_of({})), RenderTimingMode::Overlay);
  EXPECT_EQ(render_timing_mode_name(RenderTimingMode::Overlay), "overlay");
}

TEST(DiagSwitches, LogFolderFollowsThePerUserFolder) {
  // With both variables set, LOCALAPPDATA wins. XDG_DATA_HOME comes next, and HOME is the last
  // resort, with .local/share added before the Tavu/Logs part.
  EXPECT_EQ(log_folder(lookup_of({{"LOCALAPPDATA", "/data/local"}, {"XDG_DATA_HOME", "/xdg"}})),
            std::filesystem::path("/data/local/Tavu/Logs"));
  EXPECT_EQ(log_folder(lookup_of({{"XDG_DATA_HOME", "/xdg"}})), std::filesystem::path("/xdg/Tavu/Logs"));
  EXPECT_EQ(log_folder(lookup_of({{"HOME", "/home/p"}})), std::filesystem::path("/home/p/.local/share/Tavu/Logs"));
  // An empty LOCALAPPDATA is a relative folder under the working folder.
  EXPECT_EQ(default_presentation_log_path(lookup_of({{"LOCALAPPDATA", ""}})),
            std::filesystem::path("Tavu/Logs/presentation.log"));
  // With none of the variables there is no folder at all. The openers then need a path variable of
  // their own, as DefaultPathsAndSilentOutputs shows.
  EXPECT_EQ(log_folder(lookup_of({})), std::nullopt);
}

// Gives each test a temporary root_ and one err_ stream. Openers called through startup() all
// print to that stream, so their lines pile up in call order.
class DiagLogOpening : public testing_files::TempFolder {
 protected:
  // The result points at err_'s stream, so it must not outlive the fixture. A test that wants a
  // separate stream overwrites s.err afterwards.
  DiagnosticsStartup startup(Vars vars) {
    DiagnosticsStartup s;
    s.env = lookup_of(std::move(vars));
    s.err = err_.get();
    s.clock = [] { return base_instant(); };
    // A fixed text makes the opening of the frame phase log predictable: it is the second line
    // expected in that file.
    s.terrain_summary = [] { return std::string("terrain_env ring_lod=1 ring_stride=4"); };
    return s;
  }
  Captured err_;
};

// The folders deep/er do not exist at first, so the opener has to create them, and the spaces
// around the path must be trimmed away.
TEST_F(DiagLogOpening, OpeningLinesNameTheVariableAndAppendAcrossRuns) {
  const auto path = root_ / "deep" / "er" / "frame-phase.log";
  const Vars vars{{"TAVU_FRAME_PHASE_LOG", "1"}, {"TAVU_FRAME_PHASE_LOG_PATH", "  " + path.string() + " "}};
  // Each log goes out of scope at the end of its pass, so the second open is a true reopening. It
  // must append, not truncate.
  for (int run = 0; run < 2; ++run) {
    auto log = open_frame_phase_log(startup(vars));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->path, path);
    EXPECT_FALSE(log->disabled);
  }
  // The file's opening line names the switch variable in env=, while the status line on the error
  // stream leaves it out. The two are built separately for that reason.
  const std::string opening = "frame_phase_log enabled=1 env=TAVU_FRAME_PHASE_LOG path=" + path.string() +
                              "\nterrain_env ring_lod=1 ring_stride=4\n";
  EXPECT_EQ(read_text(path), opening + opening);
  const std::string status = "frame_phase_log enabled=1 path=" + path.string() + "\n";
  EXPECT_EQ(err_.text(), status + status);
  // The mask 0777 drops the file type bits from st_mode, leaving the permissions. 0600 means that
  // the owner alone may read and write.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DiagLogOpening, DefaultPathsAndSilentOutputs) {
  const auto local = root_ / "local";
  // A path variable of spaces only uses the default file in the log folder.
  auto net = open_net_timing_log(
      startup({{"TAVU_NET_TIMING_LOG", "1"}, {"TAVU_NET_TIMING_LOG_PATH", "   "}, {"LOCALAPPDATA", local.string()}}));
  ASSERT_TRUE(net);
  EXPECT_EQ(net->path, local / "Tavu" / "Logs" / "net-timing.log");
  // Comparing the whole file shows that this opener writes one line and no terrain line, unlike
  // the frame phase log.
  EXPECT_EQ(read_text(net->path), "net_timing_log enabled=1 env=TAVU_NET_TIMING_LOG path=" + net->path.string() + "\n");
  auto trace = open_presentation_trace(
      startup({{"TAVU_PRESENTATION_TRACE_AIRCRAFT", " auto "}, {"LOCALAPPDATA", local.string()}}));
  ASSERT_TRUE(trace);
  EXPECT_EQ(trace->path, local / "Tavu" / "Logs" / "presentation-trace.log");
  EXPECT_TRUE(std::holds_alternative<presentation::TraceTargetAutomatic>(trace->target));
  // err_ already holds the net timing line by now, so the trace line is searched for instead of
  // comparing the whole text.
  const std::string before = err_.text();
  EXPECT_NE(before.find("presentation_trace enabled=1 target=auto path="), std::string::npos);

  // No per-user folder and no path variable, or the switch off: nothing, and nothing printed.
  Captured quiet;
  // The feel trace is switched on but has nowhere to go. The health log, the gun log and the dump
  // have no variable set at all.
  auto s = startup({{"TAVU_LOCAL_FEEL_TRACE", "1"}, {"TAVU_PRESENTATION_LOG", "On"}});
  // err_ already contains lines from the openers above, so a fresh stream is needed to prove that
  // nothing is printed.
  s.err = quiet.get();
  EXPECT_FALSE(open_local_feel_trace(s));
  EXPECT_FALSE(open_presentation_log(s));
  EXPECT_FALSE(open_client_health_log(s));
  EXPECT_FALSE(open_gun_timing_log(s));
  EXPECT_FALSE(open_frame_dump(s, 0));
  EXPECT_EQ(quiet.text(), "");
}

TEST_F(DiagLogOpening, StartUpLinesComeInTheOpenersOrder) {
  // A regular file used as a folder makes the net log fail with error 20, and giving the root
  // folder itself as a file path makes the frame phase log fail with error 21.
  write(root_ / "blocker", "a file where a folder should be");
  const auto s = startup({{"TAVU_CLIENT_HEALTH_LOG", "1"},
                          {"TAVU_NET_TIMING_LOG", "1"},
                          {"TAVU_NET_TIMING_LOG_PATH", (root_ / "blocker" / "net.log").string()},
                          {"TAVU_PRESENTATION_LOG", "1"},
                          {"TAVU_PRESENTATION_LOG_PATH", (root_ / "p.log").string()},
                          {"TAVU_PRESENTATION_TRACE_AIRCRAFT", "no"},
                          {"TAVU_PRESENTATION_TRACE_PATH", (root_ / "t.log").string()},
                          {"TAVU_LOCAL_FEEL_TRACE", "1"},
                          {"TAVU_LOCAL_FEEL_TRACE_PATH", (root_ / "f.log").string()},
                          {"TAVU_FRAME_PHASE_LOG", "1"},
                          {"TAVU_FRAME_PHASE_LOG_PATH", root_.string()},  // a folder: cannot be opened
                          {"TAVU_FRAME_DUMP_DIR", (root_ / "dumps").string()},
                          {"TAVU_FRAME_DUMP_EVERY_N_FRAMES", "-30"},
                          {"TAVU_FRAME_DUMP_AFTER_FRAMES", "soon"},
                          {"TAVU_GUN_TIMING_LOG", "1"}});
  EXPECT_TRUE(open_client_health_log(s));
  EXPECT_FALSE(open_net_timing_log(s));
  EXPECT_TRUE(open_presentation_log(s));
  EXPECT_TRUE(open_presentation_trace(s));
  EXPECT_TRUE(open_local_feel_trace(s));
  EXPECT_FALSE(open_frame_phase_log(s));
  // The second argument selects the printed target: 3 gives 1920x1440 here, and 9 gives 640x480 in
  // the next test.
  const auto dump = open_frame_dump(s, 3);
  ASSERT_TRUE(dump);
  // "soon" is not a number, so the default of 120 frames applies. "-30" is refused in the same
  // way, which leaves every_n empty and prints as "once".
  EXPECT_EQ(dump->after_frames, 120u);
  EXPECT_FALSE(dump->every_n);
  EXPECT_TRUE(open_gun_timing_log(s));
  const auto lines = lines_of(err_.text());
  const std::string r = root_.string();
  // A failed opener still prints one line in its place, so eight calls give eight lines. Moving
  // one of the calls above means moving its line here. The word "no" counts as an aircraft id,
  // hence target=no.
  const std::vector<std::string> expected{
      "client_health enabled=1 env=TAVU_CLIENT_HEALTH_LOG",
      "net_timing_log disabled=1 error=Not a directory (os error 20)",
      "presentation_log enabled=1 path=" + r + "/p.log",
      "presentation_trace enabled=1 target=no path=" + r + "/t.log",
      "local_feel_trace enabled=1 path=" + r + "/f.log",
      "frame_phase_log disabled=1 error=Is a directory (os error 21)",
      "frame_dump enabled=1 dir=" + r + "/dumps every_n=once after_frames=120 target=1920x1440",
      "gun_timing enabled=1 env=TAVU_GUN_TIMING_LOG"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(read_text(root_ / "t.log"),
            "presentation_trace enabled=1 env=TAVU_PRESENTATION_TRACE_AIRCRAFT target=no path=" + r + "/t.log\n");
}

TEST_F(DiagLogOpening, FrameDumpNumbersAndFolderFailure) {
  struct Case {
    const char* every_n;
    const char* after;
    std::string every_text;
    std::uint64_t after_frames;
  };
  // An interval of 0 means a single dump, the same as an unreadable one, whereas 0 for the start
  // frame is kept as a real 0. An empty start value falls back to 120.
  const Case cases[] = {{"0", "0", "once", 0}, {"+30", "7", "30", 7}, {"x", "", "once", 120}};
  for (const auto& c : cases) {
    // A new stream for each case lets the text be compared whole, without lines from the case
    // before.
    Captured err;
    auto s = startup({{"TAVU_FRAME_DUMP_DIR", " " + (root_ / "d").string() + " "},
                      {"TAVU_FRAME_DUMP_EVERY_N_FRAMES", c.every_n},
                      {"TAVU_FRAME_DUMP_AFTER_FRAMES", c.after}});
    s.err = err.get();
    const auto dump = open_frame_dump(s, 9);
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump->after_frames, c.after_frames);
    EXPECT_EQ(err.text(), fmt::format("frame_dump enabled=1 dir={} every_n={} after_frames={} target=640x480\n",
                                      (root_ / "d").string(), c.every_text, c.after_frames));
  }
  // The dump folder would have to be created below a regular file, which cannot work. The opener
  // returns nothing and reports the folder together with the error.
  write(root_ / "file", "x");
  Captured err;
  auto s = startup({{"TAVU_FRAME_DUMP_DIR", (root_ / "file" / "d").string()}});
  s.err = err.get();
  EXPECT_FALSE(open_frame_dump(s, 0));
  EXPECT_TRUE(err.text().starts_with("frame_dump disabled=1 dir=" + (root_ / "file" / "d").string() + " error="));
}

// Both the aircraft id and the path contain a newline. If either were printed raw, the status
// would split into several lines, so each newline must come out as a backslash followed by n.
TEST_F(DiagLogOpening, OutsideTextsCannotForgeALine) {
  const Vars vars{{"TAVU_PRESENTATION_TRACE_AIRCRAFT", "ac\nforged=1"},
                  {"TAVU_PRESENTATION_TRACE_PATH", (root_ / "t\nforged.log").string()}};
  ASSERT_TRUE(open_presentation_trace(startup(vars)));
  const auto lines = lines_of(err_.text());
  // The size is checked before lines[0] is read, and a count of one also covers the newline in the
  // path.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("target=ac\\nforged=1 "), std::string::npos);
}

}  // namespace
}  // namespace tavu::diagnostics
