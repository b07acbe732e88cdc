/*
 * Runs the input device code against real SDL, with virtual joysticks in place of hardware. The
 * fixture starts SDL, then the devices, with their log in a temporary folder. The single test
 * attaches a pad and a flight stick, moves them through handles of its own and detaches them
 * again, calling pump after each change so that the SDL events reach handle_flight_input_event.
 * Its steps share devices_ and state_ and build on one another, so their order matters, and the
 * log is compared with that order at the end.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

#include <fmt/format.h>

#include "client/input/flight_input_events.h"
#include "fake_backend.h"

namespace tavu::input {
namespace {

namespace fs = std::filesystem;

// Real SDL with virtual devices under the dummy video driver: attach, choose
// by score, detach the open device, fall back.
class SdlHotplug : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only SDL's event subsystem is started here. The test later checks that the controller and
    // joystick subsystems are up too, which is left to init_input_devices.
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    std::string pattern = (fs::temp_directory_path() / "tavu-hotplug-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    InputDevicesOptions options;
    options.log_settings.logs_folder = dir_;
    options.console = console_.file();
    options.error_console = console_.file();
    devices_.emplace(init_input_devices(std::move(options)));
    // A real device would take an index and could win the selection, while the test expects its
    // own devices at indices 0 and 1. The count means something only once the joystick subsystem
    // runs, hence the check after the devices are set up.
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is attached";
  }
  void TearDown() override {
    // The handles and devices_ must be released while SDL still runs, so SDL_Quit comes after
    // both. The folder goes last, once the log in it is closed.
    for (SDL_Joystick* handle : handles_) SDL_JoystickClose(handle);
    devices_.reset();
    SDL_Quit();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Delivers every pending SDL event to the controls, as the frame loop does.
  void pump() {
    // The virtual driver only stores the values a test sets and reports them when joysticks are
    // updated, so the update comes before the queue is drained.
    SDL_JoystickUpdate();
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_flight_input_event(*devices_, event, state_);
  }

  int attach_controller() {
    // Six axes, fifteen buttons and no hats. No name is passed, so SDL supplies "Virtual
    // Controller", which the test looks for.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    return index;
  }
  int attach_flight_stick() {
    SDL_VirtualJoystickDesc desc{};
    // SDL refuses a description whose version does not match. The other fields stay zero, which
    // leaves the optional callbacks unset.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    desc.naxes = 4;
    desc.nbuttons = 3;
    desc.nhats = 1;
    desc.name = "Test Flight Stick";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    return index;
  }
  // A second handle through which the test moves the virtual device.
  SDL_Joystick* handle_for(SDL_JoystickID instance) {
    // A device index is just a position and shifts as devices come and go, while the instance id
    // stays with the device for as long as it is attached. So the index is searched for afresh on
    // every call.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instance) {
        // SDL counts opens of the same device, so this handle does not disturb the one held by
        // devices_. TearDown closes it.
        handles_.push_back(SDL_JoystickOpen(i));
        return handles_.back();
      }
    }
    return nullptr;
  }
  // Gives the present device index for an instance id, or -1 when the device is no longer
  // attached.
  int index_of(SDL_JoystickID instance) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
    }
    return -1;
  }
  std::string log_text() {
    // The test calls this while devices_ still holds the log, so lines must already have reached
    // the file for the comparison with the console to pass.
    std::ifstream in(dir_ / "input.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  test::ConsoleCapture console_;
  // Optional so that it can be built after SDL_Init and destroyed before SDL_Quit, which a plain
  // member could not do.
  std::optional<InputDevices> devices_;
  FlightControlState state_;
  std::vector<SDL_Joystick*> handles_;
};

TEST_F(SdlHotplug, AttachChooseDetachAndFallBack) {
  EXPECT_EQ(devices_->status_text, std::string(kNoDeviceStatus));
  ASSERT_TRUE(devices_->controller_subsystem && devices_->joystick_subsystem);

  // A virtual game controller arrives and is opened as a controller.
  attach_controller();
  // Attaching only makes SDL queue events; the pad is opened when they are delivered here.
  pump();
  ASSERT_TRUE(devices_->open_controller.has_value());
  EXPECT_EQ(devices_->status_text, "controller active: Virtual Controller");
  const SDL_JoystickID pad = static_cast<SDL_JoystickID>(devices_->open_controller->instance_id);

  SDL_Joystick* pad_handle = handle_for(pad);
  ASSERT_NE(pad_handle, nullptr);
  SDL_JoystickSetVirtualAxis(pad_handle, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  SDL_JoystickSetVirtualButton(pad_handle, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 1);
  pump();
  // Full deflection, 32767, becomes a roll of 40, and the held left shoulder button a yaw of 24.
  EXPECT_EQ(state_.roll_axis, 40);
  EXPECT_EQ(state_.yaw_axis, 24);

  // A plain flight stick outscores the virtual pad.
  attach_flight_stick();
  pump();
  ASSERT_TRUE(devices_->open_joystick.has_value());
  // The better-scoring stick replaces the pad, so the two are not open together.
  EXPECT_FALSE(devices_->open_controller.has_value());
  EXPECT_EQ(devices_->status_text, "joystick active: Test Flight Stick (axes 4 buttons 3 hats 1)");
  const SDL_JoystickID stick = static_cast<SDL_JoystickID>(devices_->open_joystick->instance_id);
  SDL_Joystick* stick_handle = handle_for(stick);
  SDL_JoystickSetVirtualAxis(stick_handle, 1, -32768);
  SDL_JoystickSetVirtualHat(stick_handle, 0, SDL_HAT_UP);
  SDL_JoystickSetVirtualButton(stick_handle, 0, 1);
  pump();
  EXPECT_EQ(state_.pitch_axis, -40);
  EXPECT_TRUE(state_.hat_up);
  EXPECT_TRUE(state_.device_fire_primary);

  // The open stick goes away: back to the pad, whose state is read afresh.
  const int stick_index = index_of(stick);
  // Detaching takes a device index, not an instance id, so the index is looked up just before.
  ASSERT_EQ(SDL_JoystickDetachVirtual(stick_index), 0) << SDL_GetError();
  pump();
  ASSERT_TRUE(devices_->open_controller.has_value());
  EXPECT_EQ(devices_->status_text, "controller active: Virtual Controller");
  EXPECT_FALSE(state_.hat_up);
  EXPECT_FALSE(state_.device_fire_primary);
  // The test sent the pad no new input since its first values, yet roll and yaw are 40 and 24
  // again, so they come from the pad's present state and not from a fresh change.
  EXPECT_EQ(state_.roll_axis, 40);
  EXPECT_EQ(state_.yaw_axis, 24);

  // The pad goes away too: keyboard only.
  ASSERT_EQ(SDL_JoystickDetachVirtual(index_of(static_cast<SDL_JoystickID>(devices_->open_controller->instance_id))),
            0);
  pump();
  EXPECT_FALSE(devices_->open_controller.has_value());
  EXPECT_FALSE(devices_->open_joystick.has_value());
  EXPECT_EQ(devices_->status_text, std::string(kNoDeviceStatus));
  EXPECT_FALSE(state_.roll_axis.has_value());
  EXPECT_FALSE(state_.yaw_axis.has_value());
  // With no device the axes hold no value and the held key decides: yaw right gives -24, the
  // opposite sign of the left shoulder button.
  state_.yaw_right_held = true;
  EXPECT_EQ(take_control_input(state_, StepMode::AircraftReady)->yaw, -24);

  // The log tells the same story, in order.
  const std::string log = log_text();
  EXPECT_EQ(log, console_.text());
  // SDL reports one pad motion twice, as a controller event and as a raw joystick event. The pad
  // is open as a controller, so the raw event is logged with matched=0. The instance ids are
  // filled in at run time because SDL assigns them.
  const std::string expected[] = {
      "input_inventory count=0 controller_subsystem=1 joystick_subsystem=1\n",
      "input_hotplug added kind=controller index=0\n",
      "input_selection_try index=0 kind=controller name=\"Virtual Controller\" "
      "preference=virtual_or_xinput_controller\n",
      fmt::format("input_device=controller index=0 instance={} name=\"Virtual Controller\"\n", pad),
      "input_hotplug added kind=joystick index=0\n",
      fmt::format("input_event kind=controller_axis instance={} axis=LeftX value=32767 matched=1\n", pad),
      fmt::format("input_event kind=joystick_axis instance={} axis=0 value=32767 matched=0\n", pad),
      "input_hotplug added kind=joystick index=1\n",
      "input_selection_try index=1 kind=joystick name=\"Test Flight Stick\" preference=raw_joystick\n",
      fmt::format("input_device=joystick index=1 instance={} name=\"Test Flight Stick\" axes=4 buttons=3 hats=1\n",
                  stick),
      fmt::format("input_event kind=joystick_button_down instance={} button=0 matched=1\n", stick),
      fmt::format("input_event kind=joystick_hat instance={} state=Up matched=1\n", stick),
  };
  std::size_t at = 0;
  for (const auto& line : expected) {
    std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\nlog:\n" << log;
    // The search resumes behind the last match, so the lines must appear in this order, though
    // others may stand between them.
    at = found + line.size();
  }
  EXPECT_NE(log.find("input_diagnostics started_unix_ms="), std::string::npos);
  EXPECT_NE(log.find("input_sdl_hint name=SDL_JOYSTICK_THREAD value="), std::string::npos);
}

}  // namespace
}  // namespace tavu::input
