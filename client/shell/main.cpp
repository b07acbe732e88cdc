#include "client/shell/program_entry.h"

int main(int argc, char** argv) {
  using namespace tavu::shell;
  return run_program(collect_args(argc, argv), tavu::support::process_env(), ProgramIo{},
                     [](RunConfig config) { return run_client(std::move(config)); });
}
