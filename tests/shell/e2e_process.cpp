/*
 * Runs a program under test as a child process with its output in pipes, and gives it a private X
 * server whose windows can be driven with xdotool and read back as pixels. The server is started
 * first, its display name goes into the child's environment through client_environment, and spawn
 * returns the process id with the read ends of both pipes. Output then gathers the text through
 * read_some while a test waits for a condition. wait_exit comes last, because it collects the
 * process, drains both pipes and closes them.
 */
#include "tests/shell/e2e_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/common/png_golden.h"

// Last: Xlib defines macros (None, Status, Bool) that other headers would meet.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// POSIX leaves this declaration to the program. It hands the parent's whole environment to Xvfb,
// while spawn passes on just the map it is given.
extern char** environ;

namespace tavu::shell::e2e {

// argv_text[0] must be a path, since posix_spawn does not search PATH. The parent closes its write
// ends after the start; with them open, reading would never reach the end of the output.
Child spawn(const std::vector<std::string>& argv_text, const std::map<std::string, std::string>& env) {
  std::vector<std::string> args = argv_text;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  // Pointers are taken only once env_text is complete: growing the vector moves short strings and
  // would leave earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  Child child;
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child. The copies made at 1 and 2 do not
  // carry the flag and stay open there.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return child;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // posix_spawn returns an error number and leaves the process id unspecified when it fails, so -1
  // is set to mark that there is no child.
  if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  child.out = out_pipe[0];
  child.err = err_pipe[0];
  return child;
}

// A name unset in the parent stays unset instead of becoming empty, and emplace never replaces a
// value already in the map.
void keep_from_parent(std::map<std::string, std::string>& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (const char* value = std::getenv(name)) env.emplace(name, value);
  }
}

// Starts from an empty map so that the settings and session of whoever runs the tests do not reach
// the program. Its folders all lie under root, and the session bus address names a path that is
// not created here.
std::map<std::string, std::string> client_environment(const std::string& display, const std::filesystem::path& root) {
  std::map<std::string, std::string> env{
      {"DISPLAY", display},
      {"SDL_VIDEODRIVER", "x11"},
      {"SDL_AUDIODRIVER", "dummy"},
      {"LOCALAPPDATA", (root / "local").string()},
      {"XDG_DATA_HOME", (root / "data").string()},
      {"XDG_CONFIG_HOME", (root / "config").string()},
      {"XDG_RUNTIME_DIR", (root / "runtime").string()},
      {"HOME", (root / "home").string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "runtime" / "no-bus").string()},
  };
  keep_from_parent(env, {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"});
  for (const char* folder : {"local", "data", "config", "runtime", "home"})
    std::filesystem::create_directories(root / folder);
  return env;
}

// Returns whether the descriptor is still worth reading, not whether text came: a timeout returns
// true with `into` unchanged, while the end of the stream, a read error or a negative descriptor
// returns false. One call takes at most 4096 bytes.
bool read_some(int fd, std::string& into, std::chrono::milliseconds timeout) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return true;
  char buffer[4096];
  const auto n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

void Output::take(const Child& child, std::chrono::milliseconds timeout) {
  // A few reads each: a burst of lines can take more than one.
  for (int i = 0; i < 16; ++i) {
    const auto out_size = out.size();
    const auto err_size = err.size();
    // Only the first read waits. Later rounds just collect what is already there, and the loop
    // stops at the first round that adds nothing to either stream.
    read_some(child.out, out, i == 0 ? timeout : std::chrono::milliseconds(0));
    read_some(child.err, err, std::chrono::milliseconds(0));
    if (out.size() == out_size && err.size() == err_size) break;
  }
}

// The test for a positive id matters because kill treats 0 and -1 as whole groups of processes.
// This only sends the signal; the child still has to be collected.
bool terminate(const Child& child) { return child.pid > 0 && ::kill(child.pid, SIGTERM) == 0; }

// Empty while the child runs. A child ended by a signal gives 128 plus its number, as shells do,
// so SIGTERM (15) gives 143. The status is handed out once: the id is then forgotten because the
// system may reuse it, and later calls return -1.
std::optional<int> exited(Child& child) {
  if (child.pid <= 0) return -1;
  int status = 0;
  if (::waitpid(child.pid, &status, WNOHANG) != child.pid) return std::nullopt;
  child.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int wait_exit(Child& child, Output& output, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<int> status;
  while (!status && std::chrono::steady_clock::now() < deadline) {
    // Reading goes on while waiting, since a child that fills a pipe nobody reads would block and
    // never exit.
    output.take(child, std::chrono::milliseconds(20));
    status = exited(child);
  }
  if (!status && child.pid > 0) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    child.pid = -1;
    status = -1;
  }
  // What is still in the pipes after the end, until both close. A process
  // the child left behind may hold them open: the drain is bounded too.
  const auto drained_by = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  bool out_open = true;
  bool err_open = true;
  while ((out_open || err_open) && std::chrono::steady_clock::now() < drained_by) {
    if (out_open) out_open = read_some(child.out, output.out, std::chrono::milliseconds(20));
    if (err_open) err_open = read_some(child.err, output.err, std::chrono::milliseconds(20));
  }
  ::close(child.out);
  ::close(child.err);
  child.out = child.err = -1;
  return *status;
}

bool wait_output(Child& child, Output& output, const std::function<bool(const Output&)>& done,
                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the first read, so text gathered earlier counts. It sees the
  // whole output so far, not just the newest piece.
  while (!done(output)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!read_some(child.out, output.out, std::chrono::milliseconds(50))) return done(output);
    read_some(child.err, output.err, std::chrono::milliseconds(0));
  }
  return true;
}

