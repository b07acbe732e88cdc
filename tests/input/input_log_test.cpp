/*
 * Checks the input log from single strings up to a stream of events: quoting, settings read
 * through a lookup function instead of the real environment, the header and file that
 * setup_input_log produces, and the cap on event lines. Log files go under a TempDir and console
 * output into ConsoleCapture objects, so a test can compare file, console and error stream as
 * plain text. The setup tests fill in an InputLogSettings, run the setup and then look at what
 * reached each of the three.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "client/input/flight_input_events.h"
#include "client/input/input_log.h"
#include "support/text.h"
#include "fake_backend.h"
#include "test_events.h"

namespace tavu::input {
namespace {

namespace fs = std::filesystem;
using namespace test;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The map is moved into the lambda, so the returned lookup owns its values and outlives the call.
// A name that is absent gives nullopt, which the settings tests keep apart from a variable set to
// an empty string.
EnvLookup env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// A folder of its own for one test, removed with everything in it when the object goes out of
// scope.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tavu-input-XXXXXX").string();
    // mkdtemp replaces the six X characters inside the buffer it is given, so the pattern has to
    // be a mutable string. The pointer it returns points into that buffer, and path_ takes a copy
    // before the string dies.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The error_code overload reports a failed removal without throwing, since an exception
    // leaving a destructor would end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(InputLogQuote, EscapesQuotesBackslashesAndControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\\b\"c", R"("a\\b\"c")"},
      {"", R"("")"},
      {"Pad\nforged_line=1", R"("Pad\nforged_line=1")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\r\t\x1b\x7f", R"("\r\t\x1b\x7f")"},
      {"caf\xc3\xa9 \xe2\x80\x94 ok", "\"caf\xc3\xa9 \xe2\x80\x94 ok\""},
      {"c1 \xc2\x85", R"("c1 \u{0085}")"},
      {"bad \xff\xc3", R"("bad \xff\xc3")"},
      {"overlong \xc0\xaf", R"("overlong \xc0\xaf")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quote_input_log_text(in), want);
}

TEST(InputLogSettings, SwitchWords) {
  // Only the all-lower and all-upper spellings switch the log off, after trimming that also covers
  // the ideographic space U+3000. "Off" in mixed case, an empty value and "o ff" leave it on.
  const std::map<std::string, bool> cases = {
      {"0", false},   {"no", false},      {"off", false},   {"false", false}, {"NO", false},
      {"OFF", false}, {"FALSE", false},   {" off ", false}, {"\t0\n", false}, {"\xe3\x80\x80off", false},
      {"Off", true},  {"disabled", true}, {"1", true},      {"", true},       {"o ff", true},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(read_input_log_settings(env({{"TAVU_INPUT_LOG", value}}), std::nullopt).enabled, want)
        << '"' << value << '"';
  }
  // An unset variable means the same as an empty one: enabled.
  EXPECT_TRUE(read_input_log_settings(env({}), std::nullopt).enabled);
}

TEST(InputLogSettings, ExplicitPathIsTrimmedAndBlankIgnored) {
  EXPECT_FALSE(read_input_log_settings(env({{"TAVU_INPUT_LOG_PATH", "  "}}), std::nullopt).explicit_path);
  // Only the ends are trimmed; the space inside "x y.log" belongs to the file name.
  auto settings = read_input_log_settings(env({{"TAVU_INPUT_LOG_PATH", " /tmp/x y.log\n"}}), fs::path("/logs"));
  EXPECT_EQ(settings.explicit_path, fs::path("/tmp/x y.log"));
  EXPECT_EQ(settings.logs_folder, fs::path("/logs"));
}

TEST(InputLogSettings, TrimHandlesUnicodeSpaceAndMalformedText) {
  EXPECT_EQ(support::trim_unicode_white_space("\xc2\xa0 a b\xe2\x80\x83"), "a b");
  // The stray byte ff is not white space, so trimming stops there and keeps it. The next case is a
  // three-byte sequence cut after two bytes, which must also come back whole.
  EXPECT_EQ(support::trim_unicode_white_space(" \xff "), "\xff");
  EXPECT_EQ(support::trim_unicode_white_space("\xe2\x80"), "\xe2\x80");
  EXPECT_EQ(support::trim_unicode_white_space("   "), "");
}

InputLogHeader header() {
  InputLogHeader h;
  h.started_unix_ms = 1700000000123;
  h.sdl_runtime_version = "2.26.5";
  h.sdl_compile_version = "2.26.4";
  h.sdl_revision = "rev";
  // One hint has a value and one has none: the first is logged quoted as "0", the second as a bare
  // dash.
  h.hints = {{"SDL_JOYSTICK_HIDAPI", std::string("0")}, {"SDL_JOYSTICK_THREAD", std::nullopt}};
  return h;
}

TEST(InputLogSetup, WritesToTheLogsFolderAndTheConsole) {
  TempDir dir;
  // Neither Tavu nor Logs exists yet, so the setup has to create both.
  fs::path logs = dir.path() / "Tavu" / "Logs";
  ConsoleCapture out;
  ConsoleCapture err;
  InputLogSettings settings;
  settings.logs_folder = logs;
  {
    // The log lives only inside this block, so it is destroyed before its file is read back.
    InputLog log = setup_input_log(settings, header(), out.file(), err.file());
    ASSERT_EQ(log.log_writers.size(), 1u);
    append_input_log_line(log, "device line");
  }
  const std::string want =
      "input_diagnostics started_unix_ms=1700000000123 target_os=linux sdl_runtime_version=2.26.5 "
      "sdl_compile_version=2.26.4 sdl_revision=rev\n"
      "input_log enabled=1 path=\"" +
      (logs / "input.log").string() +
      "\"\n"
      "input_sdl_hint name=SDL_JOYSTICK_HIDAPI value=\"0\"\n"
      "input_sdl_hint name=SDL_JOYSTICK_THREAD value=-\n"
      "device line\n";
  EXPECT_EQ(read_file(logs / "input.log"), want);
  EXPECT_EQ(out.text(), want);
  EXPECT_EQ(err.text(), "");
}

TEST(InputLogSetup, ExplicitPathIsTheOnlyFileAndIsTruncated) {
  TempDir dir;
  fs::path explicit_path = dir.path() / "deep" / "er" / "mine.log";
  fs::path logs = dir.path() / "Logs";
  fs::create_directories(explicit_path.parent_path());
  std::ofstream(explicit_path) << "old content that must go\n";
  InputLogSettings settings;
  settings.explicit_path = explicit_path;
  // Both destinations are set, and the explicit path must win: no input.log may appear in the logs
  // folder.
  settings.logs_folder = logs;
  ConsoleCapture out;
  { setup_input_log(settings, header(), out.file(), out.file()); }
  std::string text = read_file(explicit_path);
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_TRUE(text.starts_with("input_diagnostics "));
  EXPECT_FALSE(fs::exists(logs / "input.log"));
}

TEST(InputLogSetup, UnwritablePathWarnsAndKeepsTheConsole) {
  TempDir dir;
  fs::path blocker = dir.path() / "file";
  std::ofstream(blocker) << "x";
  InputLogSettings settings;
  settings.explicit_path = blocker / "input.log";  // its parent is a file
  ConsoleCapture out;
  ConsoleCapture err;
  InputLog log = setup_input_log(settings, header(), out.file(), err.file());
  EXPECT_TRUE(log.log_writers.empty());
  EXPECT_EQ(err.text(), "input_log disabled=1 no writable candidate path\n");
  auto lines = out.lines();
  ASSERT_GE(lines.size(), 3u);
  // The text after error=" comes from the system, so only the part before it is compared.
  EXPECT_TRUE(lines[0].starts_with("input_log_warning path=\"" + (blocker / "input.log").string() + "\" error=\""))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with("input_diagnostics "));
  EXPECT_EQ(lines[2], "input_log enabled=0");
}

TEST(InputLogSetup, SwitchedOffWritesNoFileButStillPrints) {
  TempDir dir;
  InputLogSettings settings;
  settings.enabled = false;
  settings.logs_folder = dir.path();
  ConsoleCapture out;
  ConsoleCapture err;
  InputLog log = setup_input_log(settings, header(), out.file(), err.file());
  EXPECT_FALSE(fs::exists(dir.path() / "input.log"));
  EXPECT_EQ(err.text(), "");
  auto lines = out.lines();
  // The four lines are the diagnostics line, enabled=0 and the two hints of header(). A warning
  // line would make it five.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "input_log enabled=0");
}

TEST(InputLogEvents, StopsAfter256EventLinesButKeepsHotplugLines) {
  TempDir dir;
  ConsoleCapture out;
  InputDevicesOptions options;
  auto backend = std::make_shared<FakeBackend>();
  backend->devices = {fake_device(std::nullopt, "Stick", 1)};
  options.backend = backend;
  options.log_settings.logs_folder = dir.path();
  options.console = out.file();
  // Both consoles share one capture, so a message sent only to the error console would break the
  // final comparison with the file.
  options.error_console = out.file();
  InputDevices devices = init_input_devices(std::move(options));
  FlightControlState state;
  // Of the 300 identical events, the first 256 are logged and the other 44 leave no line, apart
  // from a single notice that logging stopped.
  for (int i = 0; i < 300; ++i) handle_flight_input_event(devices, joystick_axis_event(1, 0, 100), state);
  // Sent after the cap is reached, to show that hotplug lines are not counted against it.
  handle_flight_input_event(devices, device_event(SDL_JOYDEVICEADDED, 0), state);

  std::string text = read_file(dir.path() / "input.log");
  std::size_t events = 0;
  std::size_t stops = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("input_event ")) ++events;
    if (line == "input_event_logging_stopped limit=256") ++stops;
  }
  EXPECT_EQ(events, 256u);
  EXPECT_EQ(stops, 1u);
  EXPECT_NE(text.find("input_hotplug added kind=joystick index=0\n"), std::string::npos);
  EXPECT_EQ(devices.log.event_lines, 256u);
  EXPECT_EQ(out.text(), text);
}

}  // namespace
}  // namespace tavu::input
