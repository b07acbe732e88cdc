/*
 * Chooses one input device, a game controller or a raw joystick, opens it and logs the steps.
 * init_input_devices sets up the backend, the log and the SDL subsystems in that order, then
 * writes an inventory and starts the choice. Candidates are listed, scored and tried from the best
 * down until one opens. Hot-plug events close the open device and run the same choice again. The
 * functions share the InputDevices record, in which a held subsystem lease shows that its SDL
 * layer started.
 */
#include "client/input/input_devices.h"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "client/input/input_event_names.h"
#include "support/text.h"

namespace tavu::input {

namespace {

// Keywords match anywhere in a name, so "stick" alone already covers "joystick" and "flightstick".
// New entries must be lower case, because the name is lowered before the search and the keywords
// are not.
constexpr std::array<std::string_view, 9> kFlightKeywords = {"joystick", "flight", "flightstick", "hotas", "throttle",
                                                             "rudder",   "pedal",  "yoke",        "stick"};
constexpr std::array<std::string_view, 7> kVirtualKeywords = {"virtual", "steam",      "xinput", "vigem",
                                                              "vjoy",    "ds4windows", "rewasd"};

template <std::size_t N>
bool name_has_keyword(std::string_view name, const std::array<std::string_view, N>& keywords) {
  const std::string lower = support::ascii_lower(name);
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](std::string_view keyword) { return lower.find(keyword) != std::string::npos; });
}

std::string quoted_or_dash(const std::optional<std::string>& text) {
  return text ? quote_input_log_text(*text) : std::string("-");
}

// A failed count is quietly taken as 0, since this runs at every new choice of device;
// inventory_count is the variant that logs the failure.
int count_or_zero(InputDevices& devices, bool available, InputSubsystem subsystem) {
  if (!available) return 0;
  auto count = devices.backend->device_count(subsystem);
  return count ? std::max(*count, 0) : 0;
}

// Takes the larger count and not the sum, because list_candidates asks both layers about the same
// index: counts of 2 and 3 give indices 0 to 2.
int device_count(InputDevices& devices) {
  return std::max(count_or_zero(devices, devices.controller_subsystem.has_value(), InputSubsystem::GameController),
                  count_or_zero(devices, devices.joystick_subsystem.has_value(), InputSubsystem::Joystick));
}

std::vector<InputCandidate> list_candidates(InputDevices& devices) {
  std::vector<InputCandidate> candidates;
  const int count = device_count(devices);
  const bool controllers = devices.controller_subsystem.has_value();
  const bool joysticks = devices.joystick_subsystem.has_value();
  for (int index = 0; index < count; ++index) {
    InputCandidate candidate;
    candidate.index = index;
    std::optional<std::string> controller_name;
    std::optional<std::string> joystick_name;
    if (controllers) {
      candidate.is_raw_joystick = !devices.backend->is_game_controller(index);
      controller_name = devices.backend->controller_name(index);
    } else {
      // With no controller layer nothing can be recognised as a controller, so every device is
      // treated as a raw joystick.
      candidate.is_raw_joystick = true;
    }
    if (joysticks) joystick_name = devices.backend->joystick_name(index);

    if (controller_name && joystick_name) {
      // The name decides a controller's score, so the joystick layer's name wins when it alone
      // reveals flight gear. A controller called "Pad" whose joystick name is "Flight Yoke" scores
      // 25 instead of 20.
      bool prefer_joystick = is_flight_device_name(*joystick_name) && !is_flight_device_name(*controller_name);
      candidate.name = prefer_joystick ? *joystick_name : *controller_name;
    } else if (controller_name) {
      candidate.name = *controller_name;
    } else if (joystick_name) {
      candidate.name = *joystick_name;
    } else {
      candidate.name = fmt::format("input device {}", index);
    }
    // A raw joystick can be opened only through the joystick subsystem, so without it the device
    // is left out.
    if (joysticks || !candidate.is_raw_joystick) candidates.push_back(std::move(candidate));
  }
  return candidates;
}

