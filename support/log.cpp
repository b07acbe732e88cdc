/*
 * Builds a record as one string, each field through log_word, and writes it to a C stream.
 */
#include "support/log.h"

#include "support/text.h"

namespace tavu::support {

std::string log_word(std::string_view key, std::string_view value) {
  std::string word(key);
  word += '=';
  word += escape_log_value(value);
  return word;
}

std::string format_log_line(std::string_view head, std::initializer_list<LogField> fields) {
  std::string line(head);
  for (const auto& field : fields) {
    // The test looks at the line so far, so an empty head leaves no leading space.
    if (!line.empty()) line += ' ';
    line += log_word(field.key, field.value);
  }
  return line;
}

void write_line(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace tavu::support
