// Runs the fake account service on loopback until interrupted, for trying
// the account screens by hand: prints its base URLs and a seeded account.
// With --unconfirmed the account's e-mail is not confirmed yet, so the
// signed-in panel stays up (its reminder) instead of counting down to play.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/peers/fake_account_service.h"

namespace {
volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }
}  // namespace

int main(int argc, char** argv) {
  const bool unconfirmed = argc == 2 && std::strcmp(argv[1], "--unconfirmed") == 0;
  if (argc > 1 && !unconfirmed) {
    std::fprintf(stderr, "usage: tavu_fake_account_service [--unconfirmed]\n");
    return 2;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  tavu::peers::FakeAccountServiceOptions options;
  options.lifetime = std::chrono::hours(8);
  auto service = tavu::peers::FakeAccountService::start(options);
  if (!service) {
    std::fprintf(stderr, "fake account service failed to start: %s\n", service.error().c_str());
    return 1;
  }
  (*service)->add_account(
      {.email = "pilot@example.test", .password = "correct horse", .callsign = "Ace", .confirmed = !unconfirmed});
  (*service)->take_callsign("Maverick");
  std::printf("base_url=%s\n", (*service)->http_base_url().c_str());
  std::printf("https_port=%u (certificate for localhost from a run-time CA)\n",
              static_cast<unsigned>((*service)->web().https_port()));
  std::printf("account email=pilot@example.test password=\"correct horse\" callsign=Ace\n");
  std::fflush(stdout);
  while (stop_requested == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
