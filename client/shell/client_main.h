#pragma once
// What `main` runs, behind a header that includes nothing: the program's own
// file then compiles in a moment instead of parsing the whole client.

namespace tavu::shell {

// run_program with the command line, the process environment, the standard
// streams and the real client run; returns the exit status.
int run_client_program(int argc, char** argv);

}  // namespace tavu::shell
