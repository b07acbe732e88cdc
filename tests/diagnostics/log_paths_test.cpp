// Every log, trace and dump writer whose path holds a FIFO: the open never
// waits for a reader, nothing is written into the FIFO even when a reader
// is there, the writer says why on its error output, and the run goes on
// without that output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/diagnostics/frame_dump.h"
#include "client/diagnostics/log_openers.h"
#include "client/input/input_log.h"
#include "client/view3d/overlays/aim_logs.h"
#include "tests/common/temp_folder.h"
#include "tests/common/test_env.h"
#include "tests/diagnostics/diag_fixtures.h"

namespace tavu::diagnostics {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using diag_test::Captured;
using testing_env::lookup_of;
using testing_env::Vars;

// One writer: opens its output at the FIFO, returns what it said on its
// error output, and whether it went on with an output open.
struct FifoWriter {
  const char* name;
  std::string fifo_name;  // the path the writer is given, in the test's folder
  std::function<std::pair<bool, std::string>(const fs::path& folder, const fs::path& fifo)> open;
  std::string said;  // the first line said, "{}" standing for the FIFO's path
};

std::pair<bool, std::string> open_diagnostic_at(std::function<bool(const DiagnosticsStartup&)> opener, Vars vars) {
  Captured err;
  DiagnosticsStartup startup;
  startup.env = lookup_of(std::move(vars));
  startup.err = err.get();
  startup.clock = [] { return diag_test::base_instant(); };
  startup.terrain_summary = [] { return std::string("terrain_env"); };
  const bool open = opener(startup);
  return {open, err.text()};
}

std::pair<bool, std::string> open_input_log_at(input::InputLogSettings settings) {
  Captured out;
  Captured err;
  const auto log = input::setup_input_log(settings, input::InputLogHeader{}, out.get(), err.get());
  // The reason goes with the console lines; the error output says the log is off.
  return {!log.log_writers.empty(), diag_test::lines_of(out.text()).at(0) + "\n" + err.text()};
}

const std::vector<FifoWriter>& fifo_writers() {
  static const std::vector<FifoWriter> all = {
      {"net timing log", "net.log",
       [](const fs::path&, const fs::path& fifo) {
         return open_diagnostic_at([](const auto& s) { return open_net_timing_log(s).has_value(); },
                                   {{"TAVU_NET_TIMING_LOG", "1"}, {"TAVU_NET_TIMING_LOG_PATH", fifo.string()}});
       },
       "net_timing_log disabled=1 error=not a regular file"},
      {"frame phase log", "phase.log",
       [](const fs::path&, const fs::path& fifo) {
         return open_diagnostic_at([](const auto& s) { return open_frame_phase_log(s).has_value(); },
                                   {{"TAVU_FRAME_PHASE_LOG", "1"}, {"TAVU_FRAME_PHASE_LOG_PATH", fifo.string()}});
       },
       "frame_phase_log disabled=1 error=not a regular file"},
      {"local feel trace", "feel.log",
       [](const fs::path&, const fs::path& fifo) {
         return open_diagnostic_at([](const auto& s) { return open_local_feel_trace(s).has_value(); },
                                   {{"TAVU_LOCAL_FEEL_TRACE", "1"}, {"TAVU_LOCAL_FEEL_TRACE_PATH", fifo.string()}});
       },
       "local_feel_trace disabled=1 error=not a regular file"},
      {"presentation log", "presentation.log",
       [](const fs::path&, const fs::path& fifo) {
         return open_diagnostic_at([](const auto& s) { return open_presentation_log(s).has_value(); },
                                   {{"TAVU_PRESENTATION_LOG", "1"}, {"TAVU_PRESENTATION_LOG_PATH", fifo.string()}});
       },
       "presentation_log disabled=1 error=not a regular file"},
      {"presentation trace (the default file)", "Tavu/Logs/presentation-trace.log",
       [](const fs::path& folder, const fs::path&) {
         return open_diagnostic_at([](const auto& s) { return open_presentation_trace(s).has_value(); },
                                   {{"TAVU_PRESENTATION_TRACE_AIRCRAFT", "auto"}, {"LOCALAPPDATA", folder.string()}});
       },
       "presentation_trace disabled=1 error=not a regular file"},
      {"input log", "input-explicit.log",
       [](const fs::path&, const fs::path& fifo) {
         input::InputLogSettings settings;
         settings.explicit_path = fifo;
         return open_input_log_at(settings);
       },
       "input_log_warning path=\"{}\" error=\"not a regular file\"\ninput_log disabled=1 no writable candidate path"},
      {"input log (the default file, on by default)", "logs/input.log",
       [](const fs::path& folder, const fs::path&) {
         input::InputLogSettings settings;
         settings.logs_folder = folder / "logs";
         return open_input_log_at(settings);
       },
       "input_log_warning path=\"{}\" error=\"not a regular file\"\ninput_log disabled=1 no writable candidate path"},
      {"reticle cue log", "cue.log",
       [](const fs::path&, const fs::path& fifo) {
         std::string said;
         const auto log = view3d::open_reticle_cue_log(
             lookup_of({{"TAVU_RETICLE_CUE_LOG", "1"}, {"TAVU_RETICLE_CUE_LOG_PATH", fifo.string()}}),
             [&](std::string_view line) { said += std::string(line) + "\n"; });
         return std::pair{log->is_open(), said};
       },
       "reticle_cue_log_open_failed path={} error=not a regular file"},
      {"frame dump", "frame_000120.png",
       [](const fs::path&, const fs::path& fifo) {
         const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
         const auto written = write_whole_file(fifo, png);
         return std::pair{written.has_value(), written ? std::string() : written.error() + "\n"};
       },
       "not a regular file"},
  };
  return all;
}

std::string with_fifo_path(std::string text, const fs::path& fifo) {
  for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}", at)) text.replace(at, 2, fifo.string());
  return text;
}

class LogPaths : public testing_files::TempFolder {
 protected:
  // Runs the writer's open. Should it stall on the FIFO, the test fails and
  // a reader comes along to let it go, so the run ends either way.
  std::pair<bool, std::string> open_guarded(const FifoWriter& w, const fs::path& fifo) {
    auto done = std::async(std::launch::async, [&] { return w.open(root_, fifo); });
    if (done.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << w.name << ": the open waits on the FIFO";
      const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      done.wait();
      if (release >= 0) ::close(release);
    }
    return done.get();
  }
  fs::path make_fifo(const FifoWriter& w) {
    const fs::path fifo = root_ / w.fifo_name;
    fs::create_directories(fifo.parent_path());
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    return fifo;
  }
};

TEST_F(LogPaths, AFifoWithNoReaderIsRefusedAtOnce) {
  for (const auto& w : fifo_writers()) {
    const fs::path fifo = make_fifo(w);
    const auto [open, said] = open_guarded(w, fifo);
    EXPECT_FALSE(open) << w.name;
    EXPECT_EQ(said, with_fifo_path(w.said, fifo) + "\n") << w.name;
    fs::remove(fifo);
  }
}

TEST_F(LogPaths, AFifoWithAReaderGetsNothing) {
  for (const auto& w : fifo_writers()) {
    const fs::path fifo = make_fifo(w);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << w.name;
    const auto [open, said] = open_guarded(w, fifo);
    EXPECT_FALSE(open) << w.name;
    EXPECT_EQ(said, with_fifo_path(w.said, fifo) + "\n") << w.name;
    // Nothing in the FIFO: the end (no writer left) or "try again".
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << w.name << ": something was written into the FIFO";
    ::close(reader);
    fs::remove(fifo);
  }
}

}  // namespace
}  // namespace tavu::diagnostics
