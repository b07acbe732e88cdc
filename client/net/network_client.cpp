#include "client/net/network_client.h"

#include <fmt/format.h>

#include <system_error>

#include "client/net/command_wake.h"
#include "client/net/network_thread_seam.h"
#include "client/net/session.h"
#include "client/platform/thread_name.h"
#include "client/platform/trust_store.h"
#include "support/fs.h"
#include "support/text.h"

namespace tavu::net {
namespace {

using K = ClientNetworkErrorKind;

bool is_ipv4_text(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t digits = 0;
    unsigned value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (++digits > 3) return false;
      value = value * 10 + static_cast<unsigned>(s[i] - '0');
      ++i;
    }
    if (digits == 0 || value > 255) return false;
    ++parts;
    if (i == s.size()) return parts == 4;
    if (s[i] != '.' || parts == 4) return false;
    ++i;
  }
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The certificate file is outside input read on the caller's thread: a FIFO
// must not stall the start, nor a device fill memory. The error is the
// system's text alone.
std::expected<std::vector<std::uint8_t>, std::string> read_certificate_file(const std::string& path) {
  auto text = support::read_capped_file(path, platform::kMaxPemFileBytes);
  if (!text) {
    const int err = text.error().os_error;
    return std::unexpected(err != 0 ? std::system_category().message(err) : text.error().display());
  }
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

std::unique_ptr<asio::io_context> build_runtime() {
  try {
    return std::make_unique<asio::io_context>(1);
  } catch (const std::exception&) { return nullptr; }
}

void network_thread_main(EventSender events, NetworkClientSettings settings,
                         std::optional<std::vector<std::uint8_t>> certificate, CommandInbox commands,
                         const NetworkThreadSeam& seam) {
  platform::set_current_thread_name(kNetworkThreadName);
  if (seam.on_start) seam.on_start();
  std::unique_ptr<asio::io_context> io = seam.build_runtime ? seam.build_runtime() : build_runtime();
  if (!io) {
    (void)events.send(NetworkEvent(NetworkEvent::Failed{"failed to build client runtime"}));
    return;
  }
  std::optional<SessionResult> result;
  std::exception_ptr failure;
  asio::co_spawn(*io, run_network_session(std::move(settings), std::move(certificate), events, std::move(commands)),
                 [&](std::exception_ptr e, SessionResult r) {
                   failure = e;
                   result = std::move(r);
                   io->stop();
                 });
  io->run();
  if (failure) std::rethrow_exception(failure);
  if (result && !*result) { (void)events.send(NetworkEvent(NetworkEvent::Failed{result->error().display()})); }
  // Whatever still waits on the run time (the readers) ends with it, and
  // sends nothing.
  io.reset();
}

}  // namespace

bool is_public_dns_name(std::string_view trimmed) {
  const std::string name = support::ascii_lower(trimmed);
  if (name.find('.') == std::string::npos) return false;
  if (is_ipv4_text(name)) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;  // also '_', ':' of an IPv6 text and every non-ASCII byte
  }
  return !ends_with(name, ".local") && !ends_with(name, ".internal");
}

NetworkClientHandle& NetworkClientHandle::operator=(NetworkClientHandle&& other) noexcept {
  if (this != &other) {
    shut_down_and_join();
    event_receiver = std::move(other.event_receiver);
    command_sender = std::move(other.command_sender);
    thread = std::move(other.thread);
    other.thread.reset();
    thread_failed = std::move(other.thread_failed);
  }
  return *this;
}

NetworkClientHandle::~NetworkClientHandle() { shut_down_and_join(); }

void NetworkClientHandle::shut_down_and_join() noexcept {
  if (!thread) return;
  // Shutdown ends the session even where another copy of the sender keeps
  // the channel open; closing ours covers a session that already stopped
  // reading it.
  (void)command_sender.send(NetworkCommand::Shutdown{});
  command_sender = CommandSender();
  if (thread->joinable()) thread->join();
  thread.reset();
}

std::expected<void, ClientNetworkError> NetworkClientHandle::send(NetworkCommand command) const {
  if (!command_sender.send(std::move(command))) return std::unexpected(ClientNetworkError::of(K::CommandChannelClosed));
  return {};
}

std::expected<NetworkClientHandle, ClientNetworkError> start_network_client(const NetworkClientSettings& settings) {
  return start_network_client_with(settings, {});
}

std::expected<NetworkClientHandle, ClientNetworkError> start_network_client_with(const NetworkClientSettings& settings,
                                                                                 NetworkThreadSeam seam) {
  const std::string_view trimmed = support::trim_unicode_white_space(settings.server_name);
  if (trimmed.empty()) {
    return std::unexpected(ClientNetworkError::with_cause(K::ConfigureQuic, "server name must not be empty"));
  }
  std::optional<std::vector<std::uint8_t>> certificate;
  if (settings.server_trust_mode == ServerTrustMode::LocalCertificate) {
    if (settings.server_cert_der) {
      certificate = *settings.server_cert_der;
    } else {
      auto bytes = read_certificate_file(settings.server_cert);
      if (!bytes)
        return std::unexpected(ClientNetworkError{K::ReadCertificate, settings.server_cert, bytes.error(), {}});
      certificate = std::move(*bytes);
    }
  } else if (!is_public_dns_name(trimmed)) {
    return std::unexpected(ClientNetworkError::with_cause(
        K::ConfigureQuic,
        fmt::format("public-pki trust requires a public DNS server name, got {}", settings.server_name)));
  }

  auto wake = WakeCounter::create();
  if (!wake) {
    return std::unexpected(ClientNetworkError::with_cause(K::SpawnThread, "no event counter for the command channel"));
  }
  auto [command_tx, command_rx] = support::make_channel<NetworkCommand>(wake);
  auto [event_tx, event_rx] = support::make_channel<NetworkEvent>();
  NetworkClientSettings copy = settings;
  copy.server_name = std::string(trimmed);  // checked and dialled alike

  NetworkClientHandle handle;
  handle.thread_failed = std::make_shared<std::atomic<bool>>(false);
  try {
    handle.thread.emplace([events = std::move(event_tx), copy = std::move(copy), certificate = std::move(certificate),
                           inbox = CommandInbox{std::move(command_rx), wake}, failed = handle.thread_failed,
                           seam = std::move(seam)]() mutable {
      try {
        network_thread_main(std::move(events), std::move(copy), std::move(certificate), std::move(inbox), seam);
      } catch (...) { failed->store(true); }
    });
  } catch (const std::system_error& e) {
    return std::unexpected(ClientNetworkError::with_cause(K::SpawnThread, e.code().message()));
  }
  handle.event_receiver = std::move(event_rx);
  handle.command_sender = std::move(command_tx);
  return handle;
}

std::expected<void, ClientNetworkError> stop_network_client(NetworkClientHandle handle) {
  (void)handle.command_sender.send(NetworkCommand::Shutdown{});
  bool failed = false;
  if (handle.thread && handle.thread->joinable()) {
    handle.thread->join();
    failed = handle.thread_failed && handle.thread_failed->load();
  }
  handle.thread.reset();
  handle.command_sender = CommandSender();
  handle.event_receiver = EventReceiver();
  if (failed) return std::unexpected(ClientNetworkError::of(K::JoinThread));
  return {};
}

}  // namespace tavu::net
