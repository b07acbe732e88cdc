/*
 * Decides which part of the client state receives each key press or typed text. An open chat entry
 * comes first, then an open game menu, then Escape handling, and the flight keys take what is
 * left; releases skip this order and go straight to the flight keys. Typed characters arrive
 * separately from key presses and reach only an open chat entry. The functions work on the shared
 * FlightControlState and leave results there, such as a chat line to send or a quit request.
 */
#include "client/input/flight_control_state.h"

#include <SDL_keyboard.h>

namespace tavu::input {

namespace {

// Bytes of multi-byte UTF-8 characters fail this test whether char is signed or not, so typed text
// stays plain ASCII and the cursor can count bytes.
bool is_chat_character(char c) { return c >= 0x20 && c <= 0x7E; }

std::string_view trim_ascii_space(std::string_view text) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

void chat_editor_key(FlightControlState& state, std::int32_t keycode, bool repeat) {
  ChatEntry& entry = *state.chat_entry;
  // Handled before the repeat test so that a held Backspace keeps deleting. With "abc" and cursor
  // 2, it removes the b and leaves cursor 1.
  if (keycode == SDLK_BACKSPACE) {
    if (entry.cursor > 0) {
      entry.text.erase(entry.cursor - 1, 1);
      --entry.cursor;
    }
    return;
  }
  if (repeat) return;
  switch (keycode) {
    case SDLK_RETURN: {
      std::string_view line = trim_ascii_space(entry.text);
      // The trimmed line is a view into entry.text, so it is copied here before the reset below
      // destroys the entry. A blank line closes the entry without sending.
      if (!line.empty()) state.outgoing_chat = OutgoingChat{std::string(line), entry.channel};
      state.chat_entry.reset();
      break;
    }
    case SDLK_ESCAPE: state.chat_entry.reset(); break;
    case SDLK_RIGHT:
      if (entry.cursor < entry.text.size()) ++entry.cursor;
      break;
    case SDLK_LEFT:
      if (entry.cursor > 0) --entry.cursor;
      break;
    default: break;
  }
}

void game_menu_key(FlightControlState& state, std::int32_t keycode) {
  GameMenuState& menu = state.game_menu;
  switch (keycode) {
    case SDLK_RETURN: game_menu_confirm(menu); break;
    case SDLK_DOWN: menu_select_next(menu); break;
    case SDLK_UP: menu_select_previous(menu); break;
    case SDLK_ESCAPE: game_menu_back(menu); break;
    case SDLK_LEFT: game_menu_left(menu); break;
    case SDLK_RIGHT: game_menu_right(menu); break;
    case SDLK_n: game_menu_no(menu); break;
    case SDLK_y: game_menu_yes(menu); break;
    default: break;
  }
  settle_menu_quit(state);
}

}  // namespace

void settle_menu_quit(FlightControlState& state) {
  if (state.game_menu.quit_confirmed == 1) {
    state.game_menu.quit_confirmed = 0;
    state.quit_requested = true;
  }
}

void apply_escape(FlightControlState& state) {
  if (state.help_open) {
    state.help_open = false;
  } else if (state.leaderboard_open) {
    state.leaderboard_open = false;
  } else {
    open_game_menu(state.game_menu, state.render_target_preset);
  }
}

void route_key_event(FlightControlState& state, std::int32_t keycode, bool pressed, std::uint16_t modifiers,
                     bool repeat) {
  const bool known = keycode != SDLK_UNKNOWN;
  if (!pressed) {
    // Releases reach the held flags even while the chat entry or the menu is
    // open, so a key held when either opened does not stay stuck down.
    if (known) apply_keyboard_key(state, keycode, false, 0, false);
    return;
  }
  if (known && state.chat_entry) {
    chat_editor_key(state, keycode, repeat);
    return;
  }
  if (state.game_menu.is_open()) {
    // Repeats are dropped but still consumed, so a held key does not reach the flight controls
    // behind the menu.
    if (!repeat) game_menu_key(state, keycode);
    return;
  }
  if (keycode == SDLK_ESCAPE && !repeat) {
    apply_escape(state);
    return;
  }
  apply_keyboard_key(state, keycode, true, modifiers, repeat);
}

void route_text_input(FlightControlState& state, std::string_view text) {
  if (!state.chat_entry) return;
  ChatEntry& entry = *state.chat_entry;
  for (char c : text) {
    if (!is_chat_character(c)) continue;
    entry.text.insert(entry.cursor, 1, c);
    ++entry.cursor;
  }
}

}  // namespace tavu::input
