#include "client/shell/program_entry.h"

#include <SDL.h>

#include <fmt/format.h>

#include "client/platform/console_stop.h"
#include "client/platform/process_info.h"
#include "client/shell/callback_handoff.h"
#include "client/shell/client_main.h"
#include "client/shell/usage.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::shell {

// Posts the quit event every SDL loop of the run watches; false while SDL's
// event queue is not up, so the system's own handling ends the process.
bool request_quit() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  return SDL_PushEvent(&quit) == 1;
}

int run_sdl_load_smoke(ProgramIo io) {
  if (SDL_Init(0) == 0) {
    support::write_line(io.out, fmt::format("{} SDL load smoke ok", kProgramName));
    SDL_Quit();
    return 0;
  }
  support::write_line(
      io.err, fmt::format("{}: SDL load smoke failed: {}", kProgramName, support::escape_log_value(SDL_GetError())));
  return 1;
}

namespace {

// "{program}: {text}"; the text can carry outside input (arguments,
// environment values), so control characters are escaped.
void report_failure(std::FILE* err, std::string_view text) {
  support::write_line(err, fmt::format("{}: {}", kProgramName, support::escape_log_value(text)));
}

void print_usage(std::FILE* stream) {
  const auto usage = usage_text();
  std::fwrite(usage.data(), 1, usage.size(), stream);
  support::write_line(stream, "");
}

}  // namespace

int run_program(const std::vector<std::string>& args, const support::EnvLookup& lookup, ProgramIo io,
                const ClientRunner& run) {
  // A second instance started for the sign-in callback stores it and stops
  // here, before any option is looked at.
  if (const auto status = hand_off_sign_in_callback(args, lookup, io.err)) return *status;

  auto mode = parse_launch_options(args, lookup);
  if (!mode) {
    report_failure(io.err, mode.error().display());
    support::write_line(io.err, "");
    print_usage(io.err);
    return 1;
  }
  switch (mode->kind) {
    case LaunchMode::Kind::Help: print_usage(io.out); return 0;
    case LaunchMode::Kind::Version:
      support::write_line(io.out, fmt::format("{} {}", kProgramName, kClientVersion));
      return 0;
    case LaunchMode::Kind::SmokeLoadSdl: return run_sdl_load_smoke(io);
    case LaunchMode::Kind::Run: break;
  }
  if (auto result = run(std::move(mode->config)); !result) {
    report_failure(io.err, result.error().display());
    return 1;
  }
  return 0;
}

int run_client_program(int argc, char** argv) {
  // Ctrl+C or closing the console ends the run through its quit path, as
  // SIGINT and SIGTERM do through SDL.
  const platform::ConsoleStop console_stop(request_quit);
  return run_program(platform::program_arguments(argc, argv), support::process_env(), ProgramIo{},
                     [](RunConfig config) { return run_client(std::move(config)); });
}

}  // namespace tavu::shell
