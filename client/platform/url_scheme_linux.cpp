/*
 * Makes a program the user's handler for the scheme by writing a desktop entry and naming it as
 * the default in mimeapps.list. register_auth_url_protocol builds the wanted Exec command, reads
 * the present files and writes only when neither the user's nor the machine's registration already
 * runs that program. Text passes through two layers of escaping: Exec quoting, then key-file
 * escapes, undone in the reverse order when reading. Both files are parsed by for_each_line, whose
 * callbacks pick out a key or copy the lines.
 */
#include "client/platform/url_scheme_linux.h"

#include <cerrno>

#include <fmt/format.h>

#include "support/fs.h"
#include "support/text.h"

namespace tavu::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxConfigBytes = 1 << 20;

// A relative path counts as unset, so the caller falls back to its default.
std::optional<fs::path> absolute_env_folder(const support::EnvLookup& lookup, std::string_view name) {
  auto value = support::env_text(lookup, name);
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return fs::path(*value);
}

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }

// Characters the Desktop Entry rules reserve: an argument holding one must
// be quoted.
bool is_reserved(char c) {
  // The percent sign is not in this set: desktop_exec_command doubles it instead of quoting for
  // it.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  return kReserved.find(c) != std::string_view::npos;
}

// Key-file string escapes: "\\" for a backslash; "\s", "\n", "\t", "\r".
std::string key_file_escape(std::string_view text) {
  // Only backslashes are handled, since the command from desktop_exec_command holds no control
  // characters.
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

std::string key_file_unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps its backslash, so \" survives for split_command_token, which
      // removes the Exec quoting.
      default: out += '\\'; out += text[i];
    }
  }
  return out;
}

// The carriage return is dropped at the end only, so files with CRLF lines parse too.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_blank_char(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_blank_char(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Lines of the key file with their group; calls `f(group, key, value, line)`
// for entries and `f(group, "", "", line)` for every other line.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  // Empty until the first header. The views handed to f point into the caller's text, and line is
  // untrimmed and without its newline.
  std::string_view group;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    const std::string_view t = trim_ascii(line);
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      // One character cannot be both brackets, so the size is at least 2 here and the subtraction
      // cannot wrap. The callback sees the new group already on its header line.
      group = t.substr(1, t.size() - 2);
      f(group, std::string_view{}, std::string_view{}, line, true);
      continue;
    }
    // The first "=" splits the line, so a value may hold more of them.
    const auto eq = t.find('=');
    if (!t.empty() && t.front() != '#' && eq != std::string_view::npos) {
      f(group, trim_ascii(t.substr(0, eq)), trim_ascii(t.substr(eq + 1)), line, false);
    } else {
      f(group, std::string_view{}, std::string_view{}, line, false);
    }
  }
}

// The text of a configuration file; nothing when it does not exist.
std::expected<std::optional<std::string>, std::string> read_config(const fs::path& path, std::string_view what) {
  // The result has two layers: an error means the read failed, while an empty optional means there
  // is no such file, which callers treat as normal.
  auto text = support::read_capped_file(path, kMaxConfigBytes);
  if (!text) {
    if (text.error().os_error == ENOENT) return std::optional<std::string>{};
    return std::unexpected(fmt::format("{} read failed for {}: {}", what, path.string(), text.error().display()));
  }
  return std::optional<std::string>(std::move(*text));
}

}  // namespace

std::optional<UrlSchemePaths> url_scheme_paths(const support::EnvLookup& lookup) {
  const auto home = absolute_env_folder(lookup, "HOME");
  auto data = absolute_env_folder(lookup, "XDG_DATA_HOME");
  if (!data && home) data = *home / ".local" / "share";
  auto config = absolute_env_folder(lookup, "XDG_CONFIG_HOME");
  if (!config && home) config = *home / ".config";
  // HOME is needed only when one of the two XDG folders is missing.
  if (!data || !config) return std::nullopt;
  UrlSchemePaths paths;
  paths.user_entry = *data / "applications" / kSchemeDesktopEntryName;
  paths.mimeapps = *config / "mimeapps.list";
  std::string dirs = support::env_text(lookup, "XDG_DATA_DIRS").value_or("");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::string_view rest = dirs;
  // Keeps the order of the list, which is the order of precedence. Empty and relative parts are
  // skipped: "/a::b:/c" gives entries under /a and /c.
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (!dir.empty() && dir.front() == '/') {
      paths.system_entries.push_back(fs::path(std::string(dir)) / "applications" / kSchemeDesktopEntryName);
    }
  }
  return paths;
}

