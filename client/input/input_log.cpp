/*
 * Writes the input diagnostics as text lines to a console stream and to a log file, flushing after
 * each line. setup_input_log comes first: it picks and opens the file, then writes the opening
 * lines through the same append path that later events use. Paths, error texts and hint values
 * pass through the quoting function, which keeps one record on one line. Event lines are counted
 * in the InputLog and stop at a fixed limit, while other lines are not limited. A file that cannot
 * be opened leaves the log working with the console alone.
 */
#include "client/input/input_log.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "client/platform/target.h"
#include "support/fs.h"
#include "support/text.h"

namespace tavu::input {

namespace {

void append_escaped_byte(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += fmt::format("\\x{:02x}", byte); break;
  }
}

// Length of the well-formed UTF-8 sequence at `pos`, 0 when malformed.
std::size_t utf8_length(std::string_view text, std::size_t pos) {
  const auto decoded = support::decode_utf8(text.substr(pos));
  return decoded ? decoded->length : 0;
}

}  // namespace

std::string quote_input_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    // Plain char may be signed, and a byte such as 0xC3 would then be negative and pass for a
    // control character below 0x20.
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte == '\\') {
      out += "\\\\";
      ++pos;
    } else if (byte == '"') {
      out += "\\\"";
      ++pos;
    } else if (byte < 0x20 || byte == 0x7F) {
      append_escaped_byte(out, byte);
      ++pos;
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++pos;
    } else if (std::size_t len = utf8_length(text, pos); len == 0) {
      // Only the one bad byte is escaped and the scan resumes at the next, so valid text after a
      // damaged sequence is kept. A lone 0xFF becomes \xff.
      append_escaped_byte(out, byte);
      ++pos;
    } else if (byte == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0) {
      // C1 control characters U+0080..U+009F.
      out += fmt::format("\\u{{{:04x}}}", static_cast<unsigned char>(text[pos + 1]));
      pos += 2;
    } else {
      out.append(text.substr(pos, len));
      pos += len;
    }
  }
  out += '"';
  return out;
}

void append_input_log_line(InputLog& log, std::string_view line) {
  if (log.console != nullptr) {
    std::fwrite(line.data(), 1, line.size(), log.console);
    std::fputc('\n', log.console);
    std::fflush(log.console);
  }
  append_input_log_file_line(log, line);
}

void append_input_log_file_line(InputLog& log, std::string_view line) {
  for (auto& writer : log.log_writers) {
    // A string_view need not end in a null, so the length is passed explicitly.
    std::fwrite(line.data(), 1, line.size(), writer.file.get());
    std::fputc('\n', writer.file.get());
    std::fflush(writer.file.get());
  }
}

void log_input_event(InputLog& log, std::string_view text) {
  if (log.event_lines >= kInputEventLineLimit) return;
  ++log.event_lines;
  append_input_log_line(log, fmt::format("input_event {}", text));
  // Reached once, by the event that fills the limit: number 256 is written and followed by this
  // notice, and number 257 returns at the top. The notice itself is not counted.
  if (log.event_lines == kInputEventLineLimit) {
    append_input_log_line(log, fmt::format("input_event_logging_stopped limit={}", kInputEventLineLimit));
  }
}

InputLog setup_input_log(const InputLogSettings& settings, const InputLogHeader& header, std::FILE* console,
                         std::FILE* error_console) {
  InputLog log;
  log.console = console;
  log.error_console = error_console;

  std::vector<std::string> warnings;
  if (settings.enabled) {
    // One file only: the explicit path when given, else the per-user logs
    // folder. The executable's and the working folder are never written, so
    // an unrelated "input.log" there is never truncated.
    std::optional<std::filesystem::path> candidate = settings.explicit_path;
    if (!candidate && settings.logs_folder) candidate = *settings.logs_folder / "input.log";
    if (candidate) {
      std::error_code ec;
      std::filesystem::path parent = candidate->parent_path();
      // A bare file name has no parent, and ec then stays clear. A folder that already exists is
      // not an error either.
      if (!parent.empty()) std::filesystem::create_directories(parent, ec);
      if (ec) {
        warnings.push_back(fmt::format("input_log_warning path={} error={}", quote_input_log_text(candidate->string()),
                                       quote_input_log_text(ec.message())));
      } else {
        // A FIFO or a device planted at the path is refused, never waited on.
        auto opened = support::open_file_for_writing(*candidate, support::WriteAt::Start);
        std::FILE* file = nullptr;
        std::string error;
        if (!opened) {
          error = opened.error().os_error != 0 ? std::generic_category().message(opened.error().os_error)
                                               : opened.error().display();
        } else if (file = opened->into_stream("w"); file == nullptr) {
          error = std::generic_category().message(errno);
        }
        if (file == nullptr) {
          warnings.push_back(fmt::format("input_log_warning path={} error={}",
                                         quote_input_log_text(candidate->string()), quote_input_log_text(error)));
        } else {
          log.log_writers.push_back({*candidate, std::unique_ptr<std::FILE, FileCloser>(file)});
        }
      }
    }
    // Said only when logging was asked for and failed; a log switched off in the settings passes
    // silently here.
    if (log.log_writers.empty() && error_console != nullptr) {
      std::fputs("input_log disabled=1 no writable candidate path\n", error_console);
      std::fflush(error_console);
    }
  }
  // Warnings are collected only when no writer was added, so these lines reach the console and no
  // file.
  for (const auto& warning : warnings) append_input_log_line(log, warning);

  constexpr std::string_view target_os = platform::kTargetOs;
  append_input_log_line(log, fmt::format("input_diagnostics started_unix_ms={} target_os={} sdl_runtime_version={} "
                                         "sdl_compile_version={} sdl_revision={}",
                                         header.started_unix_ms, target_os, header.sdl_runtime_version,
                                         header.sdl_compile_version, header.sdl_revision));
  if (log.log_writers.empty()) {
    append_input_log_line(log, "input_log enabled=0");
  } else {
    std::string paths;
    for (const auto& writer : log.log_writers) {
      if (!paths.empty()) paths += ';';
      paths += writer.path.string();
    }
    append_input_log_line(log, fmt::format("input_log enabled=1 path={}", quote_input_log_text(paths)));
  }
  // An unset hint is a bare dash, while a hint set to a dash is quoted, so the two can be told
  // apart.
  for (const auto& [name, value] : header.hints) {
    append_input_log_line(log, fmt::format("input_sdl_hint name={} value={}", name,
                                           value ? quote_input_log_text(*value) : std::string("-")));
  }
  return log;
}

}  // namespace tavu::input
