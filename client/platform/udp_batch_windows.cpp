#include <winsock2.h>
// winsock2.h first: the other socket headers need its types.
#include <mswsock.h>
#include <ws2tcpip.h>

#include <cstring>

#include "client/platform/udp_batch.h"

// UDP segmentation offload (Windows 10 2004 and later); MinGW's headers do
// not name these yet. Values from ws2ipdef.h.
#ifndef UDP_SEND_MSG_SIZE
#define UDP_SEND_MSG_SIZE 2
#endif
#ifndef UDP_RECV_MAX_COALESCED_SIZE
#define UDP_RECV_MAX_COALESCED_SIZE 3
#endif
#ifndef UDP_COALESCED_INFO
#define UDP_COALESCED_INFO 3
#endif

namespace tavu::platform {
namespace {

constexpr std::size_t segment_control_space = WSA_CMSG_SPACE(sizeof(DWORD));
constexpr std::size_t coalesced_control_space = WSA_CMSG_SPACE(sizeof(DWORD));

bool is_offload_refusal(int err) {
  return err == WSAEINVAL || err == WSAEOPNOTSUPP || err == WSAENOPROTOOPT || err == WSAEMSGSIZE;
}

}  // namespace

struct UdpBatchSocket::Impl {
  explicit Impl(SOCKET s);
  SendOutcome send_from(std::span<const std::span<const std::uint8_t>> datagrams, const sockaddr* to, int to_len);
  Received receive();

  SOCKET s_;
  bool gso_ = false;
  bool gro_ = false;
  LPFN_WSARECVMSG recv_msg_ = nullptr;
  std::vector<std::size_t> sizes_;
  std::vector<GsoRun> runs_;
  std::vector<WSABUF> bufs_;
  std::vector<char> control_;
  // Receive side, allocated at the first receive.
  std::vector<std::uint8_t> rx_bufs_;
  std::vector<sockaddr_storage> rx_from_;
  std::vector<char> rx_control_;
  std::vector<ReceivedDatagram> received_;
};

UdpBatchSocket::Impl::Impl(SOCKET s) : s_(s) {
  // An ICMP "port unreachable" for an earlier send would otherwise fail the
  // next receive with WSAECONNRESET; QUIC's loss recovery deals with it.
  BOOL report = FALSE;
  DWORD bytes = 0;
  (void)WSAIoctl(s_, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr, nullptr);

  DWORD segment = 0;
  int len = sizeof segment;
  gso_ = getsockopt(s_, IPPROTO_UDP, UDP_SEND_MSG_SIZE, reinterpret_cast<char*>(&segment), &len) == 0;
  const DWORD coalesce = static_cast<DWORD>(recv_buffer_size - 1);
  const bool coalescing = setsockopt(s_, IPPROTO_UDP, UDP_RECV_MAX_COALESCED_SIZE,
                                     reinterpret_cast<const char*>(&coalesce), sizeof coalesce) == 0;

  GUID id = WSAID_WSARECVMSG;
  if (WSAIoctl(s_, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &recv_msg_, sizeof recv_msg_, &bytes, nullptr,
               nullptr) != 0) {
    recv_msg_ = nullptr;
  }
  // Coalesced batches can only be split again with WSARecvMsg's control data.
  gro_ = coalescing && recv_msg_ != nullptr;
  if (coalescing && !gro_) {
    const DWORD off = 0;
    (void)setsockopt(s_, IPPROTO_UDP, UDP_RECV_MAX_COALESCED_SIZE, reinterpret_cast<const char*>(&off), sizeof off);
  }
}

UdpBatchSocket::UdpBatchSocket(NativeSocket socket) : impl_(std::make_unique<Impl>(static_cast<SOCKET>(socket))) {}

UdpBatchSocket::~UdpBatchSocket() = default;

bool UdpBatchSocket::gso() const { return impl_->gso_; }
bool UdpBatchSocket::gro() const { return impl_->gro_; }
void UdpBatchSocket::disable_gso() { impl_->gso_ = false; }

SendOutcome UdpBatchSocket::send(std::span<const std::span<const std::uint8_t>> datagrams, const void* to,
                                 std::size_t to_len) {
  if (datagrams.empty()) return {};
  return impl_->send_from(datagrams, static_cast<const sockaddr*>(to), static_cast<int>(to_len));
}

SendOutcome UdpBatchSocket::Impl::send_from(std::span<const std::span<const std::uint8_t>> datagrams,
                                            const sockaddr* to, int to_len) {
  plan_send_runs(datagrams, gso_, max_gso_segments, max_gso_bytes, sizes_, runs_);
  bufs_.resize(datagrams.size());
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    bufs_[i].buf = reinterpret_cast<char*>(const_cast<std::uint8_t*>(datagrams[i].data()));
    bufs_[i].len = static_cast<ULONG>(datagrams[i].size());
  }
  control_.assign(segment_control_space, 0);

