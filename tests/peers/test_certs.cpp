/*
 * Makes throwaway X.509 identities with GnuTLS: a CA, leaves signed by it, and leaves signed by
 * their own key. Each one gets a fresh P-256 key and a certificate whose fields and names are
 * filled in first, then signed with SHA-256, then exported. Identities pass between calls as PEM
 * text rather than as GnuTLS handles, so signing a leaf starts by importing the issuer again. The
 * first failure ends the work and comes back as text naming the step.
 */
#include "tests/peers/test_certs.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <ctime>
#include <memory>
#include <optional>

#include "support/try.h"

namespace tavu::peers {
namespace {

// These deleters let every early return free its handle; a raw handle is wrapped straight after
// its init succeeds.
struct CrtDeleter {
  void operator()(gnutls_x509_crt_int* c) const { gnutls_x509_crt_deinit(c); }
};
struct KeyDeleter {
  void operator()(gnutls_x509_privkey_int* k) const { gnutls_x509_privkey_deinit(k); }
};
using Crt = std::unique_ptr<gnutls_x509_crt_int, CrtDeleter>;
using Key = std::unique_ptr<gnutls_x509_privkey_int, KeyDeleter>;

std::unexpected<std::string> fail(const char* what, int rv) {
  return std::unexpected(std::string(what) + ": " + gnutls_strerror(rv));
}

std::expected<Key, std::string> new_key() {
  gnutls_x509_privkey_t k = nullptr;
  if (int rv = gnutls_x509_privkey_init(&k); rv < 0) return fail("key init", rv);
  Key key(k);
  const unsigned bits = GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1);
  if (int rv = gnutls_x509_privkey_generate(k, GNUTLS_PK_ECDSA, bits, 0); rv < 0) { return fail("key generate", rv); }
  return key;
}

// GnuTLS allocates the output buffer, so the text is copied out before the buffer is freed.
std::expected<std::string, std::string> export_key(gnutls_x509_privkey_t key) {
  gnutls_datum_t out{nullptr, 0};
  if (int rv = gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &out); rv < 0) { return fail("key export", rv); }
  std::string pem(reinterpret_cast<const char*>(out.data), out.size);
  gnutls_free(out.data);
  return pem;
}

// A CA when `leaf` is empty, else a leaf of that shape.
std::expected<Crt, std::string> new_cert(gnutls_x509_privkey_t key, const std::string& cn,
                                         const std::optional<TestLeafShape>& leaf, unsigned serial) {
  const bool ca = !leaf;
  gnutls_x509_crt_t c = nullptr;
  if (int rv = gnutls_x509_crt_init(&c); rv < 0) return fail("crt init", rv);
  Crt crt(c);
  const std::time_t now = std::time(nullptr);
  // Big-endian, as a DER integer is stored: serial 258 becomes 00 00 01 02.
  const unsigned char serial_bytes[4] = {static_cast<unsigned char>(serial >> 24),
                                         static_cast<unsigned char>(serial >> 16),
                                         static_cast<unsigned char>(serial >> 8), static_cast<unsigned char>(serial)};
  // From here each setter runs only while rv is not negative, so the first error code survives to
  // the single check at the end.
  int rv = gnutls_x509_crt_set_version(c, 3);
  if (rv >= 0) rv = gnutls_x509_crt_set_serial(c, serial_bytes, sizeof serial_bytes);
  // A CA has no shape of its own and takes the default shape's validity times. Both are offsets in
  // seconds added to the current time, so a valid_from of -3600 would start an hour ago.
  const TestLeafShape times = leaf.value_or(TestLeafShape{});
  if (rv >= 0) rv = gnutls_x509_crt_set_activation_time(c, now + times.valid_from.count());
  if (rv >= 0) rv = gnutls_x509_crt_set_expiration_time(c, now + times.valid_until.count());
  if (rv >= 0) {
    rv = gnutls_x509_crt_set_dn_by_oid(c, GNUTLS_OID_X520_COMMON_NAME, 0, cn.data(), static_cast<unsigned>(cn.size()));
  }
  if (rv >= 0) rv = gnutls_x509_crt_set_key(c, key);
  // The -1 leaves out the path length limit.
  if (rv >= 0) rv = gnutls_x509_crt_set_basic_constraints(c, ca ? 1 : 0, -1);
  if (rv >= 0) {
    rv = gnutls_x509_crt_set_key_usage(
        c, ca ? (GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN) : GNUTLS_KEY_DIGITAL_SIGNATURE);
  }
  // A CA and a NoExtension leaf both go without the extended key usage extension, which is
  // different from carrying one that names the wrong purpose.
  if (rv >= 0 && leaf && leaf->purpose != TestKeyPurpose::NoExtension) {
    const char* purpose =
        leaf->purpose == TestKeyPurpose::TlsServer ? GNUTLS_KP_TLS_WWW_SERVER : GNUTLS_KP_TLS_WWW_CLIENT;
    rv = gnutls_x509_crt_set_key_purpose_oid(c, purpose, 0);
  }
  if (rv < 0) return fail("crt fields", rv);
  return crt;
}

// Adds the subject alternative names. GNUTLS_FSAN_APPEND keeps the ones added before; without it
// each call would replace them. Returns 0, or the negative GnuTLS code of the first name that
// failed.
int add_names(gnutls_x509_crt_t c, const TestNames& names) {
  for (const auto& dns : names.dns) {
    const int rv = gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_DNSNAME, dns.data(),
                                                        static_cast<unsigned>(dns.size()), GNUTLS_FSAN_APPEND);
    if (rv < 0) return rv;
  }
  for (const auto& ip : names.ips) {
    unsigned char raw[16];
    unsigned len = 0;
    if (inet_pton(AF_INET, ip.c_str(), raw) == 1) {
      len = 4;
    } else if (inet_pton(AF_INET6, ip.c_str(), raw) == 1) {
      len = 16;
    } else {
      return GNUTLS_E_INVALID_REQUEST;
    }
    const int rv = gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_IPADDRESS, raw, len, GNUTLS_FSAN_APPEND);
    if (rv < 0) return rv;
  }
  return 0;
}

