/*
 * Checks how raw SDL device input becomes flight control state. Raw axis values are shaped into
 * control ranges, and events from the open device update a FlightControlState, which
 * take_control_input() turns into the input for one step. Some fields follow what is held at the
 * moment, while others are requests that stay set after the button is released. An open game menu
 * takes the controller buttons before they reach the flight controls. The sync tests read the
 * device's present state directly, without any event.
 */
#include <gtest/gtest.h>

#include "client/input/axis_shaping.h"
#include "client/input/flight_input_events.h"
#include "fake_backend.h"
#include "test_events.h"

namespace tavu::input {
namespace {

using namespace test;

// The numbers agree with a dead zone of a tenth, the rest stretched to 40 and rounded. For 16384,
// about half, (0.5 - 0.1) / 0.9 * 40 = 17.8 gives 18. For 3645 the result is just under 0.5 and
// gives 0, while 3646 lands just above and gives 1.
TEST(AxisShaping, StickValues) {
  const std::pair<std::int16_t, std::int16_t> cases[] = {
      {-32768, -40}, {32767, 40}, {0, 0},        {3645, 0},   {-3645, 0},    {3646, 1},
      {-3646, -1},   {16384, 18}, {-16384, -18}, {32000, 39}, {-32767, -40},
  };
  for (auto [raw, want] : cases) EXPECT_EQ(shape_stick_axis(raw), want) << raw;
  // The counter is an int and is narrowed only for the call. ASSERT stops at the first bad value
  // instead of reporting thousands.
  for (int raw = -3645; raw <= 3645; ++raw) ASSERT_EQ(shape_stick_axis(static_cast<std::int16_t>(raw)), 0) << raw;
  EXPECT_EQ(shape_reversed_stick_axis(32767), -40);
  EXPECT_EQ(shape_reversed_stick_axis(-16384), 18);
}

// The axis runs backwards: -32768 is full throttle and 32767 is none. The numbers agree with a
// cut-off of 0.02 at the idle end, the rest stretched to 255: raw 0 is t = 0.5, and (0.5 - 0.02) /
// 0.98 * 255 = 124.9 gives 125, not 128.
TEST(AxisShaping, ThrottleValues) {
  const std::pair<std::int16_t, std::uint8_t> cases[] = {
      {-32768, 255}, {0, 125}, {32767, 0}, {31457, 0}, {30000, 6}, {-32000, 252},
  };
  for (auto [raw, want] : cases) EXPECT_EQ(shape_throttle_axis(raw), want) << raw;
  for (int raw = -32768; raw <= 32767; raw += 7) {
    // Negative and positive values have different divisors so that both ends of the 16-bit range
    // reach exactly -1 and 1. The step of 7 samples the range, and the int counter can pass 32767
    // without wrapping.
    float t = (1.0f - (raw < 0 ? raw / 32768.0f : raw / 32767.0f)) / 2.0f;
    if (t <= 0.02f) { ASSERT_EQ(shape_throttle_axis(static_cast<std::int16_t>(raw)), 0) << raw; }
  }
}

// A device set with one open controller (instance 7) or one open plain
// joystick (instance 9), from the fake enumeration.
class DeviceEvents : public ::testing::Test {
 protected:
  // The device list must be set before init_input_devices() runs, as that call picks and opens the
  // device. Each test therefore opens its device itself, before the first send().
  void open_with(FakeDevice device) {
    backend->devices = {std::move(device)};
    InputDevicesOptions options;
    options.backend = backend;
    options.log_settings.enabled = false;
    options.console = console.file();
    options.error_console = console.file();
    devices.emplace(init_input_devices(std::move(options)));
  }
  void open_controller() { open_with(fake_device("Pad", "Pad", 7)); }
  void open_joystick() { open_with(fake_device(std::nullopt, "Stick", 9)); }
  bool send(const SDL_Event& e) { return handle_flight_input_event(*devices, e, state); }

  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  ConsoleCapture console;
  // Declared after the backend and the console so that it is destroyed before them, while its log
  // target still exists. It is optional because the set can only be built once the test has chosen
  // a device.
  std::optional<InputDevices> devices;
  FlightControlState state;
};

TEST_F(DeviceEvents, ControllerSticksAndTriggers) {
  open_controller();
  send(controller_axis_event(7, SDL_CONTROLLER_AXIS_LEFTX, 32767));
  send(controller_axis_event(7, SDL_CONTROLLER_AXIS_LEFTY, -32768));
  send(controller_axis_event(7, SDL_CONTROLLER_AXIS_RIGHTX, 32767));
  EXPECT_EQ(state.roll_axis, 40);
  EXPECT_EQ(state.pitch_axis, -40);
  // The right stick's horizontal axis does not steer the rudder; on a controller that is left to
  // the shoulder buttons.
  EXPECT_FALSE(state.yaw_axis.has_value());

  // The throttle switch sits at a fifth of the range: 6553 / 32768 is just under 0.2 and 6554 /
  // 32768 just over. Pushing the stick up gives negative values.
  send(controller_axis_event(7, SDL_CONTROLLER_AXIS_RIGHTY, -6553));
  EXPECT_FALSE(state.stick_throttle_up || state.stick_throttle_down);
  send(controller_axis_event(7, SDL_CONTROLLER_AXIS_RIGHTY, -6554));
  EXPECT_TRUE(state.stick_throttle_up);
  // Jumping straight from one side to the other must also clear the opposite flag, or both
  // directions would be set together.
  send(controller_axis_event(7, SDL_CONTROLLER_AXIS_RIGHTY, 6554));
  EXPECT_TRUE(state.stick_throttle_down);
  EXPECT_FALSE(state.stick_throttle_up);

  // The trigger threshold is a twentieth of the range: 1639 / 32767 = 0.05002 counts as pulled,
  // 1638 / 32767 = 0.04999 does not.
  send(controller_axis_event(7, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1639));
  EXPECT_TRUE(state.device_fire_primary);
  send(controller_axis_event(7, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1638));
  EXPECT_FALSE(state.device_fire_primary);
}

TEST_F(DeviceEvents, LeftTriggerReleasesOneBombPerPress) {
  open_controller();
  int bombs = 0;
  // Only the step from 1000 to 1639 crosses the threshold. The later values move up and down but
  // stay above it, so they are one long press.
  for (std::int16_t v : {1000, 1639, 5000, 32767, 20000, 1700}) {
    send(controller_axis_event(7, SDL_CONTROLLER_AXIS_TRIGGERLEFT, v));
    // The input is taken after every event, which uses up the pending request. A request raised
    // again while the trigger is held would therefore be counted.
    if (auto in = take_control_input(state, StepMode::AircraftReady); in && in->fire_secondary) ++bombs;
  }
  EXPECT_EQ(bombs, 1);
  // Dropping to 1638 is enough to end the press, so the next 1639 is a new one.
  send(controller_axis_event(7, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1638));
  send(controller_axis_event(7, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1639));
  EXPECT_TRUE(take_control_input(state, StepMode::AircraftReady)->fire_secondary);
}

TEST_F(DeviceEvents, ShoulderButtonsSteerTheRudder) {
  open_controller();
  auto button = [&](Uint8 b, bool down) { send(controller_button_event(7, b, down)); };
  // Simulates a rudder key held all through the test. It has no effect while a shoulder button
  // sets yaw_axis, and takes over again at the end.
  state.yaw_right_held = true;
  button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
  EXPECT_EQ(state.yaw_axis, 24);
  button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  // Left gives +24 and right gives -24, so both together cancel to 0. That is still a set value,
  // unlike the empty one after both are released.
  EXPECT_EQ(state.yaw_axis, 0);
  button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
  EXPECT_EQ(state.yaw_axis, -24);
  button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
  button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
  EXPECT_EQ(state.yaw_axis, 24);
  button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
  EXPECT_FALSE(state.yaw_axis.has_value());
  EXPECT_EQ(take_control_input(state, StepMode::AircraftReady)->yaw, -24);  // the keys steer again
}

TEST_F(DeviceEvents, ControllerButtonsAndDpad) {
  open_controller();
  struct Case {
    Uint8 button;
    // A pointer to member lets each row name the flag that its button should set.
    bool FlightControlState::*member;
  };
  const Case cases[] = {
      {SDL_CONTROLLER_BUTTON_A, &FlightControlState::confirm_request},
      {SDL_CONTROLLER_BUTTON_B, &FlightControlState::ready_room_request},
      {SDL_CONTROLLER_BUTTON_X, &FlightControlState::ignition_request},
      {SDL_CONTROLLER_BUTTON_Y, &FlightControlState::load_bomb_request},
      {SDL_CONTROLLER_BUTTON_BACK, &FlightControlState::map_request},
      {SDL_CONTROLLER_BUTTON_DPAD_UP, &FlightControlState::up_pressed},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, &FlightControlState::down_pressed},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, &FlightControlState::left_pressed},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, &FlightControlState::right_pressed},
  };
  for (const auto& c : cases) {
    // Starting afresh keeps a flag set by an earlier row from hiding a button that does nothing.
    state = FlightControlState{};
    send(controller_button_event(7, c.button, true));
    send(controller_button_event(7, c.button, false));
    // Checked after the release on purpose: these flags record the press and are not undone when
    // the button goes up.
    EXPECT_TRUE(state.*c.member) << int(c.button);
  }
  state = FlightControlState{};
  send(controller_button_event(7, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true));
  EXPECT_TRUE(state.hat_left);
  send(controller_button_event(7, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false));
  // One D-pad press feeds two fields: hat_left follows the button, while left_pressed remembers
  // the press.
  EXPECT_FALSE(state.hat_left);
  EXPECT_TRUE(state.left_pressed);
}

