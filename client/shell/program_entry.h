#pragma once
// The program's entry: callback hand-off, then help, version, the SDL load
// test or a run, each turned into an exit status.

#include <cstdio>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "client/shell/client_run.h"
#include "client/shell/launch_options.h"
#include "support/env.h"

namespace tavu::shell {

std::vector<std::string> collect_args(int argc, char** argv);

struct ProgramIo {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

using ClientRunner = std::function<std::expected<void, RunError>(RunConfig)>;

// Initialises SDL with no subsystem, reports the outcome; 0 or 1.
int run_sdl_load_smoke(ProgramIo io);

// Everything `main` does; returns the exit status.
int run_program(const std::vector<std::string>& args, const support::EnvLookup& lookup, ProgramIo io,
                const ClientRunner& run);

}  // namespace tavu::shell