// Needs a certificate that is already signed, because the exported PEM and DER carry the
// signature.
std::expected<TestIdentity, std::string> finish(gnutls_x509_crt_t c, gnutls_x509_privkey_t key) {
  TestIdentity id;
  gnutls_datum_t out{nullptr, 0};
  if (int rv = gnutls_x509_crt_export2(c, GNUTLS_X509_FMT_PEM, &out); rv < 0) { return fail("crt export", rv); }
  id.cert_pem.assign(reinterpret_cast<const char*>(out.data), out.size);
  gnutls_free(out.data);
  if (int rv = gnutls_x509_crt_export2(c, GNUTLS_X509_FMT_DER, &out); rv < 0) { return fail("crt export", rv); }
  id.cert_der.assign(out.data, out.data + out.size);
  gnutls_free(out.data);
  auto pem = export_key(key);
  if (!pem) return support::forward_error(pem);
  id.key_pem = std::move(*pem);
  return id;
}

// Reads a PEM object into a new handle of type Owned.
template <typename Owned, typename Raw>
std::expected<Owned, std::string> import_pem(const std::string& pem, int (*init)(Raw*),
                                             int (*import)(Raw, const gnutls_datum_t*, gnutls_x509_crt_fmt_t)) {
  // The init and import functions are parameters because keys and certificates differ only in
  // those calls and the handle type. The datum borrows the bytes of pem without copying, and the
  // const_cast is there only because its field is not const.
  Raw raw = nullptr;
  if (int rv = init(&raw); rv < 0) return fail("init", rv);
  Owned owned(raw);
  gnutls_datum_t d{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())), static_cast<unsigned>(pem.size())};
  if (int rv = import(raw, &d, GNUTLS_X509_FMT_PEM); rv < 0) return fail("import", rv);
  return owned;
}

std::expected<Key, std::string> import_key(const std::string& pem) {
  return import_pem<Key>(pem, gnutls_x509_privkey_init, gnutls_x509_privkey_import);
}

std::expected<Crt, std::string> import_cert(const std::string& pem) {
  return import_pem<Crt>(pem, gnutls_x509_crt_init, gnutls_x509_crt_import);
}

// Incremented before use, so the first certificate gets serial 2 and later ones count up, which
// keeps certificates of one issuer apart within a process.
unsigned next_serial() {
  static unsigned serial = 1;
  return ++serial;
}

}  // namespace

std::expected<TestIdentity, std::string> make_test_ca(const std::string& common_name) {
  auto key = new_key();
  if (!key) return support::forward_error(key);
  auto crt = new_cert(key->get(), common_name, std::nullopt, next_serial());
  if (!crt) return support::forward_error(crt);
  // The certificate is its own issuer here, so its subject and issuer names match, as a root's
  // must.
  if (int rv = gnutls_x509_crt_sign2(crt->get(), crt->get(), key->get(), GNUTLS_DIG_SHA256, 0); rv < 0) {
    return fail("crt sign", rv);
  }
  return finish(crt->get(), key->get());
}

namespace {

// A server certificate for `names`, signed by the given issuer or, without
// one, by its own key.
std::expected<TestIdentity, std::string> server_cert(const TestNames& names, const TestLeafShape& shape,
                                                     gnutls_x509_crt_t issuer_crt, gnutls_x509_privkey_t issuer_key) {
  auto key = new_key();
  if (!key) return support::forward_error(key);
  // The common name is the first DNS name, or "server" when the names hold only addresses or
  // nothing.
  auto crt = new_cert(key->get(), names.dns.empty() ? "server" : names.dns.front(), shape, next_serial());
  if (!crt) return support::forward_error(crt);
  // Names go in before signing, since the signature covers them.
  if (int rv = add_names(crt->get(), names); rv < 0) return fail("crt names", rv);
  // Without an issuer, certificate and key are replaced together, so the signature always matches
  // the issuer named in the certificate.
  if (issuer_crt == nullptr) {
    issuer_crt = crt->get();
    issuer_key = key->get();
  }
  if (int rv = gnutls_x509_crt_sign2(crt->get(), issuer_crt, issuer_key, GNUTLS_DIG_SHA256, 0); rv < 0) {
    return fail("crt sign", rv);
  }
  return finish(crt->get(), key->get());
}

}  // namespace

// The issuer must hold both its key and its certificate in PEM: the key signs, and the certificate
// supplies the issuer name. Both imported handles live until the leaf is finished.
std::expected<TestIdentity, std::string> make_test_server_cert(const TestIdentity& issuer, const TestNames& names,
                                                               const TestLeafShape& shape) {
  auto ca_key = import_key(issuer.key_pem);
  if (!ca_key) return support::forward_error(ca_key);
  auto ca_crt = import_cert(issuer.cert_pem);
  if (!ca_crt) return support::forward_error(ca_crt);
  return server_cert(names, shape, ca_crt->get(), ca_key->get());
}

// No CA vouches for this one; a client accepts it only if it trusts this very certificate or skips
// the check.
std::expected<TestIdentity, std::string> make_self_signed_server_cert(const TestNames& names,
                                                                      const TestLeafShape& shape) {
  return server_cert(names, shape, nullptr, nullptr);
}

}  // namespace tavu::peers
