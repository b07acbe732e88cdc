#pragma once

#include <cstdint>

#include <SDL_events.h>

#include "client/input/flight_control_state.h"
#include "client/input/input_devices.h"

namespace tavu::input {

// Hands one polled SDL event to the controls; true when the run loop must end.
bool handle_flight_input_event(InputDevices& devices, const SDL_Event& event, FlightControlState& state);

// One plain-joystick axis: 0 roll, 1 pitch, 2 throttle, 3 and 5 rudder.
void apply_joystick_axis(FlightControlState& state, std::uint8_t axis, std::int16_t value);

// Copies the open device's present readings into the controls.
void sync_controller_axes(InputDevices& devices, FlightControlState& state);

// Forgets every device reading so the keys steer again.
void clear_device_members(FlightControlState& state);

}  // namespace tavu::input