// Builds the Exec value before key-file escaping. /opt/my app/tavu becomes "/opt/my app/tavu" %u
// with the quotes, and /opt/50%/tavu becomes /opt/50%%/tavu %u.
std::optional<std::string> desktop_exec_command(std::string_view executable) {
  std::string program;
  bool quote = false;
  for (char c : executable) {
    const auto byte = static_cast<unsigned char>(c);
    // A newline in the path would end the Exec line and begin another key, so control characters
    // are refused outright.
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    if (is_reserved(c)) quote = true;
  }
  for (char c : executable) {
    if (c == '%') {
      program += "%%";
    } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      program += '\\';
      program += c;
    } else {
      program += c;
    }
  }
  if (quote) program = "\"" + program + "\"";
  return program + " %u";
}

// Takes the next token and returns it unquoted with the rest of the text, or nothing for blank
// text or an unclosed quote. The rest is a view into the input, which must outlive it.
std::optional<std::pair<std::string, std::string_view>> split_command_token(std::string_view text) {
  while (!text.empty() && is_blank_char(text.front())) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::string token;
  if (text.front() == '"') {
    for (std::size_t i = 1; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') return std::pair{std::move(token), text.substr(i + 1)};
      // Inside quotes a backslash makes the next character literal, so an escaped quote does not
      // end the token.
      if (c == '\\' && i + 1 < text.size()) {
        token += text[++i];
        continue;
      }
      token += c;
    }
    return std::nullopt;
  }
  std::size_t i = 0;
  while (i < text.size() && !is_blank_char(text[i])) token += text[i++];
  return std::pair{std::move(token), text.substr(i)};
}

// Accepts exactly a program followed by %u. Any other argument, or an additional one, gives
// nothing, so such a command never matches and is treated as not ours.
std::optional<RegisteredCommand> normalize_registered_command(std::string_view exec_value) {
  auto program = split_command_token(exec_value);
  if (!program) return std::nullopt;
  auto argument = split_command_token(program->second);
  if (!argument || argument->first != "%u" || !trim_ascii(argument->second).empty()) return std::nullopt;
  // "%%" is a literal percent sign in an Exec value.
  std::string literal;
  // Each pair collapses to one sign: at the first "%" of "50%%" the sign is copied and the second
  // is skipped, giving "50%".
  for (std::size_t i = 0; i < program->first.size(); ++i) {
    literal += program->first[i];
    if (program->first[i] == '%' && i + 1 < program->first.size() && program->first[i + 1] == '%') ++i;
  }
  return RegisteredCommand{std::move(literal), "%u"};
}

// Compares the decoded programs, not the raw text, so a path quoted without need still matches. A
// missing or unparsable command is no match.
bool registered_command_matches(const std::optional<std::string>& registered, std::string_view desired) {
  if (!registered) return false;
  const auto a = normalize_registered_command(*registered);
  const auto b = normalize_registered_command(desired);
  return a && b && a->program == b->program;
}

std::optional<std::string> desktop_entry_exec(std::string_view entry_text) {
  std::optional<std::string> exec;
  for_each_line(entry_text,
                [&](std::string_view group, std::string_view key, std::string_view value, std::string_view, bool) {
                  // The group test matters because other groups, such as desktop actions, can have
                  // their own Exec. Only the first one found counts.
                  if (!exec && group == "Desktop Entry" && key == "Exec") exec = key_file_unescape(value);
                });
  return exec;
}

std::string scheme_desktop_entry_text(std::string_view exec_value) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=TAVU\n"
      "Comment=Hands a browser sign-in back to the running TAVU client\n"
      "Exec={}\n"
      "NoDisplay=true\n"
      "Terminal=false\n"
      "MimeType={};\n",
      key_file_escape(exec_value), kSchemeMimeType);
}

bool names_scheme_entry(std::string_view mimeapps_text) {
  bool named = false;
  bool seen = false;
  for_each_line(mimeapps_text,
                [&](std::string_view group, std::string_view key, std::string_view value, std::string_view, bool) {
                  // Only the first line with this key decides; later duplicates are ignored.
                  if (seen || group != "Default Applications" || key != kSchemeMimeType) return;
                  seen = true;
                  // The first entry of the list is the one a launcher takes.
                  std::string_view first = value.substr(0, value.find(';'));
                  // With "other.desktop;" ahead of our entry the result is false, although ours is
                  // in the list.
                  named = trim_ascii(first) == kSchemeDesktopEntryName;
                });
  return named;
}

