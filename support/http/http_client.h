#pragma once
// A blocking HTTP(S) client on libcurl: one call per request on the calling
// thread, a fresh handle each time (no cookies, no connection reuse, signals
// off). Peer and host verification are always on, and an https server's
// certificate must be issued for a TLS server: otherwise not a byte of the
// request is sent. A refused certificate is named in the TLS library's words
// (`certificate_failure_text`). Only http and https are spoken, redirects
// are never followed, every request has a total time limit (connection
// included) and a cap on the body bytes handed back (after decoding when gzip
// is asked for). Error texts never hold the path or query.
//
// libcurl must be initialised once, by the program entry before any thread
// starts: call `http_global_init`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavu::support {

enum class HttpMethod : std::uint8_t { Get, Post, Patch };

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  // Sent as given; the client adds none of its own (no Accept, no
  // Content-Type, no Expect), only Host and Content-Length.
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};  // POST and PATCH send it with its length declared
  std::chrono::milliseconds timeout{5000};
  std::size_t body_limit = 65536;
  // For documents: a 3xx ends as `Redirect`, a status of 400 or more as
  // `Status`, neither body read. Without it every complete answer comes back.
  bool document = false;
  bool accept_gzip = false;  // asks for gzip and hands back decoded bytes
};

struct HttpResponse {
  int status = 0;
  std::optional<std::string> content_type;
  std::string body;
};

enum class HttpErrorKind : std::uint8_t {
  Resolve,
  Connect,
  Tls,
  Timeout,
  BodyTooLarge,
  Status,
  Redirect,
  Malformed,
  CutShort,
  Transport,
};

struct HttpError {
  HttpErrorKind kind;
  std::string host{};      // Resolve, Connect, Tls
  std::uint16_t port = 0;  // Connect
  std::string detail{};    // Tls: the reason (a refused certificate's own words); Transport: libcurl's short text
  long long limit = 0;     // Timeout: milliseconds; BodyTooLarge: bytes
  int status = 0;          // Status, Redirect; BodyTooLarge: the answer's status when known

  std::string display() const;
};

// Trust for tests, set only from code: the environment never builds it.
struct HttpTestHooks {
  std::string ca_file;  // the only roots trusted
  // "host:port" of a URL mapped to a port on 127.0.0.1; the URL, Host and
  // SNI stay as written. Proxies are off whenever hooks are given.
  std::vector<std::pair<std::string, std::uint16_t>> connect_to;
};

// Initialises libcurl; call once before any thread starts. Never undone.
void http_global_init();

std::expected<HttpResponse, HttpError> http_request(const HttpRequest& request, const HttpTestHooks* hooks = nullptr);

}  // namespace tavu::support