  SendOutcome out;
  // Windows has no call for several messages: one WSASendMsg per run.
  for (std::size_t m = 0; m < runs_.size(); ++m) {
    const GsoRun& run = runs_[m];
    WSAMSG msg{};
    msg.name = const_cast<sockaddr*>(to);
    msg.namelen = to_len;
    msg.lpBuffers = &bufs_[run.first];
    msg.dwBufferCount = static_cast<DWORD>(run.count);
    if (run.count > 1) {
      msg.Control.buf = control_.data();
      msg.Control.len = static_cast<ULONG>(segment_control_space);
      WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg);
      c->cmsg_level = IPPROTO_UDP;
      c->cmsg_type = UDP_SEND_MSG_SIZE;
      c->cmsg_len = WSA_CMSG_LEN(sizeof(DWORD));
      const auto segment = static_cast<DWORD>(run.segment);
      std::memcpy(WSA_CMSG_DATA(c), &segment, sizeof segment);
    }
    ++out.calls;
    DWORD sent = 0;
    if (WSASendMsg(s_, &msg, 0, &sent, nullptr, nullptr) == 0) {
      out.sent += run.count;
      continue;
    }
    const int err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK || err == WSAENOBUFS) {
      // A full socket buffer: the rest is lost, as on the wire.
      for (std::size_t k = m; k < runs_.size(); ++k) out.dropped += runs_[k].count;
      break;
    }
    if (gso_ && run.count > 1 && is_offload_refusal(err)) {
      // The system or the device refuses segmentation offload: send the
      // rest one datagram a message, and stay so.
      gso_ = false;
      out += send_from(datagrams.subspan(run.first), to, to_len);
      return out;
    }
    // This message alone is refused (too large, unreachable): count it lost
    // and go on.
    out.dropped += run.count;
  }
  return out;
}

UdpBatchSocket::Received UdpBatchSocket::receive() { return impl_->receive(); }

UdpBatchSocket::Received UdpBatchSocket::Impl::receive() {
  constexpr std::size_t n = recv_messages;
  if (rx_bufs_.empty()) {
    rx_bufs_.resize(n * recv_buffer_size);
    rx_from_.resize(n);
    rx_control_.resize(n * coalesced_control_space);
    received_.reserve(n * 8);
  }
  received_.clear();
  std::size_t messages = 0;
  // One call a message: the loop ends at the batch size, an empty queue or
  // a failed socket.
  for (; messages < n; ++messages) {
    std::uint8_t* base = &rx_bufs_[messages * recv_buffer_size];
    sockaddr_storage& from = rx_from_[messages];
    WSABUF buf{static_cast<ULONG>(recv_buffer_size), reinterpret_cast<char*>(base)};
    std::size_t len = 0;
    std::size_t segment = 0;
    int from_len = sizeof from;
    bool truncated = false;
    if (recv_msg_ != nullptr) {
      WSAMSG msg{};
      msg.name = reinterpret_cast<sockaddr*>(&from);
      msg.namelen = from_len;
      msg.lpBuffers = &buf;
      msg.dwBufferCount = 1;
      msg.Control.buf = &rx_control_[messages * coalesced_control_space];
      msg.Control.len = static_cast<ULONG>(coalesced_control_space);
      DWORD got = 0;
      if (recv_msg_(s_, &msg, &got, nullptr, nullptr) != 0) {
        const int err = WSAGetLastError();
        if (err == WSAEMSGSIZE || err == WSAECONNRESET) continue;  // one bad datagram: read on
        break;
      }
      len = got;
      from_len = msg.namelen;
      truncated = (msg.dwFlags & MSG_TRUNC) != 0;
      for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c != nullptr; c = WSA_CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_UDP && c->cmsg_type == UDP_COALESCED_INFO &&
            c->cmsg_len >= WSA_CMSG_LEN(sizeof(DWORD))) {
          DWORD size = 0;
          std::memcpy(&size, WSA_CMSG_DATA(c), sizeof size);
          segment = size;
        }
      }
    } else {
      DWORD got = 0;
      DWORD flags = 0;
      if (WSARecvFrom(s_, &buf, 1, &got, &flags, reinterpret_cast<sockaddr*>(&from), &from_len, nullptr, nullptr) !=
          0) {
        const int err = WSAGetLastError();
        if (err == WSAEMSGSIZE || err == WSAECONNRESET) continue;
        break;
      }
      len = got;
    }
    // Larger than a buffer: nothing that fits is a whole datagram.
    if (truncated) continue;
    split_coalesced(base, len, segment, &from, static_cast<std::size_t>(from_len), received_);
  }
  return {received_, messages == n};
}

}  // namespace tavu::platform