// Returning false sends open_preferred_input_device on to the next candidate; the record then
// holds no new device and its status text is unchanged.
bool try_open_joystick(InputDevices& devices, const InputCandidate& candidate) {
  if (!devices.joystick_subsystem) return false;
  auto opened = devices.backend->open_joystick(candidate.index);
  if (!opened) {
    append_input_log_line(devices.log, fmt::format("input_warning=failed to open joystick index {}: {}",
                                                   candidate.index, opened.error()));
    return false;
  }
  OpenJoystick joystick{opened->name.value_or(""), std::move(opened->device), opened->instance_id,
                        opened->axis_count,        opened->button_count,      opened->hat_count};
  append_input_log_line(devices.log,
                        fmt::format("input_device=joystick index={} instance={} name={} axes={} buttons={} hats={}",
                                    candidate.index, joystick.instance_id, quote_input_log_text(joystick.name),
                                    joystick.axis_count, joystick.button_count, joystick.hat_count));
  devices.status_text = fmt::format("joystick active: {} (axes {} buttons {} hats {})", joystick.name,
                                    joystick.axis_count, joystick.button_count, joystick.hat_count);
  // The move comes last because the log line and the status text above still read the joystick's
  // fields.
  devices.open_joystick = std::move(joystick);
  return true;
}

bool try_open_controller(InputDevices& devices, const InputCandidate& candidate) {
  if (!devices.controller_subsystem || !devices.backend->is_game_controller(candidate.index)) return false;
  auto opened = devices.backend->open_controller(candidate.index);
  if (!opened) {
    append_input_log_line(devices.log, fmt::format("input_warning=failed to open controller index {}: {}",
                                                   candidate.index, opened.error()));
    return false;
  }
  OpenController controller{opened->name.value_or(""), std::move(opened->device), opened->instance_id};
  append_input_log_line(devices.log,
                        fmt::format("input_device=controller index={} instance={} name={}", candidate.index,
                                    controller.instance_id, quote_input_log_text(controller.name)));
  devices.status_text = fmt::format("controller active: {}", controller.name);
  devices.open_controller = std::move(controller);
  return true;
}

// Closes the device but keeps the subsystem leases, so another one can be opened without starting
// SDL's layers again.
void close_input_device(InputDevices& devices) {
  devices.open_controller.reset();
  devices.open_joystick.reset();
}

void start_subsystem(InputDevices& devices, InputSubsystem subsystem, std::optional<SubsystemLease>& slot,
                     std::string_view label) {
  auto started = devices.backend->init_subsystem(subsystem);
  if (started) {
    // The lease is made only after a successful start, so its destructor never quits a subsystem
    // that did not start.
    slot.emplace(devices.backend, subsystem);
  } else {
    append_input_log_line(devices.log,
                          fmt::format("input_warning={} subsystem unavailable: {}", label, started.error()));
  }
}

int inventory_count(InputDevices& devices, bool available, InputSubsystem subsystem, std::string_view label) {
  if (!available) return 0;
  auto count = devices.backend->device_count(subsystem);
  if (!count) {
    append_input_log_line(devices.log, fmt::format("input_warning={} num_joysticks failed: {}", label, count.error()));
    return 0;
  }
  return std::max(*count, 0);
}

std::uint64_t unix_ms(std::chrono::system_clock::time_point at) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // A time before the epoch becomes 0; casting the negative count would give a huge unsigned
  // number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

bool is_flight_device_name(std::string_view name) { return name_has_keyword(name, kFlightKeywords); }

bool is_virtual_device_name(std::string_view name) { return name_has_keyword(name, kVirtualKeywords); }

// The order of the tests matters when a name fits both keyword lists: a controller called "Virtual
// Joystick" is a flight controller. A raw joystick is classed without looking at its name.
std::string_view input_candidate_class(const InputCandidate& candidate) {
  if (candidate.is_raw_joystick) return "raw_joystick";
  if (is_flight_device_name(candidate.name)) return "flight_controller";
  if (is_virtual_device_name(candidate.name)) return "virtual_or_xinput_controller";
  return "controller";
}

// The tests run in the same order as in input_candidate_class, so the logged class always explains
// the score. Change the two together.
int input_candidate_score(const InputCandidate& candidate) {
  if (candidate.is_raw_joystick) return 30;
  if (is_flight_device_name(candidate.name)) return 25;
  if (is_virtual_device_name(candidate.name)) return 10;
  return 20;
}

void open_preferred_input_device(InputDevices& devices) {
  std::vector<InputCandidate> candidates = list_candidates(devices);
  while (!candidates.empty()) {
    // Highest score first; max_element keeps the first of equals, which is
    // the lowest device index.
    auto best = std::max_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
      return input_candidate_score(a) < input_candidate_score(b);
    });
    // The candidate is moved out before erase, which invalidates `best`. Removing it also means
    // each device is tried once and the loop ends: if a raw joystick (30) fails to open, a flight
    // controller (25) comes next.
    InputCandidate candidate = std::move(*best);
    candidates.erase(best);
    append_input_log_line(devices.log,
                          fmt::format("input_selection_try index={} kind={} name={} preference={}", candidate.index,
                                      candidate.is_raw_joystick ? "joystick" : "controller",
                                      quote_input_log_text(candidate.name), input_candidate_class(candidate)));
    bool opened =
        candidate.is_raw_joystick ? try_open_joystick(devices, candidate) : try_open_controller(devices, candidate);
    if (opened) return;
  }
}

