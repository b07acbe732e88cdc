#pragma once
// The test web service as the product's web domain: its certificate names
// the web domain, its sub-domains and the certificate host, and the hooks
// send every listed host to it over loopback.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/build_constants.h"
#include "support/http/http_client.h"
#include "tests/peers/test_web_service.h"

namespace tavu::bootstrap::testing {

// The words of a certificate issued for TLS clients only.
inline constexpr std::string_view kClientOnlyRefusal =
    "certificate verification failed: The certificate is NOT trusted. The certificate chain does not match the "
    "intended purpose.";

struct WebPeer {
  std::unique_ptr<peers::TestWebService> service;
  std::filesystem::path ca_file;
  support::HttpTestHooks hooks;

  WebPeer(const WebPeer&) = delete;
  WebPeer() = default;
  ~WebPeer() {
    if (!ca_file.empty()) std::filesystem::remove(ca_file);
  }
  std::size_t requests_to(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : service->requests()) n += r.target.starts_with(path) ? 1 : 0;
    return n;
  }
};

// `hosts` are names under the web domain ("" for the domain itself).
inline std::unique_ptr<WebPeer> start_web_peer(const std::vector<std::string>& hosts,
                                               peers::TestCertificate certificate = peers::TestCertificate::Trusted,
                                               peers::TestLeafShape leaf = {}) {
  const std::string domain(support::kWebDomain);
  peers::TestWebServiceOptions options;
  options.names.dns = {domain, "*." + domain, "certs." + domain};
  options.certificate = certificate;
  options.leaf = leaf;
  options.lifetime = std::chrono::seconds(120);
  options.io_deadline = std::chrono::seconds(8);
  auto service = peers::TestWebService::start(options);
  if (!service) throw std::runtime_error(service.error());
  auto peer = std::make_unique<WebPeer>();
  peer->service = std::move(*service);
  static int counter = 0;
  peer->ca_file = std::filesystem::temp_directory_path() /
                  ("tavu_bootstrap_ca_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".pem");
  std::ofstream(peer->ca_file) << peer->service->ca_pem();
  peer->hooks.ca_file = peer->ca_file.string();
  for (const auto& sub : hosts) {
    const std::string host = sub.empty() ? domain : sub + "." + domain;
    peer->hooks.connect_to.push_back({host + ":443", peer->service->https_port()});
    peer->hooks.connect_to.push_back({host + ":80", peer->service->http_port()});
  }
  return peer;
}

}  // namespace tavu::bootstrap::testing
