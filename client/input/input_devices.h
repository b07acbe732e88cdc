#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <SDL_events.h>

#include "client/input/device_backend.h"
#include "client/input/input_env.h"
#include "client/input/input_log.h"

namespace tavu::input {

inline constexpr std::string_view kNoDeviceStatus = "no joystick/gamepad detected; keyboard controls active";

// A started SDL input subsystem, released when dropped (SDL counts users).
class SubsystemLease {
 public:
  SubsystemLease(std::shared_ptr<DeviceBackend> backend, InputSubsystem subsystem)
      : backend_(std::move(backend)), subsystem_(subsystem) {}
  ~SubsystemLease() {
    if (backend_) backend_->quit_subsystem(subsystem_);
  }
  SubsystemLease(SubsystemLease&& other) noexcept : backend_(std::move(other.backend_)), subsystem_(other.subsystem_) {}
  SubsystemLease& operator=(SubsystemLease&&) = delete;
  SubsystemLease(const SubsystemLease&) = delete;
  SubsystemLease& operator=(const SubsystemLease&) = delete;

 private:
  std::shared_ptr<DeviceBackend> backend_;
  InputSubsystem subsystem_;
};

struct OpenController {
  std::string name;
  std::unique_ptr<ControllerDevice> device;
  std::uint32_t instance_id = 0;
};

struct OpenJoystick {
  std::string name;
  std::unique_ptr<JoystickDevice> device;
  std::uint32_t instance_id = 0;
  std::uint32_t axis_count = 0;
  std::uint32_t button_count = 0;
  std::uint32_t hat_count = 0;
};

// The one input device besides the keyboard, the SDL input subsystems, the
// player-facing device status and the input diagnostics log. Main thread
// only. Members are declared so the open device closes before the
// subsystems are released.
struct InputDevices {
  std::shared_ptr<DeviceBackend> backend;
  InputLog log;
  std::optional<SubsystemLease> controller_subsystem;
  std::optional<SubsystemLease> joystick_subsystem;
  std::optional<OpenController> open_controller;
  std::optional<OpenJoystick> open_joystick;
  // Set whenever the device choice changes; taken by the shell.
  std::optional<std::string> status_text;
};

struct InputDevicesOptions {
  // Null means the real SDL layers.
  std::shared_ptr<DeviceBackend> backend;
  InputLogSettings log_settings;
  std::chrono::system_clock::time_point started_at = std::chrono::system_clock::now();
  std::FILE* console = stdout;
  std::FILE* error_console = stderr;
};

struct InputCandidate {
  std::string name;
  std::int32_t index = 0;
  bool is_raw_joystick = false;
};

// Starts the subsystems, writes the log's opening and inventory lines and
// opens the preferred device. Never fails; problems become warning lines.
InputDevices init_input_devices(InputDevicesOptions options);

// Lists, scores and opens at most one device; expects none open.
void open_preferred_input_device(InputDevices& devices);

// Closes whatever is open and chooses again.
void reopen_input_device(InputDevices& devices);

bool is_flight_device_name(std::string_view name);
bool is_virtual_device_name(std::string_view name);

// "raw_joystick", "flight_controller", "controller" or
// "virtual_or_xinput_controller" with its score (higher is preferred).
std::string_view input_candidate_class(const InputCandidate& candidate);
int input_candidate_score(const InputCandidate& candidate);

// Controller events for the account and sign-in screens: logs them, follows
// hot-plug, and gives the button of a button-down of the open controller.
std::optional<std::uint8_t> handle_menu_controller_event(InputDevices& devices, const SDL_Event& event);

}  // namespace tavu::input
