/*
 * Turns a transport error into one line of text. The kind selects the wording, and only the fields
 * that kind uses are filled in. Close reasons are escaped byte by byte before they are inserted,
 * so the result stays on one line whatever they contain.
 */
#include "client/net/quic_error.h"

#include <fmt/format.h>
#include <gnutls/gnutls.h>

namespace tavu::net {
namespace {

// A close reason comes from the peer: keep printable ASCII, escape the rest so
// it cannot break a log line.
std::string escape_reason(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, so bytes from 0x80 up compare as large values and print as two hex digits.
  for (const unsigned char c : text) {
    // The backslash is escaped too, so a reason holding the four characters \x0a shows as \x5cx0a
    // and differs from a real newline, shown as \x0a.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out;
}

}  // namespace

std::string QuicError::display() const {
  const QuicError& e = *this;
  switch (e.kind) {
    case QuicErrorKind::Io: return fmt::format("socket error: {}", e.detail);
    case QuicErrorKind::Config: return fmt::format("cannot start connection: {}", e.detail);
    case QuicErrorKind::Tls: return fmt::format("TLS handshake failed: {}", e.detail);
    case QuicErrorKind::HandshakeTimeout: return "handshake timed out";
    case QuicErrorKind::IdleTimeout: return "timed out";
    case QuicErrorKind::ApplicationClosed:
      return fmt::format("closed by peer: code {}, reason \"{}\"", e.code, escape_reason(e.detail));
    case QuicErrorKind::TransportClosed:
      // Codes 0x100 to 0x1ff carry a TLS alert from the peer's handshake.
      if (e.code >= 0x100 && e.code <= 0x1ff) {
        // The offset from 0x100 is the alert number: code 0x128 gives alert 40. The name is null
        // for numbers GnuTLS does not know.
        const auto alert = static_cast<gnutls_alert_description_t>(e.code - 0x100);
        const char* name = gnutls_alert_get_name(alert);
        return fmt::format("closed by peer with TLS alert {} ({})", e.code - 0x100, name != nullptr ? name : "unknown");
      }
      return fmt::format("closed by peer with transport error {:#x}{}{}", e.code, e.detail.empty() ? "" : ": ",
                         escape_reason(e.detail));
    case QuicErrorKind::LocallyClosed: return "connection closed locally";
    case QuicErrorKind::EndpointClosed: return "endpoint closed";
    case QuicErrorKind::Protocol: return fmt::format("protocol error: {}", e.detail);
    case QuicErrorKind::StreamReset: return fmt::format("stream reset by peer with code {}", e.code);
    case QuicErrorKind::StreamStopped: return fmt::format("stream stopped by peer with code {}", e.code);
    case QuicErrorKind::FinishedEarly: return fmt::format("stream finished early ({} bytes read)", e.read);
    case QuicErrorKind::StreamClosed: return "stream already closed";
  }
  // Reached only if kind holds a value outside the enumerators, since each case returns.
  return "unknown transport error";
}

}  // namespace tavu::net