namespace {

// Xlib reports a failed request through a process-wide handler whose default
// ends the process; a window that went away must only fail the grab.
bool x_request_failed = false;
// Sets a flag for grab to look at, which clears it before its first request. Xlib ignores the
// return value.
int note_x_error(Display*, XErrorEvent*) {
  x_request_failed = true;
  return 0;
}

// Moves the masked bits down and stretches them to 0..255. For a five-bit mask 0xF800 the shift is
// 11 and the top is 31, so 31 becomes 255 and 16 becomes 131. An empty mask returns early because
// it would lead to a division by zero.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long top = mask >> shift;
  return static_cast<std::uint32_t>(value * 255 / top);
}

// An empty name means no picture file is wanted and counts as success. A failed write makes the
// calling check fail.
bool keep(const std::string& png, const WindowPicture& picture) {
  return png.empty() ||
         testing_golden::write_png(png, testing_golden::Picture{picture.width, picture.height, picture.argb});
}

}  // namespace

// Any failure returns early with ready_ left unset, which lets a test skip itself.
XServer::XServer(std::string screen) {
  if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null") != 0)
    return;
  // The server takes the first free display itself and writes its number
  // once it accepts clients: tests running side by side never share one.
  int ready_pipe[2];
  if (::pipe2(ready_pipe, O_CLOEXEC) != 0) return;
  // -noreset: by default the server resets when its last client leaves, and
  // a client connecting meanwhile (the program under test, right after an
  // xdotool call) is refused.
  std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", "3",   "-screen", "0",
                                screen,          "-nolisten",  "tcp", "-noreset"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The target has to be the number given after -displayfd above.
  posix_spawn_file_actions_adddup2(&actions, ready_pipe[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready_pipe[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The number may arrive in pieces, so reading goes on to the newline. A server that exits early
  // closes the pipe and ends the loop before the 20 seconds are over.
  while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (!read_some(ready_pipe[0], number, std::chrono::milliseconds(100))) break;
  }
  ::close(ready_pipe[0]);
  if (number.empty() || number.find('\n') == std::string::npos) return;
  // "99\n" becomes ":99".
  display_ = ":" + number.substr(0, number.find('\n'));
  ready_ = true;
}

// Runs for a server that started but never became ready as well. Waiting for it leaves no zombie
// behind.
XServer::~XServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Returns what the command printed. A failure, a timeout and a command with nothing to say all
// look the same, an empty string. After `limit` seconds the command is asked to stop, and two
// seconds later it is killed.
std::string XServer::tool(const std::string& command, int limit) const {
  std::string out;
  // Bounded: an X tool stuck on a busy server fails its step instead of
  // holding the whole test until the runner's time limit, with nothing said.
  FILE* p = ::popen(
      ("DISPLAY=" + display_ + " timeout -k 2 " + std::to_string(limit) + " " + command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  ::pclose(p);
  return out;
}

// One process can own several windows: "12\n34\n" gives "12". No match gives an empty string.
std::string XServer::window_of(pid_t pid) const {
  const auto found = tool("xdotool search --pid " + std::to_string(pid));
  return found.substr(0, found.find('\n'));
}

// Searches once before looking at the clock, so even a zero limit gets one try. Empty when no
// window came in time.
std::string XServer::wait_window(pid_t pid, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto window = window_of(pid);
  while (window.empty() && std::chrono::steady_clock::now() < deadline) {
    ::usleep(100'000);
    window = window_of(pid);
  }
  return window;
}

std::string XServer::window_title(const std::string& window) const {
  auto title = tool("xdotool getwindowname " + window);
  if (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

// The click is sent once, outside the loop, so retries do not press the button in the program
// again. Focus is then requested and read back until the server names this window, because keys
// sent earlier could go elsewhere.
bool XServer::focus(const std::string& window) const {
  tool("xdotool mousemove --window " + window + " 100 100 click 1");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    tool("xdotool windowfocus " + window);
    auto focused = tool("xdotool getwindowfocus");
    if (!focused.empty() && focused.back() == '\n') focused.pop_back();
    if (focused == window) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(50'000);
  }
}

std::optional<WindowPicture> XServer::grab(const std::string& window) const {
  char* end = nullptr;
  const unsigned long id = std::strtoul(window.c_str(), &end, 10);
  // The id must be a plain decimal number to its last character, as xdotool prints it.
  if (window.empty() || *end != '\0') return std::nullopt;
  Display* display = XOpenDisplay(display_.c_str());
  if (display == nullptr) return std::nullopt;
  const auto previous = XSetErrorHandler(note_x_error);
  x_request_failed = false;
  std::optional<WindowPicture> picture;
  XWindowAttributes attributes{};
  // Only a viewable window is read: asking for the image of an unmapped one is an X error.
  if (XGetWindowAttributes(display, id, &attributes) != 0 && !x_request_failed && attributes.map_state == IsViewable &&
      attributes.width > 0 && attributes.height > 0) {
    XImage* image = XGetImage(display, id, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    // Waits until the server has handled the requests, so that an error they caused has set the
    // flag before it is read.
    XSync(display, False);
    if (image != nullptr && !x_request_failed) {
      WindowPicture p{static_cast<std::uint32_t>(image->width), static_cast<std::uint32_t>(image->height), {}};
      p.argb.reserve(std::size_t{p.width} * p.height);
      for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
          const unsigned long pixel = XGetPixel(image, x, y);
          // Packs alpha, red, green and blue from the top byte down with alpha full, so rgb(216,
          // 166, 87) is stored as 0xFFD8A657.
          p.argb.push_back(0xFF000000u | channel(pixel, image->red_mask) << 16 |
                           channel(pixel, image->green_mask) << 8 | channel(pixel, image->blue_mask));
        }
      }
      picture = std::move(p);
    }
    if (image != nullptr) XDestroyImage(image);
  }
  // Late errors must still meet the handler above, so the queue is emptied before the previous one
  // is put back.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return picture;
}

// A window of a single colour counts as not drawn yet. The picture is written only when the
// colours vary.
bool XServer::drawn(const std::string& window, const std::string& png) const {
  const auto picture = grab(window);
  if (!picture || picture->argb.empty()) return false;
  const std::uint32_t first = picture->argb.front();
  const bool varies = std::ranges::any_of(picture->argb, [first](std::uint32_t p) { return p != first; });
  return varies && keep(png, *picture);
}

bool XServer::shows_dialog(const std::string& window, const std::string& png, DialogPanel panel) const {
  const auto picture = grab(window);
  if (!picture) return false;
  const auto window_w = static_cast<std::int64_t>(picture->width);
  const auto window_h = static_cast<std::int64_t>(picture->height);
  // The panel's top edge in window pixels, as the game scales it.
  const std::int64_t w = (panel.w * window_w + 320) / 640;
  const std::int64_t h = (panel.h * window_h + 240) / 480;
  const std::int64_t x = (window_w - w) / 2;
  const std::int64_t y = (window_h - h) / 2;
  if (w <= 0 || x < 0 || y < 0 || y >= window_h) return false;
  // The share of the edge's pixels that are the frame's amber, rgb(216, 166, 87).
  constexpr std::uint32_t kAmber = 0xFFD8A657u;
  const auto row = picture->argb.begin() + y * window_w;
  const auto amber = std::count(row + x, row + x + w, kAmber);
  // More than nine tenths in whole numbers: for an edge of 640 pixels, 577 amber ones pass and 576
  // do not.
  return amber * 10 > w * 9 && keep(png, *picture);
}

// Counts the pixels that differ between two picture files; null: discards the difference picture.
// Returns -1 when the pipe cannot be opened or nothing is printed, so a caller has to rule that
// out before testing for a small count.
long XServer::pixels_differing(const std::string& png_a, const std::string& png_b) const {
  // compare writes its measure on standard error.
  FILE* p = ::popen(("compare -metric AE " + png_a + " " + png_b + " null: 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buffer[128] = {};
  const bool read = std::fgets(buffer, sizeof buffer, p) != nullptr;
  ::pclose(p);
  return read ? std::atol(buffer) : -1;
}

}  // namespace tavu::shell::e2e
