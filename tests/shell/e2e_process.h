#pragma once
// The built program as a child of an end-to-end test: started with exactly
// the environment the test gives it, its output read from two pipes without
// blocking, and an X server of the test's own for its window.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavu::shell::e2e {

struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// Runs argv[0] with exactly `env` and its standard output and error on pipes.
Child spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

// Adds the named variables of this process that are set (and not already in
// `env`) to `env`: the path and the sanitizers' options a child needs.
void keep_from_parent(std::map<std::string, std::string>& env, std::initializer_list<const char*> names);

// The environment of a client on X display `display`: SDL on X11 without
// sound, its per-user folders made under `root` and no session bus (so no
// stored token is found), plus the path and sanitizer options of this process.
std::map<std::string, std::string> client_environment(const std::string& display, const std::filesystem::path& root);

// Reads what arrives on `fd` within `timeout`; false at end of file.
bool read_some(int fd, std::string& into, std::chrono::milliseconds timeout);

// What a child printed so far.
struct Output {
  std::string out;
  std::string err;
  // Takes what is waiting on both pipes, waiting at most `timeout` on each.
  void take(const Child& child, std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
};

// Asks the child to end (SIGTERM); false when there is no running child.
// Never signals a pid of 0 or below: kill(-1) would reach every process
// this user may signal, once the child was reaped or never started.
bool terminate(const Child& child);

// The exit status once the child has ended (128 + signal when killed), or
// none while it runs.
std::optional<int> exited(Child& child);

// Waits at most `limit` for the child to end, reading its output meanwhile;
// kills it after that and returns -1. Closes the pipes.
int wait_exit(Child& child, Output& output, std::chrono::seconds limit);

// Reads the child's output until `done` holds for it; false when `limit`
// passed or the child closed its standard output first.
bool wait_output(Child& child, Output& output, const std::function<bool(const Output&)>& done,
                 std::chrono::milliseconds limit);

// The game menu's dialogs, in reference pixels of a 640 x 480 screen.
// A window's pixels, 0xAARRGGBB row by row.
struct WindowPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> argb;
};

struct DialogPanel {
  int w;
  int h;
};
inline constexpr DialogPanel kGameMenuPanel{264, 154};
inline constexpr DialogPanel kQuitPanel{260, 96};

// An X server on a display of its own; stopped when dropped. Not ready when
// Xvfb, xdotool or import is missing.
class XServer {
 public:
  explicit XServer(std::string screen = "1024x768x24");
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ready() const { return ready_; }
  const std::string& display() const { return display_; }
  // Runs an X tool on this display, stopped after `limit` seconds; its
  // standard output.
  std::string tool(const std::string& command, int limit = 20) const;
  // The first window of process `pid`, or empty.
  std::string window_of(pid_t pid) const;
  // The first window of process `pid` once it has one, or empty after `limit`.
  std::string wait_window(pid_t pid, std::chrono::milliseconds limit) const;
  // The title of `window`, without the line end.
  std::string window_title(const std::string& window) const;
  // Gives `window` the keyboard, as a player's click would, and waits (at
  // most 20 s) until it has it; false when it never did.
  bool focus(const std::string& window) const;
  // What `window` shows now, read from the X server in this process: on a
  // loaded machine a capture through ImageMagick's import and convert took
  // 5 to 15 s a step, longer than a test gives a picture to appear. Nothing
  // while the window is not viewable.
  std::optional<WindowPicture> grab(const std::string& window) const;
  // Whether `window` shows more than one colour; if so, the picture is kept
  // in `png`.
  bool drawn(const std::string& window, const std::string& png) const;
  // The number of pixels in which two captures differ.
  long pixels_differing(const std::string& png_a, const std::string& png_b) const;
  // Whether `window` shows a dialog of the game menu: a panel of `width` x
  // `height` reference pixels (of a 640 x 480 screen) centred in the window,
  // framed in amber. If so, the picture is kept in `png`.
  bool shows_dialog(const std::string& window, const std::string& png, DialogPanel panel) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
  bool ready_ = false;
};

}  // namespace tavu::shell::e2e
