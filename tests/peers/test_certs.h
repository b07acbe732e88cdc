#pragma once
// Certificates and keys made at run time for tests; nothing is committed.
#include <chrono>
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

// What a leaf's extended key usage allows: TLS server authentication, TLS
// client authentication alone, or no extension at all (any purpose).
enum class TestKeyPurpose { TlsServer, TlsClientOnly, NoExtension };

// How a leaf differs from an ordinary server certificate.
struct TestLeafShape {
  TestKeyPurpose purpose = TestKeyPurpose::TlsServer;
  // The validity period, from now.
  std::chrono::seconds valid_from = std::chrono::hours(-1);
  std::chrono::seconds valid_until = std::chrono::hours(24);
};

// A self-signed certificate authority.
std::expected<TestIdentity, std::string> make_test_ca(const std::string& common_name);
// A server certificate for `names`, issued by `issuer`.
std::expected<TestIdentity, std::string> make_test_server_cert(const TestIdentity& issuer, const TestNames& names,
                                                               const TestLeafShape& shape = {});
// A self-signed server certificate for `names`.
std::expected<TestIdentity, std::string> make_self_signed_server_cert(const TestNames& names,
                                                                      const TestLeafShape& shape = {});

}  // namespace tavu::peers
