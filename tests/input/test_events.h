/*
 * Builds SDL events by hand, so that tests can feed the input code without a device or SDL's
 * queue. Each function zeroes a whole SDL_Event, sets its type and then fills the union member
 * that belongs to that type; fields it does not set stay zero.
 */
#pragma once

#include <SDL.h>

#include <cstring>
#include <string_view>

namespace tavu::input::test {

inline SDL_Event key_event(SDL_Keycode key, bool down, Uint16 mod = 0, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

inline SDL_Event text_event(std::string_view text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The copy stops one byte short of the buffer, and the zeroed event supplies the terminator.
  // SDL's buffer holds 32 bytes, so a 40-byte text is cut to 31, possibly inside a multi-byte
  // character.
  std::memcpy(e.text.text, text.data(), std::min(text.size(), sizeof e.text.text - 1));
  return e;
}

inline SDL_Event controller_axis_event(SDL_JoystickID which, Uint8 axis, Sint16 value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = which;
  e.caxis.axis = axis;
  e.caxis.value = value;
  return e;
}

inline SDL_Event controller_button_event(SDL_JoystickID which, Uint8 button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = which;
  e.cbutton.button = button;
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

inline SDL_Event joystick_axis_event(SDL_JoystickID which, Uint8 axis, Sint16 value) {
  SDL_Event e{};
  e.type = SDL_JOYAXISMOTION;
  e.jaxis.which = which;
  e.jaxis.axis = axis;
  e.jaxis.value = value;
  return e;
}

inline SDL_Event joystick_button_event(SDL_JoystickID which, Uint8 button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_JOYBUTTONDOWN : SDL_JOYBUTTONUP;
  e.jbutton.which = which;
  e.jbutton.button = button;
  return e;
}

inline SDL_Event joystick_hat_event(SDL_JoystickID which, Uint8 value) {
  SDL_Event e{};
  e.type = SDL_JOYHATMOTION;
  e.jhat.which = which;
  e.jhat.value = value;
  return e;
}

inline SDL_Event device_event(Uint32 type, Sint32 which) {
  SDL_Event e{};
  e.type = type;
  // SDL uses which for two things: a device index when a device is added, an instance id when it
  // is removed. The caller has to pass the right one.
  if (type == SDL_JOYDEVICEADDED || type == SDL_JOYDEVICEREMOVED) {
    e.jdevice.which = which;
  } else {
    e.cdevice.which = which;
  }
  return e;
}

}  // namespace tavu::input::test
