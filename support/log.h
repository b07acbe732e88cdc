#pragma once
// One-line status and event records. Status lines go to standard output,
// event and failure lines to standard error; a record is a head word and
// key=value words whose values pass the log-value escaper.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavu::support {

struct LogField {
  std::string_view key;
  std::string_view value;
};

// "head key=value key=value", values escaped. An empty head gives just the
// words ("key=value key=value").
std::string format_log_line(std::string_view head, std::initializer_list<LogField> fields);

// "key=value" with the value escaped.
std::string log_word(std::string_view key, std::string_view value);

// Writes the line and a line feed to the stream and flushes it, so lines of
// the two streams keep their order when both go to one terminal.
void write_line(std::FILE* stream, std::string_view line);

inline void write_status_line(std::string_view line) { write_line(stdout, line); }
inline void write_event_line(std::string_view line) { write_line(stderr, line); }

}  // namespace tavu::support
