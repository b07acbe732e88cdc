/*
 * Gathers trusted roots as DER bytes, from PEM files named by the environment or from GnuTLS's
 * system list. platform_root_certificates makes the choice and calls system_roots only when
 * neither variable names a source. Failures on either path shorten the result instead of being
 * reported, so a caller sees them only as missing certificates.
 */
#include "client/platform/trust_store.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <algorithm>
#include <filesystem>

#include "client/platform/wide_text.h"
#include "support/fs.h"
#include "support/os_env.h"

namespace tavu::platform {
namespace {

constexpr std::string_view pem_begin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view pem_end = "-----END CERTIFICATE-----";

// SSL_CERT_DIR lists folders as PATH does: ':' would split "C:\certs" on
// Windows, where the list separator is ';'.
#ifdef _WIN32
constexpr char kFolderListSeparator = ';';
#else
constexpr char kFolderListSeparator = ':';
#endif

void append_pem_blocks(std::string_view text, std::vector<DerCertificate>& out) {
  std::size_t pos = 0;
  while (true) {
    const auto begin = text.find(pem_begin, pos);
    if (begin == std::string_view::npos) return;
    const auto end = text.find(pem_end, begin);
    // A block without its end marker ends the scan; the blocks before it stay in `out`.
    if (end == std::string_view::npos) return;
    // Moving on before the decode lets a bad block be skipped; otherwise `continue` would find the
    // same block forever.
    pos = end + pem_end.size();
    const std::string_view block = text.substr(begin, pos - begin);
    gnutls_datum_t pem{reinterpret_cast<unsigned char*>(const_cast<char*>(block.data())),
                       static_cast<unsigned>(block.size())};
    gnutls_datum_t der{nullptr, 0};
    if (gnutls_pem_base64_decode2("CERTIFICATE", &pem, &der) < 0) continue;
    // GnuTLS allocated the decoded bytes, so they are copied and then released with its own free
    // function.
    out.emplace_back(der.data, der.data + der.size);
    gnutls_free(der.data);
  }
}

}  // namespace

std::optional<std::string> process_env(std::string_view name) { return support::os::environment_value(name); }

std::vector<DerCertificate> system_root_certificates() {
  std::vector<DerCertificate> out;
  gnutls_x509_trust_list_t list = nullptr;
  if (gnutls_x509_trust_list_init(&list, 0) < 0) return out;
  // The call returns how many certificates it added; zero or a negative error code leaves the
  // result empty.
  if (gnutls_x509_trust_list_add_system_trust(list, 0, 0) > 0) {
    gnutls_x509_trust_list_iter_t iter = nullptr;
    gnutls_x509_crt_t crt = nullptr;
    while (gnutls_x509_trust_list_iter_get_ca(list, &iter, &crt) == 0) {
      gnutls_datum_t der{nullptr, 0};
      if (gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &der) == 0) {
        out.emplace_back(der.data, der.data + der.size);
        gnutls_free(der.data);
      }
      // Each step of the iterator hands out a certificate the caller owns, so it is released even
      // when its export failed.
      gnutls_x509_crt_deinit(crt);
    }
    // The iterator frees itself when it reaches the end.
  }
  // The 1 also frees the certificates held by the list.
  gnutls_x509_trust_list_deinit(list, 1);
  return out;
}

std::vector<DerCertificate> pem_file_certificates(const std::string& path) {
  std::vector<DerCertificate> out;
  if (auto text = support::read_capped_file(path_from_utf8(path), kMaxPemFileBytes)) append_pem_blocks(*text, out);
  return out;
}

std::vector<DerCertificate> platform_root_certificates(
    const EnvLookup& env, const std::function<std::vector<DerCertificate>()>& system_roots) {
  const auto file = env("SSL_CERT_FILE");
  std::vector<std::string> dirs;
  if (const auto dir_list = env("SSL_CERT_DIR")) {
    std::string_view rest = *dir_list;
    while (!rest.empty()) {
      const auto colon = rest.find(kFolderListSeparator);
      // With ':' as separator, "/a::/b" yields "/a", an empty entry that is dropped, and "/b"; at
      // the last entry npos makes substr take all that is left.
      const auto entry = rest.substr(0, colon);
      if (!entry.empty()) dirs.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // SSL_CERT_FILE set to an empty text still counts as set: without folders the result is then
  // empty and the system store is not asked. An SSL_CERT_DIR of separators alone counts as unset.
  if (!file && dirs.empty()) return system_roots();

  std::vector<DerCertificate> out;
  if (file && !file->empty()) {
    auto certs = pem_file_certificates(*file);
    std::move(certs.begin(), certs.end(), std::back_inserter(out));
  }
  for (const auto& dir : dirs) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // A folder that cannot be opened sets `ec` and adds nothing; an error midway stops the listing
    // but keeps the files found so far.
    for (std::filesystem::directory_iterator it(path_from_utf8(dir), ec), end; !ec && it != end; it.increment(ec)) {
      files.push_back(it->path());
    }
    // Directory order is arbitrary; sorted names make the trust order stable.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      auto certs = pem_file_certificates(path_text(path));
      std::move(certs.begin(), certs.end(), std::back_inserter(out));
    }
  }
  return out;
}

}  // namespace tavu::platform
