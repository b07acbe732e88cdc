/*
 * Lets input code run without hardware: a test fills a plain vector of device descriptions, and
 * the backend answers the enumeration, open and read calls from it. Opened handles hold a pointer
 * back to the backend and an index instead of a copy, so a reading changed after the open shows up
 * in the next read. Opens, closes and subsystem quits go into one shared string log, in order, for
 * tests to compare. A separate capture class collects console output in a temporary file and hands
 * it back as text.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/input/device_backend.h"

namespace tavu::input::test {

// A scripted device list standing in for SDL's joystick enumeration.
struct FakeDevice {
  std::optional<std::string> controller_name;  // set: SDL maps it as a game controller
  std::optional<std::string> joystick_name;
  std::uint32_t instance_id = 0;
  bool fails_to_open = false;
  // Reported as they stand when the device is opened as a joystick. Reads are not checked against
  // them, so a reading may exist for an index past the count.
  std::uint32_t axes = 4, buttons = 12, hats = 1;
  // Present readings.
  std::map<int, std::int16_t> axis_values;
  // A button without an entry reads as released, while a missing axis or hat makes a joystick read
  // return nullopt.
  std::map<int, bool> buttons_down;
  std::map<int, std::uint8_t> hat_values;
};

inline FakeDevice fake_device(std::optional<std::string> controller_name, std::optional<std::string> joystick_name,
                              std::uint32_t instance_id) {
  FakeDevice device;
  device.controller_name = std::move(controller_name);
  device.joystick_name = std::move(joystick_name);
  device.instance_id = instance_id;
  return device;
}

class FakeBackend : public DeviceBackend {
 public:
  // The position in the vector is the device index. Handles look their entry up again on each
  // read, so appending is fine while one is open, but erasing shifts the indices.
  std::vector<FakeDevice> devices;
  bool controller_subsystem_fails = false;
  bool joystick_subsystem_fails = false;
  bool count_fails = false;
  std::vector<std::string> calls;  // "quit controller", "open joystick 1", ...

  std::expected<void, std::string> init_subsystem(InputSubsystem s) override {
    bool fails = s == InputSubsystem::GameController ? controller_subsystem_fails : joystick_subsystem_fails;
    if (fails) return std::unexpected(std::string("no such subsystem"));
    return {};
  }
  void quit_subsystem(InputSubsystem s) override {
    calls.push_back(s == InputSubsystem::GameController ? "quit controller" : "quit joystick");
  }
  std::expected<int, std::string> device_count(InputSubsystem) override {
    if (count_fails) return std::unexpected(std::string("count broke"));
    return static_cast<int>(devices.size());
  }
  bool is_game_controller(int i) override { return valid(i) && devices[i].controller_name.has_value(); }
  std::optional<std::string> controller_name(int i) override {
    return valid(i) ? devices[i].controller_name : std::nullopt;
  }
  std::optional<std::string> joystick_name(int i) override {
    return valid(i) ? devices[i].joystick_name : std::nullopt;
  }
  std::optional<std::string> guid_text(int i) override {
    if (!valid(i)) return std::nullopt;
    return "0300000000000000000000000000000" + std::to_string(i);
  }

  std::expected<OpenedController, std::string> open_controller(int i) override {
    // Logged before the checks, so a failed attempt leaves an entry too.
    calls.push_back("open controller " + std::to_string(i));
    if (!valid(i) || devices[i].fails_to_open) return std::unexpected(std::string("device busy"));
    OpenedController out;
    // The handle's destructor writes to the call log, so the backend must outlive it.
    out.device = std::make_unique<Pad>(this, i);
    out.instance_id = devices[i].instance_id;
    out.name = devices[i].controller_name;
    return out;
  }
  std::expected<OpenedJoystick, std::string> open_joystick(int i) override {
    calls.push_back("open joystick " + std::to_string(i));
    if (!valid(i) || devices[i].fails_to_open) return std::unexpected(std::string("device busy"));
    OpenedJoystick out;
    out.device = std::make_unique<Stick>(this, i);
    out.instance_id = devices[i].instance_id;
    out.name = devices[i].joystick_name;
    out.axis_count = devices[i].axes;
    out.button_count = devices[i].buttons;
    out.hat_count = devices[i].hats;
    return out;
  }
  InputLogHeader log_header() override {
    InputLogHeader header;
    header.sdl_runtime_version = "2.26.5";
    header.sdl_compile_version = "2.26.5";
    header.sdl_revision = "test";
    header.hints = {{"SDL_JOYSTICK_HIDAPI", std::string("0")}, {"SDL_JOYSTICK_THREAD", std::nullopt}};
    return header;
  }

 private:
  // Guards the by-index queries and opens, because operator[] checks no bounds; with two devices,
  // 0 and 1 pass.
  bool valid(int i) const { return i >= 0 && static_cast<std::size_t>(i) < devices.size(); }

  struct Pad : ControllerDevice {
    Pad(FakeBackend* b, int i) : backend(b), index(i) {}
    ~Pad() override { backend->calls.push_back("close controller " + std::to_string(index)); }
    std::int16_t axis(int a) override {
      auto& d = backend->devices[index];
      // This interface has no way to say "no reading", so a missing axis is centred at 0.
      return d.axis_values.count(a) ? d.axis_values[a] : 0;
    }
    // operator[] inserts false for an unknown button, so a read can add an entry.
    bool button(int b) override { return backend->devices[index].buttons_down[b]; }
    FakeBackend* backend;
    int index;
  };
  struct Stick : JoystickDevice {
    Stick(FakeBackend* b, int i) : backend(b), index(i) {}
    ~Stick() override { backend->calls.push_back("close joystick " + std::to_string(index)); }
    std::optional<std::int16_t> axis(int a) override {
      auto& d = backend->devices[index];
      if (!d.axis_values.count(a)) return std::nullopt;
      return d.axis_values[a];
    }
    std::optional<bool> button(int b) override { return backend->devices[index].buttons_down[b]; }
    std::optional<std::uint8_t> hat(int h) override {
      auto& d = backend->devices[index];
      if (!d.hat_values.count(h)) return std::nullopt;
      return d.hat_values[h];
    }
    FakeBackend* backend;
    int index;
  };
};

// Captures what the input log echoes to the console.
class ConsoleCapture {
 public:
  ConsoleCapture() : file_(std::tmpfile()) {}
  ~ConsoleCapture() { std::fclose(file_); }
  // A copy would close the same stream twice.
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    // Puts the position back at the end so that later output is appended after a read.
    std::fseek(file_, 0, SEEK_END);
    return out;
  }
  // Splits at newlines and drops an unfinished last line: "a\nb" gives just "a".
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::string all = text();
    std::size_t start = 0;
    for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(all.substr(start, nl - start));
    }
    return out;
  }

 private:
  std::FILE* file_;
};

}  // namespace tavu::input::test