void reopen_input_device(InputDevices& devices) {
  close_input_device(devices);
  open_preferred_input_device(devices);
  // A successful open has already set its own status text, so this message is for the case where
  // no candidate was found or none opened.
  if (!devices.open_controller && !devices.open_joystick) devices.status_text = std::string(kNoDeviceStatus);
}

InputDevices init_input_devices(InputDevicesOptions options) {
  InputDevices devices;
  devices.backend = options.backend ? std::move(options.backend) : make_sdl_device_backend();

  InputLogHeader header = devices.backend->log_header();
  header.started_unix_ms = unix_ms(options.started_at);
  // The log must be ready before the subsystems start, because start_subsystem writes its warnings
  // there.
  devices.log = setup_input_log(options.log_settings, header, options.console, options.error_console);

  start_subsystem(devices, InputSubsystem::GameController, devices.controller_subsystem, "game controller");
  start_subsystem(devices, InputSubsystem::Joystick, devices.joystick_subsystem, "joystick");

  const bool controllers = devices.controller_subsystem.has_value();
  const bool joysticks = devices.joystick_subsystem.has_value();
  // Two statements: the warnings come in subsystem order.
  const int controller_count = inventory_count(devices, controllers, InputSubsystem::GameController, "controller");
  const int count =
      std::max(controller_count, inventory_count(devices, joysticks, InputSubsystem::Joystick, "joystick"));
  append_input_log_line(devices.log,
                        fmt::format("input_inventory count={} controller_subsystem={} joystick_subsystem={}", count,
                                    flag_digit(controllers), flag_digit(joysticks)));
  // Each index gets a line with what both layers say about it before any device is opened, so the
  // log also shows the devices that are not chosen. A name that is missing, or whose subsystem did
  // not start, appears as a dash.
  for (int index = 0; index < count; ++index) {
    bool is_controller = controllers && devices.backend->is_game_controller(index);
    std::optional<std::string> controller_name = controllers ? devices.backend->controller_name(index) : std::nullopt;
    std::optional<std::string> joystick_name = joysticks ? devices.backend->joystick_name(index) : std::nullopt;
    append_input_log_line(
        devices.log,
        fmt::format("input_candidate index={} is_game_controller={} controller_name={} joystick_name={} guid={}", index,
                    flag_digit(is_controller), quoted_or_dash(controller_name), quoted_or_dash(joystick_name),
                    quoted_or_dash(devices.backend->guid_text(index))));
  }

  open_preferred_input_device(devices);
  if (!devices.open_controller && !devices.open_joystick) devices.status_text = std::string(kNoDeviceStatus);
  return devices;
}

std::optional<std::uint8_t> handle_menu_controller_event(InputDevices& devices, const SDL_Event& event) {
  // With a joystick open, or nothing, no event matches: buttons are still logged, but none is
  // handed to the menu.
  auto matches = [&](SDL_JoystickID which) {
    return devices.open_controller && devices.open_controller->instance_id == static_cast<std::uint32_t>(which);
  };
  switch (event.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      bool matched = matches(event.cbutton.which);
      log_input_event(devices.log, controller_button_event_text(event.cbutton, matched));
      // A release is logged like a press but gives nothing, so one push of a button acts once.
      if (event.type == SDL_CONTROLLERBUTTONDOWN && matched) return event.cbutton.button;
      return std::nullopt;
    }
    case SDL_CONTROLLERDEVICEADDED:
      append_input_log_line(devices.log,
                            fmt::format("input_hotplug added kind=controller index={}", event.cdevice.which));
      // Any added controller triggers a fresh choice, even while a device is open, so a newcomer
      // with a higher score takes over. SDL gives a device index in this event but an instance id
      // in the removal, which is why only the removal is compared with the open controller.
      reopen_input_device(devices);
      return std::nullopt;
    case SDL_CONTROLLERDEVICEREMOVED:
      // Unplugging some other controller leaves the open one undisturbed.
      if (matches(event.cdevice.which)) {
        close_input_device(devices);
        reopen_input_device(devices);
      }
      return std::nullopt;
    case SDL_CONTROLLERDEVICEREMAPPED:
      log_input_event(devices.log, controller_remapped_event_text(event.cdevice, matches(event.cdevice.which)));
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace tavu::input
