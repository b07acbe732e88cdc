#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/env.h"

namespace tavu::input {

using EnvLookup = support::EnvLookup;

// Where and whether the input diagnostics log is written; read anew at each
// set-up of the input devices.
struct InputLogSettings {
  bool enabled = true;
  // TAVU_INPUT_LOG_PATH, trimmed, when not empty.
  std::optional<std::filesystem::path> explicit_path;
  // The per-user `Logs` folder; the log goes there as "input.log" unless an
  // explicit path is given.
  std::optional<std::filesystem::path> logs_folder;
};

// The TAVU_INPUT_LOG switch: on unless its trimmed value is an off word.
bool input_log_switch_on(std::optional<std::string_view> value);

// Reads TAVU_INPUT_LOG and TAVU_INPUT_LOG_PATH; `logs_folder` is the per-user
// logs folder the caller resolved (none when it has no such folder).
InputLogSettings read_input_log_settings(const EnvLookup& lookup, std::optional<std::filesystem::path> logs_folder);

}  // namespace tavu::input
