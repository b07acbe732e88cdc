// The test web service: blocking sockets, one thread per connection, GnuTLS
// for HTTPS. Every socket operation has a deadline (socket time-outs), every
// wait is sliced so that stop() is honoured promptly.
#include "tests/peers/test_web_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "support/try.h"

namespace tavu::peers {

using Clock = std::chrono::steady_clock;

namespace {

// The casts to unsigned char are needed because tolower is undefined for negative values, which a
// plain char can hold.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A status outside the list still gets a phrase: a scripted 418 goes out as "418 Status".
const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 426: return "Upgrade Required";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// One accepted connection, plain or TLS.
class Channel {
 public:
  // Borrows fd and session; serve() releases both once the channel is gone. A null session means
  // plain HTTP and selects recv and send over the GnuTLS calls.
  Channel(int fd, gnutls_session_t session, std::atomic<std::size_t>& received)
      : fd_(fd), session_(session), received_(received) {}
  // Bytes read, 0 at the end, -1 on failure or when the deadline passed.
  ssize_t read(char* data, std::size_t size) {
    ssize_t n;
    if (session_ == nullptr) {
      n = ::recv(fd_, data, size, 0);
    } else {
      do { n = gnutls_record_recv(session_, data, size); } while (n == GNUTLS_E_INTERRUPTED);
      // The client closed TCP without a TLS close_notify. That counts as a normal end, like a zero
      // from recv.
      if (n == GNUTLS_E_PREMATURE_TERMINATION) return 0;
      if (n < 0) return -1;
    }
    if (n > 0) received_ += static_cast<std::size_t>(n);
    return n;
  }
  // Loops because one call may take only part of the bytes. A socket time-out gives a negative
  // result, so a client that stops reading makes this return false.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n;
      if (session_ == nullptr) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by default
        // end the whole test process. TLS sessions get the same protection from GNUTLS_NO_SIGNAL.
        n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      } else {
        do { n = gnutls_record_send(session_, bytes.data(), bytes.size()); } while (n == GNUTLS_E_INTERRUPTED);
      }
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  gnutls_session_t session_;
  std::atomic<std::size_t>& received_;
};

// Holds either scripted answers or a handler, never both, depending on which route() overload made
// it. next counts the requests served from answers and changes under Impl::mutex.
struct Route {
  std::string host, method, path;
  std::vector<TestWebAnswer> answers;
  std::size_t next = 0;
  TestWebHandler handler;
};

// Binds to loopback with port 0, so the kernel picks a free port, which getsockname reads back. On
// failure it returns -1 and leaves port unchanged. The listener is non-blocking so that accept4
// cannot hang when a client vanishes between poll and accept.
int open_listener(bool ipv6, std::uint16_t& port) {
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage address{};
  socklen_t length;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return fd;
}

}  // namespace

std::optional<std::string> TestWebRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

std::string gzip_bytes(std::string_view bytes) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // Sized from deflateBound so that one deflate call with Z_FINISH can complete; the later resize
  // trims the string to the bytes written.
  std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// State shared by the threads. One acceptor runs accept_loop() and starts a worker per connection,
// which runs serve() until that connection ends. The mutex guards routes, recorded, open_fds and
// workers. Options, credentials and end_of_life are set before the acceptor starts and only read
// while threads run.
struct TestWebService::Impl {
  TestWebService* owner = nullptr;
  TestWebServiceOptions options;
  gnutls_certificate_credentials_t credentials = nullptr;
  // Index 0 is HTTPS on IPv4, 1 HTTP on IPv4, 2 HTTPS on IPv6 and 3 HTTP on IPv6, in step with
  // ports_. An unused slot stays at -1.
  int listeners[4] = {-1, -1, -1, -1};
  int wake[2] = {-1, -1};
  Clock::time_point end_of_life;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  mutable std::mutex mutex;
  std::vector<Route> routes;
  std::vector<TestWebRequest> recorded;
  std::set<int> open_fds;
  std::vector<std::thread> workers;

  bool should_stop() const { return stopping.load() || Clock::now() >= end_of_life; }

