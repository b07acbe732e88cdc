// A scripted account peer for the frame tests: the test web service over
// HTTPS, every account path answering with whatever answer the test set
// last, and the client wired to it through the trust hooks.
#pragma once

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "client/account/account_api.h"
#include "tests/peers/test_web_service.h"

namespace tavu::account::testing {

// Runs a local HTTPS web service whose account routes share one stored answer, and builds API
// clients that reach it. A test creates the peer, stores an answer with set or set_json, calls
// through a client and then reads back the recorded requests. The stored answer is the state
// shared between the test and the route handlers, so both sides take the mutex around it. An
// answer has to be set before the call it is meant for.
inline constexpr const char* kApiHost = "api.tavu.test";

// The route handlers capture this, so a peer has to stay at one address. The mutex member makes
// the struct neither copyable nor movable, which enforces that.
struct ScriptedPeer {
  std::unique_ptr<peers::TestWebService> service;
  std::filesystem::path ca_file;
  std::shared_ptr<AccountTestTransport> transport = std::make_shared<AccountTestTransport>();
  std::mutex mutex;
  peers::TestWebAnswer answer;

  explicit ScriptedPeer(peers::TestCertificate certificate = peers::TestCertificate::Trusted,
                        peers::TestLeafShape leaf = {}) {
    using namespace std::chrono_literals;
    peers::TestWebServiceOptions options;
    options.names.dns = {"localhost", "*.tavu.test"};
    options.certificate = certificate;
    options.leaf = leaf;
    options.lifetime = 120s;
    options.io_deadline = 5s;
    auto started = peers::TestWebService::start(options);
    if (!started) throw std::runtime_error(started.error());
    service = std::move(*started);
    // The process id separates test processes running at once, and the counter separates peers
    // within one process: the second peer of process 812 writes tavu_account_ca_812_2.pem.
    static int counter = 0;
    ca_file = std::filesystem::temp_directory_path() /
              ("tavu_account_ca_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".pem");
    // The temporary stream closes at the end of this statement, so the certificate is on disk
    // before a client opens the file.
    std::ofstream(ca_file) << service->ca_pem();
    transport->hooks.ca_file = ca_file.string();
    // Both names match the *.tavu.test entry above and lead to the same port, but the routes below
    // exist for kApiHost alone.
    transport->hooks.connect_to = {{std::string(kApiHost) + ":443", service->https_port()},
                                   {"elsewhere.tavu.test:443", service->https_port()}};
    for (const char* method : {"GET", "POST", "PATCH"}) {
      for (const char* path :
           {"/api/account/native/login", "/api/account/native/signup", "/api/account/native/refresh",
            "/api/account/native/logout", "/api/account/native/profile", "/api/account/native/sessions",
            "/api/account/native/confirm", "/api/account/native/deletion-proof", "/api/account/native/reset-password",
            "/api/account/native/change-callsign", "/api/account/native/change-password",
            "/api/account/native/sessions/revoke", "/api/account/native/resend-confirmation",
            "/api/account/native/request-password-reset", "/api/account/native/change-email/confirm",
            "/api/account/native/change-email/request", "/api/account/native/callsign-availability"}) {
        service->route(kApiHost, method, path, [this](const peers::TestWebRequest&) {
          std::lock_guard lock(mutex);
          return answer;
        });
      }
    }
  }
  // The service is declared first and so destroyed last. Without the stop here a handler could
  // still run after the answer and the mutex are gone.
  ~ScriptedPeer() {
    service->stop();
    std::error_code ignored;
    // The error_code form reports a failure instead of throwing out of the destructor.
    std::filesystem::remove(ca_file, ignored);
  }

  void set(peers::TestWebAnswer next) {
    std::lock_guard lock(mutex);
    answer = std::move(next);
  }
  void set_json(int status, std::string body, std::string content_type = "application/json") {
    peers::TestWebAnswer a;
    a.status = status;
    a.body = std::move(body);
    // An empty content type leaves the header out of the answer altogether, rather than sending it
    // blank.
    if (!content_type.empty()) a.headers = {{"Content-Type", content_type}};
    set(std::move(a));
  }

  AccountApiClient client(std::optional<std::string> label = std::string("TAVU windows")) const {
    auto built = new_account_api_client(std::string("https://") + kApiHost, "0.3.2", "10", std::move(label));
    if (!built) throw std::runtime_error("client not built");
    built->test_transport = transport;
    return *built;
  }
  std::size_t request_count() const { return service->requests().size(); }
  peers::TestWebRequest last_request() const {
    auto all = service->requests();
    if (all.empty()) throw std::runtime_error("no request");
    return all.back();
  }
};

}  // namespace tavu::account::testing
