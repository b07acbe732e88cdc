// The blocking HTTP(S) client on libcurl. See http_client.h for the contract.
#include "support/http/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <memory>
#include <string_view>

#include "support/certificate_status.h"
#include "support/text.h"
#include "support/url.h"

namespace tavu::support {
namespace {

struct Transfer {
  const HttpRequest* request = nullptr;
  CURL* curl = nullptr;
  std::string body;
  bool encoded = false;  // the current answer names a Content-Encoding
  bool too_large = false;
  // The final answer's header block reached its blank line. libcurl reports
  // a connection closed inside the headers as a finished transfer.
  bool head_complete = false;
  int refused_status = 0;  // set when a document's answer is refused unread
  bool tls = false;        // an https URL: the server's certificate is checked before the request
  std::optional<std::string> refused_certificate;  // why the certificate was refused before the request
};

// Runs once the connection is up (TLS handshake done, chain and name already
// verified by libcurl) and before the first byte of the request is written.
// libcurl does not ask what the certificate was issued for: this refuses one
// whose extended key usage does not allow a TLS server, by verifying the
// peer again against the session's own trust with that purpose. Without the
// extension any purpose is allowed, as GnuTLS and browsers hold.
int before_request(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.tls) return CURL_PREREQFUNC_OK;
  const curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(t.curl, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_GNUTLS || info->internals == nullptr) {
    t.refused_certificate = "TLS session unavailable for the certificate check";
    return CURL_PREREQFUNC_ABORT;
  }
  gnutls_typed_vdata_st purpose{GNUTLS_DT_KEY_PURPOSE_OID,
                                reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0};
  unsigned status = 0;
  const int rv = gnutls_certificate_verify_peers(static_cast<gnutls_session_t>(info->internals), &purpose, 1, &status);
  if (rv < 0) {
    t.refused_certificate = gnutls_strerror(rv);
    return CURL_PREREQFUNC_ABORT;
  }
  if (status != 0) {
    t.refused_certificate = certificate_failure_text(status);
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// Sees each header line; at the end of a final answer's header block it
// refuses a document's redirect or error status, and a declared length past
// the cap, before any body byte is taken.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (starts_with_ascii_case_insensitive(line, "http/")) {
    t.encoded = false;
    t.head_complete = false;
    return length;
  }
  if (starts_with_ascii_case_insensitive(line, "content-encoding:")) {
    std::string_view value = line.substr(17);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    if (!value.empty() && !starts_with_ascii_case_insensitive(value, "identity")) t.encoded = true;
    return length;
  }
  if (line != "\r\n" && line != "\n") return length;

  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return length;  // an interim answer; the real one follows
  t.head_complete = true;
  if (t.request->document && status >= 300) {
    t.refused_status = static_cast<int>(status);
    return 0;
  }
  curl_off_t declared = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  // A declared length counts only when it is the length of the decoded body.
  if (declared >= 0 && !t.encoded) {
    if (static_cast<std::uint64_t>(declared) > t.request->body_limit) {
      t.too_large = true;
      return 0;
    }
    t.body.reserve(static_cast<std::size_t>(declared));
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length > t.request->body_limit - t.body.size()) {
    t.too_large = true;
    return 0;
  }
  t.body.append(data, length);
  return length;
}

bool is_tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return true;
    default: return false;
  }
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n", 0) != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