TEST_F(DeviceEvents, StartOpensTheMenuWhichThenTakesTheButtons) {
  open_controller();
  state.render_target_preset = 1;
  send(controller_button_event(7, SDL_CONTROLLER_BUTTON_START, true));
  ASSERT_EQ(state.game_menu.state, menu_state::Main);
  send(controller_button_event(7, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true));
  send(controller_button_event(7, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false));
  send(controller_button_event(7, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true));
  send(controller_button_event(7, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true));
  // Two presses move the selection to 2; the release between them and the shoulder button do not
  // count. The flags checked next show that none of this leaked into the flight controls.
  EXPECT_EQ(state.game_menu.selection, 2);
  EXPECT_FALSE(state.down_pressed || state.hat_down);
  EXPECT_FALSE(state.yaw_axis.has_value());
  send(controller_button_event(7, SDL_CONTROLLER_BUTTON_A, true));
  EXPECT_EQ(state.game_menu.state, menu_state::QuitConfirm);
  EXPECT_FALSE(state.confirm_request);
  // Quitting takes a step to the right before A confirms it, and only then is the request set.
  send(controller_button_event(7, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true));
  send(controller_button_event(7, SDL_CONTROLLER_BUTTON_A, true));
  EXPECT_TRUE(state.quit_requested);
  // Put back by hand so that Start meets an open menu, which it closes.
  state.game_menu.state = menu_state::Main;
  send(controller_button_event(7, SDL_CONTROLLER_BUTTON_START, true));
  EXPECT_FALSE(state.game_menu.is_open());
}