  // Sleeps in slices, so that stop() is not held up.
  bool pause(std::chrono::milliseconds d) {
    const auto until = Clock::now() + d;
    while (Clock::now() < until) {
      if (should_stop()) return false;
      // With 50 ms to wait and stop() called after 25 ms, the check at about 40 ms returns false.
      std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(20)));
    }
    return true;
  }

  // Waits until the client closes or sends, the deadline passes or the
  // service stops.
  void wait_for_client_to_leave(int fd) {
    const auto until = Clock::now() + options.io_deadline;
    while (!should_stop() && Clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      // Data, hang-up and poll errors all end the wait; only a 20 ms slice without an event goes
      // round again.
      if (::poll(&p, 1, 20) != 0) return;
    }
  }

  void accept_loop() {
    while (!should_stop()) {
      pollfd fds[5];
      int count = 0;
      int kinds[5];
      for (int i = 0; i < 4; ++i) {
        if (listeners[i] >= 0) {
          fds[count] = {listeners[i], POLLIN, 0};
          kinds[count++] = i;
        }
      }
      // The wake pipe has kind -1, so the loop below skips it. Its only job is to interrupt poll
      // when stop() writes a byte.
      fds[count] = {wake[0], POLLIN, 0};
      kinds[count++] = -1;
      // Returns at least every 50 ms so that the end of the lifetime is noticed without a wake
      // byte.
      if (::poll(fds, static_cast<nfds_t>(count), 50) <= 0) continue;
      for (int i = 0; i < count; ++i) {
        if (kinds[i] < 0 || !(fds[i].revents & POLLIN)) continue;
        // On Linux the accepted socket does not inherit the listener's non-blocking flag, so the
        // worker gets a blocking one, on which the time-outs set in serve() take effect.
        int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The count is not lowered when a connection ends, so max_connections limits the total
        // over the service's life, not those open at once. With 256, the 257th is closed
        // unanswered. Only this thread changes the count, so check and increment cannot race.
        if (owner->connections_.load() >= options.max_connections) {
          ::close(fd);
          continue;
        }
        const std::size_t index = ++owner->connections_;
        // Even listener indices are the HTTPS ones.
        const bool tls = kinds[i] % 2 == 0;
        std::lock_guard lock(mutex);
        // Inserted before the worker starts; otherwise a quick worker could erase the descriptor
        // first and leave a stale number for stop() to shut down.
        open_fds.insert(fd);
        workers.emplace_back([this, fd, tls, index] { serve(fd, tls, index); });
      }
    }
    // After its lifetime the service refuses new connections at once.
    for (int& fd : listeners) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  void serve(int fd, bool tls, std::size_t index) {
    // The deadline applies to each single recv or send, not to the connection as a whole: 1500 ms
    // gives tv_sec 1 and tv_usec 500000.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(options.io_deadline.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((options.io_deadline.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    gnutls_session_t session = nullptr;
    std::string sni;
    bool ok = true;
    if (tls) {
      ok = gnutls_init(&session, GNUTLS_SERVER | GNUTLS_NO_SIGNAL) >= 0;
      if (ok) {
        gnutls_set_default_priority(session);
        gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials);
        gnutls_transport_set_int(session, fd);
        gnutls_handshake_set_timeout(session, static_cast<unsigned>(options.io_deadline.count()));
        int rv;
        // Retries after non-fatal results such as warning alerts. GNUTLS_E_AGAIN ends the loop
        // because on this blocking socket it means that the time-out passed.
        do {
          rv = gnutls_handshake(session);
        } while (rv < 0 && !gnutls_error_is_fatal(rv) && rv != GNUTLS_E_AGAIN && !should_stop());
        ok = rv >= 0;
        if (ok) {
          char name[256];
          std::size_t length = sizeof name;
          unsigned type = 0;
          if (gnutls_server_name_get(session, name, &length, &type, 0) == 0) sni.assign(name, strnlen(name, length));
        }
      }
    }
    if (ok) {
      Channel channel(fd, session, owner->received_bytes_);
      // Lives as long as the connection: bytes read beyond one request are the start of the next.
      std::string pending;
      while (!should_stop() && handle_one(channel, pending, tls, sni, index)) {}
      // Sends close_notify without waiting for the client's, so a silent client cannot hold the
      // worker here.
      if (session != nullptr) gnutls_bye(session, GNUTLS_SHUT_WR);
    }
    if (session != nullptr) gnutls_deinit(session);
    {
      // The descriptor must leave the set before it is closed. Afterwards the kernel may reuse the
      // number, and stop() would shut down an unrelated socket.
      std::lock_guard lock(mutex);
      open_fds.erase(fd);
    }
    ::close(fd);
  }

  // Reads one request and answers it; false ends the connection.
  bool handle_one(Channel& channel, std::string& pending, bool tls, const std::string& sni, std::size_t index) {
    // The size is tested before each read, so pending can pass this cap by up to one chunk.
    const std::size_t max_head = std::min<std::size_t>(options.max_request_bytes, 64 * 1024);
    std::size_t head_end;
    char chunk[16384];
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (pending.size() > max_head) return false;
      ssize_t n = channel.read(chunk, sizeof chunk);
      if (n <= 0) return false;
      pending.append(chunk, static_cast<std::size_t>(n));
    }
    TestWebRequest request;
    request.tls = tls;
    request.sni = sni;
    request.connection = index;
    request.head = pending.substr(0, head_end + 4);
    pending.erase(0, head_end + 4);

    std::string_view head = request.head;
    std::size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    // The target lies between the first and the last space: "GET /a?x=1 HTTP/1.1" gives "/a?x=1".
    // A line with fewer than two spaces ends the connection unanswered.
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return false;
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    for (std::size_t at = line_end + 2; at < head.size();) {
      std::size_t e = head.find("\r\n", at);
      if (e == std::string_view::npos || e == at) break;
      std::string_view h = head.substr(at, e - at);
      std::size_t colon = h.find(':');
      // A line without a colon is left out of headers but can still be seen in request.head.
      if (colon != std::string_view::npos) {
        std::string_view value = h.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        request.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
      }
      at = e + 2;
    }
    request.host = request.header("Host").value_or("");
    // Transfer codings in requests are not decoded, so the end of the body would be unknown and
    // the next request could not be found. Such a request is neither routed nor recorded.
    if (request.header("Transfer-Encoding")) {
      channel.write("HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return false;
    }
    std::size_t body_length = 0;
    if (auto cl = request.header("Content-Length")) {
      // stoul throws when the value does not start with a number or does not fit; both end the
      // connection unanswered.
      try {
        body_length = std::stoul(*cl);
      } catch (...) { return false; }
      if (body_length > options.max_request_bytes) return false;
    }
    while (pending.size() < body_length) {
      ssize_t n = channel.read(chunk, sizeof chunk);
      if (n <= 0) return false;
      pending.append(chunk, static_cast<std::size_t>(n));
    }
    request.body = pending.substr(0, body_length);
    pending.erase(0, body_length);

    TestWebAnswer answer = choose_answer(request);
    // Worked out now because the request may be moved into recorded below.
    const bool client_closes = request.header("Connection") && iequals(*request.header("Connection"), "close");
    {
      std::lock_guard lock(mutex);
      // Recorded before the answer goes out, so a test that has its reply also finds the request
      // in requests(). Past max_recorded, requests are still answered but no longer kept.
      if (recorded.size() < options.max_recorded) recorded.push_back(std::move(request));
    }
    return send_answer(channel, answer) && !client_closes;
  }

  // The first matching route in order of registration wins, so an earlier one hides a later one.
  // Method and path must match exactly; the host ignores case.
  TestWebAnswer choose_answer(const TestWebRequest& request) {
    std::string_view host = request.host;
    // Drops the port: "localhost:8080" becomes "localhost" and "[::1]:8080" becomes "[::1]", so a
    // route for an IPv6 address needs its brackets.
    if (!host.empty() && host.front() == '[') {
      host = host.substr(0, host.find(']') + 1);
    } else {
      host = host.substr(0, host.find(':'));
    }
    // Routes match without the query: "/a?x=1" is looked up as "/a".
    std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
    TestWebHandler handler;
    {
      std::lock_guard lock(mutex);
      for (Route& r : routes) {
        if ((!r.host.empty() && !iequals(r.host, host)) || r.method != request.method || r.path != path) continue;
        if (r.handler) {
          // Copied so that it runs after the lock is released. A handler can then call requests()
          // or route() without a deadlock, but may run on several workers at once.
          handler = r.handler;
          break;
        }
        // With two answers, next values 0, 1 and 2 pick entries 0, 1 and 1. The list is never
        // empty here because route() adds a default answer.
        TestWebAnswer answer = r.answers[std::min(r.next, r.answers.size() - 1)];
        ++r.next;
        return answer;
      }
    }
    if (handler) return handler(request);
    TestWebAnswer missing;
    missing.status = 404;
    missing.headers = {{"Content-Type", "text/plain"}};
    missing.body = "not found";
    return missing;
  }

  // Sends within the answer's byte budget and pace; false when the budget
  // ran out or the client went away.
  struct Sender {
    Impl& impl;
    Channel& channel;
    const TestWebAnswer& answer;
    // Counts the whole answer against cut_after, head and chunk framing included.
    std::size_t sent = 0;
    bool send(std::string_view bytes) {
      if (answer.cut_after) {
        // With cut_after 10, 8 bytes sent and 5 more to send, room is 2: two bytes go out and the
        // false result closes the connection. The min keeps the unsigned subtraction from
        // wrapping.
        const std::size_t room = *answer.cut_after - std::min(sent, *answer.cut_after);
        if (bytes.size() > room) {
          send_paced(bytes.substr(0, room));
          return false;
        }
      }
      return send_paced(bytes);
    }
    bool send_paced(std::string_view bytes) {
      if (answer.trickle.count() == 0) {
        sent += bytes.size();
        return channel.write(bytes);
      }
      for (char c : bytes) {
        if (!impl.pause(answer.trickle) || !channel.write(std::string_view(&c, 1))) return false;
        ++sent;
      }
      return true;
    }
  };

  // Returns true only when the complete answer was sent and the connection can carry another
  // request.
  bool send_answer(Channel& channel, const TestWebAnswer& answer) {
    if (answer.delay.count() > 0 && !pause(answer.delay)) return false;
    if (answer.close_unanswered) return false;
    Sender sender{*this, channel, answer};
    // Raw bytes still obey the budget and the pace. The connection then closes, since nothing here
    // knows whether they form a complete response.
    if (answer.raw) {
      sender.send(*answer.raw);
      return false;
    }
    const std::string body = answer.gzip ? gzip_bytes(answer.body) : answer.body;
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
    if (answer.gzip) head += "Content-Encoding: gzip\r\n";
    // generated_bytes takes precedence over body, here and in the sending below.
    const std::size_t length = answer.generated_bytes > 0 ? answer.generated_bytes : body.size();
    head += answer.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                           : "Content-Length: " + std::to_string(length) + "\r\n";
    head += "\r\n";
    if (!sender.send(head)) return false;
    if (answer.stall_after_head) {
      wait_for_client_to_leave(channel.fd());
      return false;
    }
    auto send_piece = [&](std::string_view piece) {
      // A chunk of size zero would end a chunked body early, so an empty piece sends nothing.
      if (piece.empty()) return true;
      if (!answer.chunked) return sender.send(piece);
      char size_line[32];
      // Chunk sizes are hexadecimal: a piece of 16384 bytes is announced as "4000".
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
      return sender.send(size_line) && sender.send(piece) && sender.send("\r\n");
    };
    if (answer.generated_bytes > 0) {
      // Made while sent: an oversized answer is never held whole.
      const std::string block(16384, 'x');
      // 40000 bytes go out as pieces of 16384, 16384 and 7232.
      for (std::size_t left = answer.generated_bytes; left > 0;) {
        if (should_stop()) return false;
        const std::size_t n = std::min(left, block.size());
        if (!send_piece(std::string_view(block).substr(0, n))) return false;
        left -= n;
      }
    } else if (!send_piece(body)) {
      return false;
    }
    if (answer.chunked && !sender.send("0\r\n\r\n")) return false;
    return true;
  }
};