HttpError transport(CURLcode code) {
  return HttpError{.kind = HttpErrorKind::Transport, .detail = curl_easy_strerror(code)};
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string HttpError::display() const {
  switch (kind) {
    case HttpErrorKind::Resolve: return fmt::format("could not resolve host {}", host);
    case HttpErrorKind::Connect: return fmt::format("could not connect to {}:{}", host, port);
    case HttpErrorKind::Tls: return fmt::format("TLS failure with {}: {}", host, detail);
    case HttpErrorKind::Timeout: return fmt::format("request timed out after {} ms", limit);
    case HttpErrorKind::BodyTooLarge: return fmt::format("response body exceeds {} bytes", limit);
    case HttpErrorKind::Status: return fmt::format("HTTP status {}", status);
    case HttpErrorKind::Redirect: return fmt::format("redirect refused: HTTP status {}", status);
    case HttpErrorKind::Malformed: return "malformed HTTP answer";
    case HttpErrorKind::CutShort: return "HTTP answer cut short";
    case HttpErrorKind::Transport: return detail;
  }
  return detail;
}

void http_global_init() { curl_global_init(CURL_GLOBAL_DEFAULT); }

std::expected<HttpResponse, HttpError> http_request(const HttpRequest& request, const HttpTestHooks* hooks) {
  auto url = parse_url(request.url);
  if (!url && url.error().kind == UrlErrorKind::UnsupportedScheme) {
    return std::unexpected(transport(CURLE_UNSUPPORTED_PROTOCOL));
  }
  if (!url || !url->host || url->host->empty()) return std::unexpected(transport(CURLE_URL_MALFORMAT));
  if (url->scheme != "http" && url->scheme != "https") return std::unexpected(transport(CURLE_UNSUPPORTED_PROTOCOL));
  // libcurl would turn user information into its own Authorization header;
  // the fragment is never sent anyway.
  url->username.clear();
  url->password.clear();
  url->fragment.reset();
  const std::string target = url->serialize();
  const std::string host(url->hostname());
  const std::uint16_t port = url->port.value_or(url->scheme == "https" ? 443 : 80);

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(transport(CURLE_FAILED_INIT));
  CURL* c = curl.get();

  // Callers' headers as given; libcurl's defaults (Accept, a form
  // Content-Type, Expect) are switched off unless the caller sets them.
  curl_slist* raw_headers = nullptr;
  std::unique_ptr<curl_slist, SlistDeleter> headers_owner;
  auto add_header = [&](const std::string& line) {
    raw_headers = curl_slist_append(raw_headers, line.c_str());
    headers_owner.release();
    headers_owner.reset(raw_headers);
    return raw_headers != nullptr;
  };
  bool has_accept = false, has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // A line break in a header would start a header of its own.
    if (name.empty() || has_line_break(name) || name.find(':') != std::string::npos || has_line_break(value)) {
      return std::unexpected(transport(CURLE_BAD_FUNCTION_ARGUMENT));
    }
    has_accept = has_accept || equals_ascii_case_insensitive(name, "accept");
    has_content_type = has_content_type || equals_ascii_case_insensitive(name, "content-type");
    if (!add_header(value.empty() ? name + ";" : name + ": " + value))
      return std::unexpected(transport(CURLE_OUT_OF_MEMORY));
  }
  if (!has_accept && !add_header("Accept:")) return std::unexpected(transport(CURLE_OUT_OF_MEMORY));
  if (!has_content_type && !add_header("Content-Type:")) return std::unexpected(transport(CURLE_OUT_OF_MEMORY));
  if (!add_header("Expect:")) return std::unexpected(transport(CURLE_OUT_OF_MEMORY));

  std::unique_ptr<curl_slist, SlistDeleter> connect_to;
  if (hooks != nullptr) {
    curl_slist* list = nullptr;
    for (const auto& [from, to] : hooks->connect_to) {
      list = curl_slist_append(list, fmt::format("{}:127.0.0.1:{}", from, to).c_str());
      if (list == nullptr) return std::unexpected(transport(CURLE_OUT_OF_MEMORY));
      connect_to.release();
      connect_to.reset(list);
    }
  }

  Transfer t;
  t.request = &request;
  t.curl = c;
  t.tls = url->scheme == "https";
  char error_text[CURL_ERROR_SIZE] = {};
  const long timeout_ms = static_cast<long>(request.timeout.count());

  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, raw_headers);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &before_request);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  if (request.accept_gzip) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  switch (request.method) {
    case HttpMethod::Get: curl_easy_setopt(c, CURLOPT_HTTPGET, 1L); break;
    case HttpMethod::Post:
    case HttpMethod::Patch:
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
      if (request.method == HttpMethod::Patch) curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "PATCH");
      break;
  }
  if (hooks != nullptr) {
    curl_easy_setopt(c, CURLOPT_CAINFO, hooks->ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
  }

  const CURLcode code = curl_easy_perform(c);
  if (t.refused_certificate) {
    return std::unexpected(HttpError{.kind = HttpErrorKind::Tls, .host = host, .detail = *t.refused_certificate});
  }
  if (t.too_large) {
    long too_large_status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &too_large_status);
    return std::unexpected(HttpError{.kind = HttpErrorKind::BodyTooLarge,
                                     .limit = static_cast<long long>(request.body_limit),
                                     .status = static_cast<int>(too_large_status)});
  }
  if (t.refused_status != 0) {
    const auto kind = t.refused_status < 400 ? HttpErrorKind::Redirect : HttpErrorKind::Status;
    return std::unexpected(HttpError{.kind = kind, .status = t.refused_status});
  }
  if (code != CURLE_OK) {
    if (is_tls_failure(code)) {
      // A refused chain is named by its verification status, in the same
      // words as on the game connection; libcurl's own text says only that
      // verification failed. Other failures keep libcurl's reason alone,
      // without where it looked for roots.
      long verify_status = 0;
      curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verify_status);
      std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
      if (code == CURLE_PEER_FAILED_VERIFICATION && verify_status != 0) {
        reason = certificate_failure_text(static_cast<unsigned>(verify_status));
      }
      if (auto at = reason.find(". CAfile:"); at != std::string::npos) reason.resize(at);
      return std::unexpected(HttpError{.kind = HttpErrorKind::Tls, .host = host, .detail = std::move(reason)});
    }
    switch (code) {
      case CURLE_COULDNT_RESOLVE_HOST: return std::unexpected(HttpError{.kind = HttpErrorKind::Resolve, .host = host});
      case CURLE_COULDNT_CONNECT:
        return std::unexpected(HttpError{.kind = HttpErrorKind::Connect, .host = host, .port = port});
      case CURLE_OPERATION_TIMEDOUT:
        return std::unexpected(HttpError{.kind = HttpErrorKind::Timeout, .limit = timeout_ms});
      case CURLE_FILESIZE_EXCEEDED:
        return std::unexpected(
            HttpError{.kind = HttpErrorKind::BodyTooLarge, .limit = static_cast<long long>(request.body_limit)});
      // Bytes that are no HTTP/1.x answer read as HTTP/0.9, which is refused
      // as an unsupported protocol; the scheme itself was checked above.
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_UNSUPPORTED_PROTOCOL:
      case CURLE_BAD_CONTENT_ENCODING:
      case CURLE_HTTP2: return std::unexpected(HttpError{.kind = HttpErrorKind::Malformed});
      case CURLE_PARTIAL_FILE:
      case CURLE_GOT_NOTHING:
      case CURLE_RECV_ERROR: return std::unexpected(HttpError{.kind = HttpErrorKind::CutShort});
      default: return std::unexpected(transport(code));
    }
  }

  if (!t.head_complete) return std::unexpected(HttpError{.kind = HttpErrorKind::CutShort});

  HttpResponse response;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  char* content_type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
    response.content_type = content_type;
  }
  response.body = std::move(t.body);
  return response;
}

}  // namespace tavu::support
