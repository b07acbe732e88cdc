/*
 * Opens the switched diagnostic log files and turns each into an optional log object. A switch
 * from the environment decides whether anything happens; then the path is resolved, the file gets
 * its opening lines, and the log object takes over the file last, so a returned log already has
 * its header. Four openers share one template and differ in record type and strings, while the
 * presentation trace goes its own way because its switch also names a target. A file that cannot
 * be opened costs one status line and an empty result.
 */
#include "client/diagnostics/log_openers.h"

#include <cerrno>

#include "client/view3d/terrain/terrain_settings.h"
#include "support/fs.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::diagnostics {

namespace {

// Holds views, not copies; the openers below fill them from string literals, which outlive each
// call.
struct FileLogKind {
  std::string_view name;        // record name of the opening and status lines
  std::string_view switch_var;  // its value is not printed, only its name
  std::string_view path_var;
  std::string_view default_name;
};

// Opens the file and writes the opening lines; the system's error text on failure.
std::expected<FileDescriptor, std::string> open_and_start(const std::filesystem::path& path, std::string_view opening) {
  // A bare name such as x.log has no parent path, so the folder step is skipped for it.
  if (path.has_parent_path()) {
    if (auto made = support::create_private_folders(path.parent_path()); !made)
      return std::unexpected(made.error().detail);
  }
  auto opened = support::open_file_for_writing(path, support::WriteAt::End);
  if (!opened) return std::unexpected(opened.error().display());
  FileDescriptor file(opened->into_descriptor());
  // A nonzero result is the error number itself. A file that opens but cannot take its header
  // counts as not opened, so no log exists without its first lines.
  if (const int error = write_all(file.get(), opening); error != 0) {
    return std::unexpected(support::os_error_text(error));
  }
  return file;
}

// The opening procedure shared by the five file logs. `target` is the
// presentation trace's target text (empty for the others).
bool open_file_log(const DiagnosticsStartup& startup, const FileLogKind& kind, DiagnosticLog& log,
                   std::string_view target = {}) {
  const auto path = log_path_for(startup.env, kind.path_var, kind.default_name);
  // Without a path this function prints nothing itself and leaves the log untouched.
  if (!path) return false;
  // Read before the file is opened, so it is set even if opening then fails; the presentation
  // trace counts its t values from this instant.
  log.opened_at = startup.clock();
  const std::string shown = display_path(*path);
  const std::string shown_target = support::escape_log_value(target);
  std::string opening = target.empty() ? fmt::format("{} enabled=1 env={} path={}\n", kind.name, kind.switch_var, shown)
                                       : fmt::format("{} enabled=1 env={} target={} path={}\n", kind.name,
                                                     kind.switch_var, shown_target, shown);
  // Chosen by comparing the record name, so renaming that kind would drop the terrain line without
  // an error. The opening already ends in a line feed, which puts the summary on a line of its
  // own.
  if (kind.name == "frame_phase_log") {
    opening +=
        startup.terrain_summary ? startup.terrain_summary() : view3d::format_terrain_settings_summary(startup.env);
    opening += '\n';
  }
  auto file = open_and_start(*path, opening);
  if (!file) {
    support::write_line(startup.err,
                        fmt::format("{} disabled=1 error={}", kind.name, support::escape_log_value(file.error())));
    return false;
  }
  // Reached once the header is written; after a failed opening the path, file and disabled flag
  // keep their initial values.
  log.path = *path;
  log.file = std::move(*file);
  log.disabled = false;
  support::write_line(startup.err, target.empty()
                                       ? fmt::format("{} enabled=1 path={}", kind.name, shown)
                                       : fmt::format("{} enabled=1 target={} path={}", kind.name, shown_target, shown));
  return true;
}

// Log must be default-constructible and derive from DiagnosticLog, since open_file_log fills it
// through that base.
template <class Log>
std::optional<Log> open_switched(const DiagnosticsStartup& startup, const FileLogKind& kind) {
  if (!support::env_flag_on(startup.env, kind.switch_var)) return std::nullopt;
  Log log;
  if (!open_file_log(startup, kind, log)) return std::nullopt;
  return log;
}

}  // namespace

std::optional<NetTimingLog> open_net_timing_log(const DiagnosticsStartup& startup) {
  return open_switched<NetTimingLog>(
      startup, {"net_timing_log", "TAVU_NET_TIMING_LOG", "TAVU_NET_TIMING_LOG_PATH", "net-timing.log"});
}

std::optional<FramePhaseLog> open_frame_phase_log(const DiagnosticsStartup& startup) {
  return open_switched<FramePhaseLog>(
      startup, {"frame_phase_log", "TAVU_FRAME_PHASE_LOG", "TAVU_FRAME_PHASE_LOG_PATH", "frame-phase.log"});
}

std::optional<LocalFeelTrace> open_local_feel_trace(const DiagnosticsStartup& startup) {
  return open_switched<LocalFeelTrace>(
      startup, {"local_feel_trace", "TAVU_LOCAL_FEEL_TRACE", "TAVU_LOCAL_FEEL_TRACE_PATH", "local-feel.log"});
}

std::optional<PresentationLog> open_presentation_log(const DiagnosticsStartup& startup) {
  return open_switched<PresentationLog>(
      startup, {"presentation_log", "TAVU_PRESENTATION_LOG", "TAVU_PRESENTATION_LOG_PATH", "presentation.log"});
}

std::optional<PresentationTrace> open_presentation_trace(const DiagnosticsStartup& startup) {
  auto target = read_presentation_trace_target(startup.env);
  if (std::holds_alternative<presentation::TraceTargetOff>(target)) return std::nullopt;
  PresentationTrace trace;
  // Kept in a named string because open_file_log takes a view of it, and made before the target is
  // moved away below.
  const std::string text = trace_target_text(target);
  if (!open_file_log(startup,
                     {"presentation_trace", "TAVU_PRESENTATION_TRACE_AIRCRAFT", "TAVU_PRESENTATION_TRACE_PATH",
                      "presentation-trace.log"},
                     trace, text)) {
    return std::nullopt;
  }
  trace.target = std::move(target);
  return trace;
}

}  // namespace tavu::diagnostics