// Builds the certificates, then the credentials, the wake pipe and the listeners, and starts the
// acceptor last, because that thread reads all of them without a lock. Failures come back as text.
std::expected<std::unique_ptr<TestWebService>, std::string> TestWebService::start(TestWebServiceOptions options) {
  std::unique_ptr<TestWebService> service(new TestWebService());
  auto ca = make_test_ca("Tavu Test Web CA");
  if (!ca) return support::forward_error(ca);
  // Kept whatever the certificate option, so ca_pem() can be used to check that the other kinds
  // are rejected.
  service->ca_ = *ca;
  std::expected<TestIdentity, std::string> leaf;
  switch (options.certificate) {
    case TestCertificate::Trusted: leaf = make_test_server_cert(*ca, options.names, options.leaf); break;
    case TestCertificate::UntrustedIssuer: {
      auto other = make_test_ca("Tavu Unknown CA");
      if (!other) return support::forward_error(other);
      leaf = make_test_server_cert(*other, options.names, options.leaf);
      break;
    }
    case TestCertificate::WrongName:
      leaf = make_test_server_cert(*ca, TestNames{{"wrong-name.invalid"}, {}}, options.leaf);
      break;
    case TestCertificate::SelfSigned: leaf = make_self_signed_server_cert(options.names, options.leaf); break;
  }
  if (!leaf) return support::forward_error(leaf);

  auto impl = std::make_unique<Impl>();
  // The raw pointer stays valid because the service lives on the heap, cannot be copied, and joins
  // its threads before it is destroyed.
  impl->owner = service.get();
  impl->options = options;
  impl->end_of_life = Clock::now() + options.lifetime;
  if (gnutls_certificate_allocate_credentials(&impl->credentials) < 0) return std::unexpected("credentials");
  gnutls_datum_t cert{reinterpret_cast<unsigned char*>(leaf->cert_pem.data()),
                      static_cast<unsigned>(leaf->cert_pem.size())};
  gnutls_datum_t key{reinterpret_cast<unsigned char*>(leaf->key_pem.data()),
                     static_cast<unsigned>(leaf->key_pem.size())};
  if (int rv = gnutls_certificate_set_x509_key_mem(impl->credentials, &cert, &key, GNUTLS_X509_FMT_PEM); rv < 0) {
    // Freed by hand because impl_ is not set yet. After the move below, an early return leaves the
    // clean-up to the destructor through stop().
    gnutls_certificate_free_credentials(impl->credentials);
    return std::unexpected(std::string("server key: ") + gnutls_strerror(rv));
  }
  service->impl_ = std::move(impl);
  Impl& i = *service->impl_;
  if (::pipe2(i.wake, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected("pipe");
  for (int k = 0; k < (options.ipv6 ? 4 : 2); ++k) {
    i.listeners[k] = open_listener(k >= 2, service->ports_[k]);
    if (i.listeners[k] < 0) return std::unexpected(std::string("listen: ") + std::strerror(errno));
  }
  i.acceptor = std::thread([&i] { i.accept_loop(); });
  return service;
}

void TestWebService::route(std::string host, std::string method, std::string path, std::vector<TestWebAnswer> answers) {
  // An empty list becomes one default answer, a 200 with no body, which keeps the index in
  // choose_answer() valid.
  if (answers.empty()) answers.emplace_back();
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back(Route{std::move(host), std::move(method), std::move(path), std::move(answers), 0, {}});
}

void TestWebService::route(std::string host, std::string method, std::string path, TestWebHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back(Route{std::move(host), std::move(method), std::move(path), {}, 0, std::move(handler)});
}

// Returns a copy, so workers can go on recording while the test reads. Call it before stop(),
// which destroys the records.
std::vector<TestWebRequest> TestWebService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

// The order matters: the acceptor is joined first, so no worker is added after the swap. A second
// call finds impl_ null and returns.
void TestWebService::stop() {
  if (!impl_) return;
  Impl& i = *impl_;
  i.stopping = true;
  if (i.wake[1] >= 0) (void)!::write(i.wake[1], "x", 1);
  if (i.acceptor.joinable()) i.acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(i.mutex);
    // Wakes connections blocked in a read or write.
    for (int fd : i.open_fds) ::shutdown(fd, SHUT_RDWR);
    workers.swap(i.workers);
  }
  // Joined outside the lock because each worker takes the mutex in serve() to erase its
  // descriptor.
  for (auto& w : workers) w.join();
  // The acceptor closes the listeners itself; this covers a start() that failed before the thread
  // ran.
  for (int& fd : i.listeners) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  for (int& fd : i.wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Freed only after the workers are joined, since their TLS sessions use these credentials.
  if (i.credentials != nullptr) gnutls_certificate_free_credentials(i.credentials);
  i.credentials = nullptr;
  impl_.reset();
}

TestWebService::~TestWebService() { stop(); }

}  // namespace tavu::peers
