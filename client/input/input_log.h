#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/input/input_env.h"

namespace tavu::input {

inline constexpr std::uint32_t kInputEventLineLimit = 256;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct InputLogWriter {
  std::filesystem::path path;
  std::unique_ptr<std::FILE, FileCloser> file;
};

// The input diagnostics log: its open files, the count of event lines, and
// the console streams every line is echoed to (stdout and stderr by default).
struct InputLog {
  std::vector<InputLogWriter> log_writers;
  std::uint32_t event_lines = 0;
  std::FILE* console = stdout;
  std::FILE* error_console = stderr;
};

// What the opening lines report about the running SDL.
struct InputLogHeader {
  std::uint64_t started_unix_ms = 0;
  std::string sdl_runtime_version;
  std::string sdl_compile_version;
  std::string sdl_revision;
  // The joystick-related hints in logging order, none when unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> hints;
};

// Backslash and double quote escaped, control characters and malformed UTF-8
// escaped too (device names come from hardware), then wrapped in quotes.
std::string quote_input_log_text(std::string_view text);

// Writes one line to the console and every open log file; write errors are
// ignored.
void append_input_log_line(InputLog& log, std::string_view line);
// The same to the open log files only, for a line already on a console.
void append_input_log_file_line(InputLog& log, std::string_view line);

// An event line, written only while fewer than 256 were written.
void log_input_event(InputLog& log, std::string_view text);

// Opens the log files (truncating them) and writes the opening lines.
InputLog setup_input_log(const InputLogSettings& settings, const InputLogHeader& header, std::FILE* console = stdout,
                         std::FILE* error_console = stderr);

}  // namespace tavu::input
