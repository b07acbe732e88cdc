/*
 * Runs device selection against a fake backend and checks which device gets opened, the status
 * text and the console lines. Each test fills the backend's device list and failure flags first,
 * because start() scans and opens at once. Candidates are tried from the highest score down until
 * one opens. The later tests feed removal and arrival events into the resulting device set, which
 * makes it scan the backend again, so the list has to be changed before such an event is sent.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "client/input/flight_input_events.h"
#include "client/input/input_devices.h"
#include "fake_backend.h"
#include "test_events.h"

namespace tavu::input {
namespace {

using namespace test;

// Tests keep the returned device set in a local variable, so it is destroyed, and its device
// closed, before the fixture's console and backend go away.
class DeviceChoice : public ::testing::Test {
 protected:
  InputDevices start() {
    InputDevicesOptions options;
    options.backend = backend;
    options.log_settings.enabled = false;
    // Both consoles write to the same capture, so lines_starting() finds warnings and ordinary
    // lines alike. The input lines are still printed with the log settings disabled.
    options.console = console.file();
    options.error_console = console.file();
    return init_input_devices(std::move(options));
  }
  std::vector<std::string> lines_starting(std::string_view prefix) {
    std::vector<std::string> out;
    for (auto& line : console.lines()) {
      if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
  }

  // Shared with the device set, so a test can swap the device list after start() and still read
  // the recorded calls once the set is gone.
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  ConsoleCapture console;
};

TEST(DeviceNames, FlightAndVirtualKeywords) {
  EXPECT_TRUE(is_flight_device_name("Thrustmaster HOTAS Warthog"));
  EXPECT_TRUE(is_flight_device_name("Saitek Pro Flight Rudder PEDALS"));
  EXPECT_TRUE(is_flight_device_name("Logitech Extreme 3D Stick"));
  EXPECT_FALSE(is_flight_device_name("Xbox Wireless Controller"));
  EXPECT_TRUE(is_virtual_device_name("Steam Virtual Gamepad"));
  EXPECT_TRUE(is_virtual_device_name("vJoy Device"));
  EXPECT_TRUE(is_virtual_device_name("DS4Windows pad"));
  EXPECT_FALSE(is_virtual_device_name("PS4 Controller"));
}

// The third candidate field decides first: "Wireless Pad" is a raw joystick with 30 points when it
// is true and a controller with 20 when it is false. With it false, the name picks between the
// flight, plain and virtual classes.
TEST(DeviceNames, ClassesAndScores) {
  struct Case {
    InputCandidate candidate;
    std::string_view label;
    int score;
  };
  const Case cases[] = {
      {{"Wireless Pad", 0, true}, "raw_joystick", 30},
      {{"Arcade Stick", 0, false}, "flight_controller", 25},
      {{"XInput Throttle", 0, false}, "flight_controller", 25},  // the flight test comes first
      {{"Wireless Pad", 0, false}, "controller", 20},
      {{"vJoy Device", 0, false}, "virtual_or_xinput_controller", 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(input_candidate_class(c.candidate), c.label) << c.candidate.name;
    EXPECT_EQ(input_candidate_score(c.candidate), c.score) << c.candidate.name;
  }
}

// The pad scores 20 against 10 for the virtual one. The single try line shows that the search
// stops at the first device that opens.
TEST_F(DeviceChoice, PlainPadBeatsVirtualPad) {
  backend->devices = {fake_device("Wireless Pad", "Wireless Pad", 11), fake_device("vJoy Device", "vJoy Device", 12)};
  InputDevices devices = start();
  ASSERT_TRUE(devices.open_controller.has_value());
  EXPECT_EQ(devices.open_controller->instance_id, 11u);
  EXPECT_EQ(devices.status_text, "controller active: Wireless Pad");
  EXPECT_EQ(lines_starting("input_selection_try"),
            std::vector<std::string>{
                R"(input_selection_try index=0 kind=controller name="Wireless Pad" preference=controller)"});
  EXPECT_EQ(lines_starting("input_device="),
            std::vector<std::string>{R"(input_device=controller index=0 instance=11 name="Wireless Pad")"});
}

TEST_F(DeviceChoice, RawJoystickBeatsControllersAndReportsItsCounts) {
  // No controller name means that the controller layer does not know the device, which makes it a
  // raw joystick. Its 30 points beat the 25 of "Flight Pad" even though it comes later in the
  // list.
  auto stick = fake_device(std::nullopt, "Old Stick", 21);
  stick.axes = 3;
  stick.buttons = 8;
  stick.hats = 0;
  backend->devices = {fake_device("Flight Pad", "Flight Pad", 20), stick};
  InputDevices devices = start();
  ASSERT_TRUE(devices.open_joystick.has_value());
  EXPECT_FALSE(devices.open_controller.has_value());
  EXPECT_EQ(devices.status_text, "joystick active: Old Stick (axes 3 buttons 8 hats 0)");
  EXPECT_EQ(lines_starting("input_device="),
            std::vector<std::string>{
                R"(input_device=joystick index=1 instance=21 name="Old Stick" axes=3 buttons=8 hats=0)"});
}

// Both pads score 20, so the order of the list settles it.
TEST_F(DeviceChoice, EqualScoresOpenTheLowerIndex) {
  backend->devices = {fake_device("Pad A", "Pad A", 1), fake_device("Pad B", "Pad B", 2)};
  EXPECT_EQ(start().open_controller->instance_id, 1u);
}

TEST_F(DeviceChoice, FailedOpenTriesTheNextCandidate) {
  // As a raw joystick with 30 points it is tried before the pad with 20, although it sits at index
  // 1. The failure costs one warning that carries the backend's error text, and the search goes on
  // with index 0.
  auto broken = fake_device(std::nullopt, "Broken Stick", 1);
  broken.fails_to_open = true;
  backend->devices = {fake_device("Pad", "Pad", 2), broken};
  InputDevices devices = start();
  EXPECT_EQ(devices.open_controller->instance_id, 2u);
  EXPECT_EQ(lines_starting("input_selection_try"),
            (std::vector<std::string>{
                R"(input_selection_try index=1 kind=joystick name="Broken Stick" preference=raw_joystick)",
                R"(input_selection_try index=0 kind=controller name="Pad" preference=controller)"}));
  EXPECT_EQ(lines_starting("input_warning"),
            std::vector<std::string>{"input_warning=failed to open joystick index 1: device busy"});
}

TEST_F(DeviceChoice, NoDevicesLeavesTheKeyboard) {
  InputDevices devices = start();
  // Finding nothing is not an error: both layers report as working, the count is 0 and no
  // candidate lines follow.
  EXPECT_EQ(lines_starting("input_inventory"),
            std::vector<std::string>{"input_inventory count=0 controller_subsystem=1 joystick_subsystem=1"});
  EXPECT_TRUE(lines_starting("input_candidate").empty());
  EXPECT_EQ(devices.status_text, "no joystick/gamepad detected; keyboard controls active");
}

TEST_F(DeviceChoice, InventoryNamesEveryDeviceQuoted) {
  backend->devices = {fake_device("Game\"Pad", "Joy\\Pad", 1), fake_device(std::nullopt, std::nullopt, 2)};
  start();
  // Quotes and backslashes inside a name are escaped with a backslash, so the quoted field stays
  // parseable. A missing name is a bare dash without quotes, which keeps it distinct from a device
  // really named "-".
  EXPECT_EQ(
      lines_starting("input_candidate"),
      (std::vector<std::string>{
          R"(input_candidate index=0 is_game_controller=1 controller_name="Game\"Pad" joystick_name="Joy\\Pad" guid="03000000000000000000000000000000")",
          R"(input_candidate index=1 is_game_controller=0 controller_name=- joystick_name=- guid="03000000000000000000000000000001")"}));
  // Without any name the device is called by its index.
  EXPECT_EQ(lines_starting("input_selection_try").at(0),
            R"(input_selection_try index=1 kind=joystick name="input device 1" preference=raw_joystick)");
}

TEST_F(DeviceChoice, FlightNameOfTheJoystickLayerIsPreferred) {
  // Only the joystick layer's name holds a flight keyword. That name is then used for both the
  // class and the log, yet the device is still opened through the controller layer, as
  // kind=controller shows.
  backend->devices = {fake_device("Generic Pad", "Acme HOTAS", 1)};
  start();
  EXPECT_EQ(lines_starting("input_selection_try").at(0),
            R"(input_selection_try index=0 kind=controller name="Acme HOTAS" preference=flight_controller)");
}

// Losing the controller layer is only a warning. The same pad that would have opened as a
// controller falls back to the joystick layer.
TEST_F(DeviceChoice, WithoutTheControllerLayerEverythingIsAJoystick) {
  backend->controller_subsystem_fails = true;
  backend->devices = {fake_device("Pad", "Pad", 5)};
  InputDevices devices = start();
  EXPECT_TRUE(devices.open_joystick.has_value());
  EXPECT_EQ(lines_starting("input_warning"),
            std::vector<std::string>{"input_warning=game controller subsystem unavailable: no such subsystem"});
  EXPECT_EQ(lines_starting("input_inventory").at(0),
            "input_inventory count=1 controller_subsystem=0 joystick_subsystem=1");
}

TEST_F(DeviceChoice, WithoutTheJoystickLayerOnlyControllersCount) {
  backend->joystick_subsystem_fails = true;
  // The stick has no controller name, so without the joystick layer nothing can open it and it
  // gets no try line. The pad keeps its place at index 1 and is the only attempt.
  backend->devices = {fake_device(std::nullopt, "Stick", 1), fake_device("Pad", std::nullopt, 2)};
  InputDevices devices = start();
  EXPECT_EQ(devices.open_controller->instance_id, 2u);
  EXPECT_EQ(lines_starting("input_selection_try").size(), 1u);
}

TEST_F(DeviceChoice, FailedCountsAreWarnedAndCountZero) {
  backend->count_fails = true;
  backend->devices = {fake_device("Pad", "Pad", 1)};
  InputDevices devices = start();
  // Each layer counts for itself and warns for itself, controller first. With both counts taken as
  // 0, the pad in the list is never seen and the status is the same as with no device attached.
  EXPECT_EQ(lines_starting("input_warning"),
            (std::vector<std::string>{"input_warning=controller num_joysticks failed: count broke",
                                      "input_warning=joystick num_joysticks failed: count broke"}));
  EXPECT_EQ(devices.status_text, std::string(kNoDeviceStatus));
}

TEST_F(DeviceChoice, DroppingClosesTheDeviceBeforeReleasingTheLayers) {
  backend->devices = {fake_device("Pad", "Pad", 1)};
  { InputDevices devices = start(); }
  // The inner scope ends the set's life before the calls are compared. The full list also proves
  // that the device is closed exactly once, even though the set was returned from start() by
  // value.
  EXPECT_EQ(backend->calls,
            (std::vector<std::string>{"open controller 0", "close controller 0", "quit joystick", "quit controller"}));
}

TEST_F(DeviceChoice, MenuScreensGetButtonsOfTheOpenController) {
  backend->devices = {fake_device("Pad", "Pad", 4)};
  InputDevices devices = start();
  // A button is returned only when it is pressed, and only on the open controller. The release,
  // the press from instance 5 and the joystick event below all give nullopt.
  EXPECT_EQ(handle_menu_controller_event(devices, controller_button_event(4, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true)),
            SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
  EXPECT_EQ(handle_menu_controller_event(devices, controller_button_event(4, SDL_CONTROLLER_BUTTON_A, false)),
            std::nullopt);
  EXPECT_EQ(handle_menu_controller_event(devices, controller_button_event(5, SDL_CONTROLLER_BUTTON_A, true)),
            std::nullopt);
  EXPECT_EQ(handle_menu_controller_event(devices, joystick_button_event(4, 0, true)), std::nullopt);
  // Four events were sent but three lines appear: the joystick button is not logged on menu
  // screens. Presses from a foreign controller are logged with matched=0.
  EXPECT_EQ(lines_starting("input_event"),
            (std::vector<std::string>{"input_event kind=controller_button_down instance=4 button=DPadRight matched=1",
                                      "input_event kind=controller_button_up instance=4 button=A matched=1",
                                      "input_event kind=controller_button_down instance=5 button=A matched=0"}));

  // The open controller goes away: nothing else is attached.
  backend->devices.clear();
  // Emptied so that the status checked below can only come from the removal. The device list was
  // cleared beforehand because the rescan would otherwise open the pad again.
  devices.status_text.reset();
  // Removal events carry an instance id, and 9 is not the open controller.
  handle_menu_controller_event(devices, device_event(SDL_CONTROLLERDEVICEREMOVED, 9));
  EXPECT_TRUE(devices.open_controller.has_value());
  handle_menu_controller_event(devices, device_event(SDL_CONTROLLERDEVICEREMOVED, 4));
  EXPECT_FALSE(devices.open_controller.has_value());
  EXPECT_EQ(devices.status_text, std::string(kNoDeviceStatus));

  backend->devices = {fake_device("New Pad", "New Pad", 6)};
  // An SDL arrival event carries the device index, not the instance id, hence 0 here for the pad
  // with instance 6.
  handle_menu_controller_event(devices, device_event(SDL_CONTROLLERDEVICEADDED, 0));
  EXPECT_EQ(devices.open_controller->instance_id, 6u);
  EXPECT_EQ(lines_starting("input_hotplug"), std::vector<std::string>{"input_hotplug added kind=controller index=0"});
}

TEST_F(DeviceChoice, RemovingAnotherDeviceChangesNothing) {
  backend->devices = {fake_device(std::nullopt, "Stick", 3)};
  InputDevices devices = start();
  FlightControlState state;
  // A marker value: it survives as long as the removal is ignored, and changes when the controls
  // are cleared.
  state.roll_axis = 10;
  devices.status_text.reset();
  handle_flight_input_event(devices, device_event(SDL_JOYDEVICEREMOVED, 99), state);
  // The id is right but the kind is wrong: a controller removal does not close a device that was
  // opened as a joystick.
  handle_flight_input_event(devices, device_event(SDL_CONTROLLERDEVICEREMOVED, 3), state);
  EXPECT_TRUE(devices.open_joystick.has_value());
  EXPECT_EQ(state.roll_axis, 10);
  EXPECT_FALSE(devices.status_text.has_value());

  // The open joystick goes away while another device remains.
  backend->devices = {fake_device("Spare Pad", "Spare Pad", 8)};
  handle_flight_input_event(devices, device_event(SDL_JOYDEVICEREMOVED, 3), state);
  // The 0 is a real reading. A cleared axis that had not been read again would hold no value and
  // fail the comparison.
  EXPECT_EQ(state.roll_axis, 0);  // cleared, then read afresh from the new pad
  EXPECT_EQ(devices.status_text, "controller active: Spare Pad");
}

}  // namespace
}  // namespace tavu::input
