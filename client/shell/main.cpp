#include "client/shell/client_main.h"
#include "support/http/http_client.h"

int main(int argc, char** argv) {
  // libcurl's global state is set up once, before any thread exists.
  tavu::support::http_global_init();
  return tavu::shell::run_client_program(argc, argv);
}
