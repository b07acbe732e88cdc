#include "client/shell/program_entry.h"
#include "support/http/http_client.h"

int main(int argc, char** argv) {
  using namespace tavu::shell;
  // libcurl's global state is set up once, before any thread exists.
  tavu::support::http_global_init();
  return run_program(collect_args(argc, argv), tavu::support::process_env(), ProgramIo{},
                     [](RunConfig config) { return run_client(std::move(config)); });
}
