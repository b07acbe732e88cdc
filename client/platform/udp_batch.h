#pragma once
// Batched datagram I/O on one non-blocking UDP socket. A system call costs
// more than the packet work of a QUIC sender, so the datagrams of one flush
// leave in as few calls as the system allows, runs of equal-sized datagrams
// handed to it as one segmentation-offload message where it offers that
// (Linux: sendmmsg with UDP GSO; Windows: WSASendMsg with UDP_SEND_MSG_SIZE);
// and one receive takes what is queued, split back into datagrams where the
// system coalesced them (Linux: recvmmsg with UDP GRO; Windows: WSARecvMsg
// with UDP_RECV_MAX_COALESCED_SIZE). Where offload is missing or refused,
// each datagram is its own message. Datagrams on the wire are the same
// either way. The caller owns the socket and its waits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tavu::platform {

// A socket as the system names it: a descriptor on Linux, a SOCKET on
// Windows; both fit.
using NativeSocket = std::uintptr_t;

// Consecutive datagrams that the system splits from one offload message:
// all `count` of them are `segment` bytes except the last, which may be
// shorter.
struct GsoRun {
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t segment = 0;
  bool operator==(const GsoRun&) const = default;
};

// Groups datagrams of `sizes`, in order, into the fewest runs that keep the
// system's rules: at most `max_segments` datagrams and `max_bytes` in a run.
// Empty datagrams cannot be segmented and stand alone.
void plan_gso_runs(std::span<const std::size_t> sizes, std::size_t max_segments, std::size_t max_bytes,
                   std::vector<GsoRun>& out);

// The runs one send makes of `datagrams`: GSO runs when the system segments,
// else one run a datagram. `sizes` is the caller's reused storage.
void plan_send_runs(std::span<const std::span<const std::uint8_t>> datagrams, bool segmenting, std::size_t max_segments,
                    std::size_t max_bytes, std::vector<std::size_t>& sizes, std::vector<GsoRun>& out);

struct SendOutcome {
  std::size_t sent = 0;     // datagrams the system took
  std::size_t dropped = 0;  // refused (full socket buffer, unreachable peer): recovery resends
  std::size_t calls = 0;    // system calls made
  SendOutcome& operator+=(const SendOutcome& more) {
    sent += more.sent;
    dropped += more.dropped;
    calls += more.calls;
    return *this;
  }
};

// One received datagram; its bytes and address stay valid until the next
// receive. `from` holds a sockaddr of `from_len` bytes.
struct ReceivedDatagram {
  std::span<const std::uint8_t> data;
  const void* from = nullptr;
  std::size_t from_len = 0;
};

// One received message of `len` bytes from one sender, appended to `out` as
// its datagrams: the system may have coalesced datagrams all `segment` bytes
// long but the last (0, or not less than `len`: one datagram). An empty
// message is one empty datagram.
void split_coalesced(const std::uint8_t* data, std::size_t len, std::size_t segment, const void* from,
                     std::size_t from_len, std::vector<ReceivedDatagram>& out);

class UdpBatchSocket {
 public:
  // The cap on the segments of one offload message (Linux's; Windows takes
  // the same).
  static constexpr std::size_t max_gso_segments = 64;
  // Payload bytes of one offload message: under the IPv4 and IPv6 length
  // limits with their headers.
  static constexpr std::size_t max_gso_bytes = 65000;
  // Messages taken by one receive, each up to a whole coalesced batch.
  static constexpr std::size_t recv_messages = 16;
  static constexpr std::size_t recv_buffer_size = 65536;

  // Probes the socket for send offload and turns receive coalescing on
  // where the system has them.
  explicit UdpBatchSocket(NativeSocket socket);
  ~UdpBatchSocket();
  UdpBatchSocket(const UdpBatchSocket&) = delete;
  UdpBatchSocket& operator=(const UdpBatchSocket&) = delete;

  // Sends the datagrams in order to one address (a sockaddr of `to_len`
  // bytes), in as few calls as the system allows.
  SendOutcome send(std::span<const std::span<const std::uint8_t>> datagrams, const void* to, std::size_t to_len);

  // Takes what is queued, up to `recv_messages` messages. An empty result
  // with `more` false means nothing was queued (or the socket failed);
  // `more` says a full batch came back, so more may wait.
  struct Received {
    std::span<const ReceivedDatagram> datagrams;
    bool more = false;
  };
  Received receive();

  bool gso() const;
  bool gro() const;
  // Sends without segmentation offload (a system or device that refuses it).
  void disable_gso();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavu::platform
