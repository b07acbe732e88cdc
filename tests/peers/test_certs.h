#pragma once
// Certificates and keys made at run time for tests; nothing is committed.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tavu::peers {

struct TestIdentity {
  std::string cert_pem;
  std::string key_pem;
  std::vector<std::uint8_t> cert_der;
};

struct TestNames {
  std::vector<std::string> dns = {"localhost"};
  std::vector<std::string> ips = {"127.0.0.1", "::1"};
};

// A self-signed certificate authority.
std::expected<TestIdentity, std::string> make_test_ca(const std::string& common_name);
// A server certificate for `names`, issued by `issuer`.
std::expected<TestIdentity, std::string> make_test_server_cert(const TestIdentity& issuer, const TestNames& names);
// A self-signed server certificate for `names`.
std::expected<TestIdentity, std::string> make_self_signed_server_cert(const TestNames& names);

}  // namespace tavu::peers
