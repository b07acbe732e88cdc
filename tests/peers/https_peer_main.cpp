// Serves HTTPS on loopback with a certificate of the asked purpose, for
// clients that cannot link the test web service (the Windows build under
// Wine): writes the issuing CA's PEM to a file, prints "https_port=N", answers
// POST /probe on any host with "answered", and on SIGTERM or SIGINT prints
// "received_bytes=N requests=N" (what clients sent after the handshake) and
// ends. It ends by itself after ten minutes.
//   tavu_https_peer server|client-only|none CA-PEM-OUT
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <thread>

#include "tests/peers/test_web_service.h"

namespace {
volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }
}  // namespace

int main(int argc, char** argv) {
  using tavu::peers::TestKeyPurpose;
  const std::string_view purpose = argc == 3 ? argv[1] : "";
  tavu::peers::TestWebServiceOptions options;
  if (purpose == "server") {
    options.leaf.purpose = TestKeyPurpose::TlsServer;
  } else if (purpose == "client-only") {
    options.leaf.purpose = TestKeyPurpose::TlsClientOnly;
  } else if (purpose == "none") {
    options.leaf.purpose = TestKeyPurpose::NoExtension;
  } else {
    std::fprintf(stderr, "usage: tavu_https_peer server|client-only|none CA-PEM-OUT\n");
    return 2;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  options.names.dns = {"localhost", "*.tavu.test"};
  options.lifetime = std::chrono::minutes(10);
  auto service = tavu::peers::TestWebService::start(options);
  if (!service) {
    std::fprintf(stderr, "https peer failed to start: %s\n", service.error().c_str());
    return 1;
  }
  (*service)->route("", "POST", "/probe", std::vector<tavu::peers::TestWebAnswer>{{.body = "answered"}});
  if (!(std::ofstream(argv[2], std::ios::binary) << (*service)->ca_pem())) {
    std::fprintf(stderr, "https peer cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("https_port=%u\n", static_cast<unsigned>((*service)->https_port()));
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + options.lifetime;
  while (stop_requested == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto received = (*service)->received_bytes();
  const auto requests = (*service)->requests().size();
  (*service)->stop();
  std::printf("received_bytes=%zu requests=%zu\n", received, requests);
  return 0;
}