TEST_F(DeviceEvents, JoystickAxesButtonsAndHat) {
  open_joystick();
  send(joystick_axis_event(9, 0, 32767));
  send(joystick_axis_event(9, 1, 16384));
  send(joystick_axis_event(9, 2, -32768));
  // Axis 3 is reversed, so full positive deflection gives -40. Axis 5 drives the same yaw field
  // with the same reversal, and the latest event wins.
  send(joystick_axis_event(9, 3, 32767));
  EXPECT_EQ(state.roll_axis, 40);
  EXPECT_EQ(state.pitch_axis, 18);
  EXPECT_EQ(state.throttle_axis, 255);
  EXPECT_EQ(state.yaw_axis, -40);
  send(joystick_axis_event(9, 5, -32768));
  EXPECT_EQ(state.yaw_axis, 40);
  // Axes 4 and 6 do not steer: yaw keeps the 40 from axis 5.
  send(joystick_axis_event(9, 4, 32767));
  send(joystick_axis_event(9, 6, 32767));
  EXPECT_EQ(state.yaw_axis, 40);

  send(joystick_button_event(9, 0, true));
  send(joystick_button_event(9, 1, true));
  send(joystick_button_event(9, 2, true));
  // Button 1 goes up before the input is taken, yet the bomb request remains. Button 0 behaves
  // differently: primary fire lasts only as long as the button is held.
  send(joystick_button_event(9, 1, false));
  auto in = take_control_input(state, StepMode::AircraftReady);
  EXPECT_TRUE(in->fire_primary && in->fire_secondary && in->toggle_ignition);
  send(joystick_button_event(9, 0, false));
  EXPECT_FALSE(state.device_fire_primary);

  // SDL reports a diagonal as two direction bits in one value. Each hat event replaces all four
  // flags, so a centred hat clears both.
  send(joystick_hat_event(9, SDL_HAT_LEFTUP));
  EXPECT_TRUE(state.hat_left && state.hat_up && !state.hat_right && !state.hat_down);
  send(joystick_hat_event(9, SDL_HAT_CENTERED));
  EXPECT_FALSE(state.hat_left || state.hat_up);
}

