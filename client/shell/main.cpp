#include "client/platform/parent_console.h"
#include "client/shell/client_main.h"
#include "support/http/http_client.h"

int main(int argc, char** argv) {
  // Before any line is written: a Windows program started from a console
  // writes to it (it opens no console of its own).
  tavu::platform::attach_parent_console();
  // libcurl's global state is set up once, before any thread exists.
  tavu::support::http_global_init();
  return tavu::shell::run_client_program(argc, argv);
}
