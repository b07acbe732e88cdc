#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "client/input/input_log.h"

namespace tavu::input {

// An open game controller; closing happens on destruction.
class ControllerDevice {
 public:
  virtual ~ControllerDevice() = default;
  // SDL game-controller axis and button numbering.
  virtual std::int16_t axis(int axis) = 0;
  virtual bool button(int button) = 0;
};

// An open plain joystick; a reading SDL refuses gives none.
class JoystickDevice {
 public:
  virtual ~JoystickDevice() = default;
  virtual std::optional<std::int16_t> axis(int index) = 0;
  virtual std::optional<bool> button(int index) = 0;
  virtual std::optional<std::uint8_t> hat(int index) = 0;
};

struct OpenedController {
  std::unique_ptr<ControllerDevice> device;
  std::uint32_t instance_id = 0;
  std::optional<std::string> name;
};

struct OpenedJoystick {
  std::unique_ptr<JoystickDevice> device;
  std::uint32_t instance_id = 0;
  std::optional<std::string> name;
  std::uint32_t axis_count = 0;
  std::uint32_t button_count = 0;
  std::uint32_t hat_count = 0;
};

enum class InputSubsystem : std::uint8_t { GameController, Joystick };

// The slice of SDL's joystick and game-controller layers the input devices
// use, so device choice can be tested without hardware. Errors are SDL's
// error texts.
class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;

  virtual std::expected<void, std::string> init_subsystem(InputSubsystem subsystem) = 0;
  virtual void quit_subsystem(InputSubsystem subsystem) = 0;
  virtual std::expected<int, std::string> device_count(InputSubsystem subsystem) = 0;

  virtual bool is_game_controller(int index) = 0;
  virtual std::optional<std::string> controller_name(int index) = 0;
  virtual std::optional<std::string> joystick_name(int index) = 0;
  virtual std::optional<std::string> guid_text(int index) = 0;

  virtual std::expected<OpenedController, std::string> open_controller(int index) = 0;
  virtual std::expected<OpenedJoystick, std::string> open_joystick(int index) = 0;

  // SDL versions, revision and the logged hints (the start time is the
  // caller's).
  virtual InputLogHeader log_header() = 0;
};

// The real SDL2 implementation.
std::shared_ptr<DeviceBackend> make_sdl_device_backend();

}  // namespace tavu::input