TEST_F(DeviceEvents, EventsFromOtherDevicesOnlyLog) {
  open_controller();
  // Joystick events of the device opened as a controller never match.
  send(joystick_axis_event(7, 0, 32767));
  // Same kind of device but a different instance id, so the event is logged with matched=0 and the
  // state is left alone.
  send(controller_axis_event(8, SDL_CONTROLLER_AXIS_LEFTX, 32767));
  send(controller_button_event(8, SDL_CONTROLLER_BUTTON_A, true));
  EXPECT_FALSE(state.roll_axis.has_value());
  EXPECT_FALSE(state.confirm_request);
  auto lines = console.lines();
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("input_event kind=joystick_axis instance=7 axis=0 value=32767 matched=0"));
  EXPECT_TRUE(has("input_event kind=controller_axis instance=8 axis=LeftX value=32767 matched=0"));
  EXPECT_TRUE(has("input_event kind=controller_button_down instance=8 button=A matched=0"));
}

TEST_F(DeviceEvents, SyncReadsTheOpenControllersPresentState) {
  FakeDevice pad = fake_device("Pad", "Pad", 7);
  pad.axis_values = {{SDL_CONTROLLER_AXIS_LEFTX, -32768},
                     {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000},
                     {SDL_CONTROLLER_AXIS_RIGHTY, -20000}};
  pad.buttons_down = {{SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true}, {SDL_CONTROLLER_BUTTON_DPAD_UP, true}};
  open_with(pad);
  sync_controller_axes(*devices, state);
  EXPECT_EQ(state.roll_axis, -40);
  // The fake lists no value for this axis, but a controller still reads it as 0, so the field is
  // set instead of staying empty.
  EXPECT_EQ(state.pitch_axis, 0);
  EXPECT_TRUE(state.stick_throttle_up);
  EXPECT_TRUE(state.left_trigger_held);
  EXPECT_TRUE(state.fire_secondary_request);  // an already held trigger releases a bomb
  EXPECT_EQ(state.yaw_axis, -24);
  EXPECT_TRUE(state.hat_up && state.up_pressed);

  // With the menu open a held D-pad direction moves the menu instead.
  FlightControlState menu_state_copy;
  menu_state_copy.game_menu.state = menu_state::Main;
  // The right shoulder button is still held on the same pad, but with the menu open it no longer
  // sets the yaw.
  sync_controller_axes(*devices, menu_state_copy);
  EXPECT_FALSE(menu_state_copy.hat_up || menu_state_copy.up_pressed);
  EXPECT_FALSE(menu_state_copy.yaw_axis.has_value());
}

TEST_F(DeviceEvents, SyncReadsTheOpenJoystick) {
  FakeDevice stick = fake_device(std::nullopt, "Stick", 9);
  stick.axis_values = {{0, 32767}, {2, 0}};  // axis 1 and 3 refuse a reading
  stick.buttons_down = {{0, true}, {2, true}};
  stick.hats = 2;
  stick.hat_values = {{0, SDL_HAT_UP}, {1, SDL_HAT_RIGHT}};
  open_with(stick);
  sync_controller_axes(*devices, state);
  EXPECT_EQ(state.roll_axis, 40);
  // An axis that cannot be read leaves its field empty, so a failed reading is not mistaken for a
  // centred stick.
  EXPECT_FALSE(state.pitch_axis.has_value());
  EXPECT_EQ(state.throttle_axis, 125);
  EXPECT_TRUE(state.device_fire_primary);
  EXPECT_TRUE(state.ignition_request);
  EXPECT_FALSE(state.fire_secondary_request);
  EXPECT_TRUE(state.hat_right);  // the last hat wins
  EXPECT_FALSE(state.hat_up);
}

TEST_F(DeviceEvents, RemappedControllerIsResynchronised) {
  FakeDevice pad = fake_device("Pad", "Pad", 7);
  open_with(pad);
  // Changed only after the device was opened, and no axis event follows. The pitch of 40 can
  // therefore only come from the fresh reading that the remap event triggers.
  backend->devices[0].axis_values[SDL_CONTROLLER_AXIS_LEFTY] = 32767;
  send(device_event(SDL_CONTROLLERDEVICEREMAPPED, 7));
  EXPECT_EQ(state.pitch_axis, 40);
  EXPECT_NE(console.text().find("input_event kind=controller_remapped instance=7 matched=1"), std::string::npos);
}

}  // namespace
}  // namespace tavu::input
