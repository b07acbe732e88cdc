#pragma once
// The platform's trusted root certificates for public-PKI server checks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::platform {

using DerCertificate = std::vector<std::uint8_t>;

// The largest certificate file read into memory: a system bundle is a few
// hundred KiB, so anything far larger is not a certificate file.
inline constexpr std::size_t kMaxPemFileBytes = std::size_t{16} << 20;

// Reads one environment variable; tests pass their own table.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The process environment.
std::optional<std::string> process_env(std::string_view name);

// Certificates of the system trust store, in store order: GnuTLS's system
// trust, which is the configured bundle on Linux and the "ROOT" and "CA"
// system stores (CertOpenStore, CertEnumCertificatesInStore) on Windows. An
// unreadable store gives an empty list.
std::vector<DerCertificate> system_root_certificates();

// Certificates from a PEM file, in file order. Unreadable files, oversized
// files and undecodable blocks are skipped.
std::vector<DerCertificate> pem_file_certificates(const std::string& path);

// Trusted roots: when SSL_CERT_FILE is set or SSL_CERT_DIR lists at least one
// folder (separated by ':', on Windows by ';'), the PEM certificates found there replace the
// system store; otherwise the system store. Errors beside the certificates
// are ignored; an empty result means none are available.
std::vector<DerCertificate> platform_root_certificates(
    const EnvLookup& env, const std::function<std::vector<DerCertificate>()>& system_roots = system_root_certificates);

}  // namespace tavu::platform
