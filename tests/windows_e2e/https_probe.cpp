// Sends one POST with a password-like body to https://api.tavu.test/probe,
// reached at 127.0.0.1:PORT and trusting only the CA in CA-FILE, through the
// program's own HTTP client; prints "answered status=N body=..." or
// "refused error=..." (the error's display text).
//   https_probe.exe CA-FILE PORT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/http/http_client.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: https_probe CA-FILE PORT\n");
    return 2;
  }
  const long port = std::strtol(argv[2], nullptr, 10);
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "https_probe: bad port %s\n", argv[2]);
    return 2;
  }
  tavu::support::http_global_init();
  tavu::support::HttpTestHooks hooks;
  hooks.ca_file = argv[1];
  hooks.connect_to = {{"api.tavu.test:443", static_cast<std::uint16_t>(port)}};
  const auto result = tavu::support::http_request({.method = tavu::support::HttpMethod::Post,
                                                   .url = "https://api.tavu.test/probe",
                                                   .body = R"({"password":"hunter2"})"},
                                                  &hooks);
  if (result) {
    std::printf("answered status=%d body=%s\n", result->status, result->body.c_str());
  } else {
    std::printf("refused error=%s\n", result.error().display().c_str());
  }
  return 0;
}
