/*
 * Implements the device backend interface on SDL's joystick and game controller calls. Devices are
 * looked up by list index until opened; opening returns a wrapper that owns the SDL handle,
 * together with the instance id that later events carry. Failed opens and missing names are turned
 * into expected and optional values, so callers do not handle SDL's null pointers. The subsystem
 * must be started before devices are counted or opened, and wrappers should be destroyed before it
 * is shut down. The backend itself holds no fields; the state lives in SDL.
 */
#include <SDL.h>

#include <array>

#include <fmt/format.h>

#include "client/input/device_backend.h"

namespace tavu::input {

namespace {

// Copied at once, since SDL keeps the message in its own storage and a later call may replace it.
std::string sdl_error() { return SDL_GetError(); }

std::optional<std::string> text_or_none(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

Uint32 sdl_flag(InputSubsystem subsystem) {
  return subsystem == InputSubsystem::GameController ? SDL_INIT_GAMECONTROLLER : SDL_INIT_JOYSTICK;
}

class SdlController final : public ControllerDevice {
 public:
  explicit SdlController(SDL_GameController* handle) : handle_(handle) {}
  ~SdlController() override { SDL_GameControllerClose(handle_); }
  // The wrapper closes its handle when destroyed, so a copy would close the same handle twice.
  SdlController(const SdlController&) = delete;
  SdlController& operator=(const SdlController&) = delete;

  std::int16_t axis(int axis) override {
    // SDL returns 0 both for a centred axis and for a failure, and this reading does not tell them
    // apart.
    return SDL_GameControllerGetAxis(handle_, static_cast<SDL_GameControllerAxis>(axis));
  }
  bool button(int button) override {
    return SDL_GameControllerGetButton(handle_, static_cast<SDL_GameControllerButton>(button)) != 0;
  }

 private:
  SDL_GameController* handle_;
};

class SdlJoystick final : public JoystickDevice {
 public:
  explicit SdlJoystick(SDL_Joystick* handle) : handle_(handle) {}
  ~SdlJoystick() override { SDL_JoystickClose(handle_); }
  SdlJoystick(const SdlJoystick&) = delete;
  SdlJoystick& operator=(const SdlJoystick&) = delete;

  // SDL answers a refused reading with 0 and an error text; the indexes the
  // caller passes are below the counts, so a refusal means a lost device.
  std::optional<std::int16_t> axis(int index) override {
    // The count is asked again at each reading. SDL gives -1 for an invalid device, so index 0 is
    // refused too, and the caller gets no value instead of a false 0.
    if (index < 0 || index >= SDL_JoystickNumAxes(handle_)) return std::nullopt;
    return SDL_JoystickGetAxis(handle_, index);
  }
  std::optional<bool> button(int index) override {
    if (index < 0 || index >= SDL_JoystickNumButtons(handle_)) return std::nullopt;
    return SDL_JoystickGetButton(handle_, index) != 0;
  }
  std::optional<std::uint8_t> hat(int index) override {
    if (index < 0 || index >= SDL_JoystickNumHats(handle_)) return std::nullopt;
    return SDL_JoystickGetHat(handle_, index);
  }

 private:
  SDL_Joystick* handle_;
};

// SDL reports a failed count as a negative number; a plain cast would turn -1 into 4294967295.
std::uint32_t non_negative_count(int count) { return count < 0 ? 0u : static_cast<std::uint32_t>(count); }

class SdlDeviceBackend final : public DeviceBackend {
 public:
  std::expected<void, std::string> init_subsystem(InputSubsystem subsystem) override {
    // SDL counts the starts of each subsystem, so each success needs one matching quit_subsystem
    // call.
    if (SDL_InitSubSystem(sdl_flag(subsystem)) != 0) return std::unexpected(sdl_error());
    return {};
  }
  void quit_subsystem(InputSubsystem subsystem) override { SDL_QuitSubSystem(sdl_flag(subsystem)); }

  // Both layers count through the joystick list.
  std::expected<int, std::string> device_count(InputSubsystem) override {
    int count = SDL_NumJoysticks();
    if (count < 0) return std::unexpected(sdl_error());
    return count;
  }

  bool is_game_controller(int index) override { return SDL_IsGameController(index) == SDL_TRUE; }
  std::optional<std::string> controller_name(int index) override {
    return text_or_none(SDL_GameControllerNameForIndex(index));
  }
  std::optional<std::string> joystick_name(int index) override { return text_or_none(SDL_JoystickNameForIndex(index)); }
  std::optional<std::string> guid_text(int index) override {
    SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
    SDL_JoystickGUID zero{};
    // SDL answers an invalid index with a GUID of zero bytes, which is reported as no GUID.
    if (SDL_memcmp(&guid, &zero, sizeof guid) == 0) return std::nullopt;
    // A GUID is 16 bytes, giving 32 hex digits plus the closing null.
    std::array<char, 33> text{};
    SDL_JoystickGetGUIDString(guid, text.data(), static_cast<int>(text.size()));
    return std::string(text.data());
  }

  std::expected<OpenedController, std::string> open_controller(int index) override {
    SDL_GameController* handle = SDL_GameControllerOpen(index);
    if (handle == nullptr) return std::unexpected(sdl_error());
    OpenedController opened;
    opened.device = std::make_unique<SdlController>(handle);
    // The list index can shift as devices come and go, while the instance id stays the same as
    // long as the device is connected.
    opened.instance_id = static_cast<std::uint32_t>(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(handle)));
    opened.name = text_or_none(SDL_GameControllerName(handle));
    return opened;
  }

  std::expected<OpenedJoystick, std::string> open_joystick(int index) override {
    SDL_Joystick* handle = SDL_JoystickOpen(index);
    if (handle == nullptr) return std::unexpected(sdl_error());
    OpenedJoystick opened;
    opened.instance_id = static_cast<std::uint32_t>(SDL_JoystickInstanceID(handle));
    opened.name = text_or_none(SDL_JoystickName(handle));
    opened.axis_count = non_negative_count(SDL_JoystickNumAxes(handle));
    opened.button_count = non_negative_count(SDL_JoystickNumButtons(handle));
    opened.hat_count = non_negative_count(SDL_JoystickNumHats(handle));
    opened.device = std::make_unique<SdlJoystick>(handle);
    return opened;
  }

  InputLogHeader log_header() override {
    InputLogHeader header;
    SDL_version runtime;
    SDL_GetVersion(&runtime);
    SDL_version compiled;
    // This macro gives the version of the headers built against, while SDL_GetVersion asks the
    // library in use at run time; the two can differ.
    SDL_VERSION(&compiled);
    header.sdl_runtime_version = fmt::format("{}.{}.{}", runtime.major, runtime.minor, runtime.patch);
    header.sdl_compile_version = fmt::format("{}.{}.{}", compiled.major, compiled.minor, compiled.patch);
    header.sdl_revision = SDL_GetRevision();
    for (const char* name : {"SDL_GAMECONTROLLERCONFIG", "SDL_GAMECONTROLLERCONFIG_FILE", "SDL_HIDAPI_DEVICE_DETECTION",
                             "SDL_JOYSTICK_HIDAPI", "SDL_JOYSTICK_RAWINPUT", "SDL_DIRECTINPUT_ENABLED",
                             "SDL_XINPUT_ENABLED", "SDL_JOYSTICK_WGI", "SDL_JOYSTICK_THREAD"}) {
      header.hints.emplace_back(name, text_or_none(SDL_GetHint(name)));
    }
    return header;
  }
};

}  // namespace

std::shared_ptr<DeviceBackend> make_sdl_device_backend() { return std::make_shared<SdlDeviceBackend>(); }

}  // namespace tavu::input
