// How long the client takes to show its first frame, seen from outside as a
// player sees it: the demo is started under an X server of the benchmark's
// own and the server is watched until the client's window is mapped and
// until its pixels hold a drawn frame. One iteration is one start of the
// program; its time is from the spawn to the first drawn frame.
//
//   window_ms          spawn to the window's first appearance (viewable)
//   window_to_frame_ms that appearance to the first drawn frame in it
//   load1              the system's 1-minute load average at the run's end
//
// A window counts as drawn once most sampled pixels (three rows across it)
// are neither near black nor the server's white background: an empty
// window shows one of the two. Figures depend on the machine's load; run
// it on a quiet one, repeated and interleaved, as bench/startup/measure
// does. TAVU_BENCH_CLIENT names another client binary to measure beside
// the built one (labelled "other"); TAVU_BENCH_SCREEN the X screen
// (default 2560x1600x24).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Status, Bool) must meet no other header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

pid_t spawn(std::vector<std::string> args, const std::vector<std::string>& env, int out_fd) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (out_fd >= 0) { posix_spawn_file_actions_adddup2(&actions, out_fd, 3); }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.empty() ? environ : envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends a child: SIGTERM, then SIGKILL after 5 s. Never signals pid 0 or below.
void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// An X server for the whole benchmark, with a white background.
class XServer {
 public:
  XServer() {
    const char* screen = std::getenv("TAVU_BENCH_SCREEN");
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = spawn({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen != nullptr ? screen : "2560x1600x24",
                  "-wr", "-nolisten", "tcp", "-noreset"},
                 {}, ready[1]);
    ::close(ready[1]);
    std::string number;
    char c = 0;
    while (pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (number.empty()) return;
    display_name_ = ":" + number;
    display_ = XOpenDisplay(display_name_.c_str());
  }
  ~XServer() {
    if (display_ != nullptr) XCloseDisplay(display_);
    stop(pid_);
  }
  Display* display() const { return display_; }
  const std::string& name() const { return display_name_; }

 private:
  pid_t pid_ = -1;
  std::string display_name_;
  Display* display_ = nullptr;
};

XServer& x_server() {
  static XServer server;
  return server;
}

// The one large viewable window on the server, if any.
std::optional<Window> viewable_window(Display* d) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable && a.width > 100) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Whether most pixels of three rows across the window are neither near
// black nor near white.
bool shows_a_frame(Display* d, Window w) {
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable) return false;
  int drawn = 0;
  int seen = 0;
  for (const int row : {a.height / 4, a.height / 2, a.height * 3 / 4}) {
    XImage* image = XGetImage(d, w, 0, row, static_cast<unsigned>(a.width), 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    for (int x = 0; x < image->width; x += 8) {
      const unsigned long p = XGetPixel(image, x, 0);
      const int sum = static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF));
      ++seen;
      if (sum > 30 && sum < 750) ++drawn;
    }
    XDestroyImage(image);
  }
  return seen > 0 && drawn * 2 > seen;
}

struct StartFigures {
  double window_ms = 0;
  double frame_ms = 0;
  bool complete = false;
};

StartFigures start_once(const std::string& client, const std::string& target, const fs::path& home) {
  XServer& x = x_server();
  StartFigures figures;
  if (x.display() == nullptr) return figures;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("TAVU_")) continue;
    env.push_back(entry);
  }
  // Its own folders and settings: no run reads or leaves a player's files.
  env.push_back("DISPLAY=" + x.name());
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("TAVU_PLAYER_SETTINGS_PATH=" + (home / "player-settings.json").string());
  env.push_back("TAVU_INPUT_LOG=0");
  const auto started = Clock::now();
  const pid_t pid = spawn({client, "--replay", TAVU_DEMO_REPLAY_DIR "/manifest.json", "--render-target", target,
                           "--window-mode", "windowed"},
                          env, -1);
  if (pid <= 0) return figures;
  Display* d = x.display();
  const auto previous = XSetErrorHandler(ignore_x_error);
  std::optional<Window> window;
  const auto deadline = started + std::chrono::seconds(30);
  while (Clock::now() < deadline && ::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (!window) {
      window = viewable_window(d);
      if (window) figures.window_ms = ms_between(started, Clock::now());
    }
    if (window && shows_a_frame(d, *window)) {
      figures.frame_ms = ms_between(started, Clock::now());
      figures.complete = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  stop(pid);
  // The window is gone before the next start looks for one.
  while (viewable_window(d)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return figures;
}

void BM_StartToFirstFrame(benchmark::State& state, std::string client, std::string target) {
  const fs::path home = fs::temp_directory_path() / ("tavu-bench-startup-" + std::to_string(::getpid()));
  fs::create_directories(home);
  double window_ms = 0;
  double window_to_frame_ms = 0;
  for (auto _ : state) {
    const auto figures = start_once(client, target, home);
    if (!figures.complete) {
      state.SkipWithError("no drawn frame within 30 s (no X server, or the client failed)");
      break;
    }
    state.SetIterationTime(figures.frame_ms / 1000.0);
    window_ms += figures.window_ms;
    window_to_frame_ms += figures.frame_ms - figures.window_ms;
  }
  double load[1] = {0};
  if (::getloadavg(load, 1) != 1) load[0] = -1;
  state.counters["window_ms"] = benchmark::Counter(window_ms, benchmark::Counter::kAvgIterations);
  state.counters["window_to_frame_ms"] = benchmark::Counter(window_to_frame_ms, benchmark::Counter::kAvgIterations);
  state.counters["load1"] = load[0];
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

double smallest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

const bool registered = [] {
  std::vector<std::pair<std::string, std::string>> clients{{"built", TAVU_CLIENT_BINARY}};
  if (const char* other = std::getenv("TAVU_BENCH_CLIENT"); other != nullptr && *other != '\0')
    clients.emplace_back("other", other);
  for (const auto& [label, path] : clients) {
    for (const char* target : {"640x480", "1920x1440"}) {
      benchmark::RegisterBenchmark(("StartToFirstFrame/" + label + "/" + target).c_str(), BM_StartToFirstFrame, path,
                                   std::string(target))
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", smallest)
          ->ComputeStatistics("max", largest);
    }
  }
  return true;
}();

}  // namespace