// Copies the list and changes only the scheme's default. The first line with our key is replaced,
// later ones in the group are dropped, and a missing line or group is added. Other lines keep
// their text, and a last line without a newline gains one.
std::string with_scheme_default(std::string_view mimeapps_text) {
  const std::string ours = fmt::format("{}={}", kSchemeMimeType, kSchemeDesktopEntryName);
  std::string out;
  bool written = false;
  bool in_group = false;
  for_each_line(mimeapps_text, [&](std::string_view group, std::string_view key, std::string_view,
                                   std::string_view line, bool header) {
    // This must run before in_group is updated, since it still describes the group that is ending.
    if (header && in_group && !written) {
      // Leaving [Default Applications] without our line: it goes at its end.
      out += ours + "\n";
      written = true;
    }
    in_group = group == "Default Applications";
    if (!header && in_group && key == kSchemeMimeType) {
      if (!written) out += ours + "\n";
      written = true;
      return;
    }
    out += line;
    out += '\n';
  });
  // The group was the last one in the file, so no following header triggered the insertion.
  if (in_group && !written) {
    out += ours + "\n";
    written = true;
  }
  if (!written) {
    // Sets the new group off with a blank line unless the text already ends with one.
    if (!out.empty() && out.size() >= 2 && out.substr(out.size() - 2) != "\n\n") out += "\n";
    out += "[Default Applications]\n" + ours + "\n";
  }
  return out;
}

std::expected<void, std::string> register_auth_url_protocol(const fs::path& executable,
                                                            const support::EnvLookup& lookup) {
  if (executable.empty()) return std::unexpected(std::string("current executable path unavailable: empty path"));
  const auto desired = desktop_exec_command(executable.string());
  if (!desired) {
    return std::unexpected(std::string("current executable path unavailable: the path holds control characters"));
  }
  const auto paths = url_scheme_paths(lookup);
  if (!paths) return std::unexpected(std::string("desktop entry folder unavailable: HOME is not set"));

  // Both user files are read before anything is written, so an unreadable file stops the
  // registration with nothing changed.
  auto user_entry = read_config(paths->user_entry, "desktop entry");
  if (!user_entry) return std::unexpected(user_entry.error());
  auto mimeapps = read_config(paths->mimeapps, "mimeapps.list");
  if (!mimeapps) return std::unexpected(mimeapps.error());

  // The user's entry counts only while their list names it.
  std::optional<std::string> user_command;
  if (*user_entry && *mimeapps && names_scheme_entry(**mimeapps)) user_command = desktop_entry_exec(**user_entry);
  if (registered_command_matches(user_command, *desired)) return {};

  std::optional<std::string> machine_command;
  for (const auto& entry : paths->system_entries) {
    auto text = read_config(entry, "desktop entry");
    if (!text) return std::unexpected(text.error());
    if (*text) {
      machine_command = desktop_entry_exec(**text);
      // The first folder that has the entry shadows the later ones, so the search stops there even
      // if that entry has no Exec.
      break;
    }
  }
  if (registered_command_matches(machine_command, *desired)) {
    // The machine's registration runs this client: the user's own entry
    // would only shadow it.
    if (*user_entry) {
      std::error_code ec;
      // The list needs no change: it names entries by file name, and the machine's entry has the
      // same one.
      fs::remove(paths->user_entry, ec);
      if (ec) {
        return std::unexpected(fmt::format("desktop entry delete failed for {}: {}", paths->user_entry.string(),
                                           support::os_error_text(ec.value())));
      }
    }
    return {};
  }

  // The entry is written before the list, so the list is not pointed at a file that failed to be
  // written. If the list then fails, the next run does not count the entry and tries again.
  if (auto written = support::atomic_replace(paths->user_entry, scheme_desktop_entry_text(*desired)); !written) {
    return std::unexpected(written.error().display());
  }
  const std::string list = with_scheme_default(mimeapps->value_or(""));
  // An unchanged list is not rewritten; a missing one is created.
  if (!*mimeapps || list != **mimeapps) {
    if (auto written = support::atomic_replace(paths->mimeapps, list); !written) {
      return std::unexpected(written.error().display());
    }
  }
  return {};
}

}  // namespace tavu::platform
