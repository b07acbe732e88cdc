#pragma once
// Batched datagram I/O on one non-blocking UDP socket. A system call costs
// more than the packet work of a QUIC sender, so every datagram of one flush
// leaves in a single sendmmsg, with runs of equal-sized datagrams handed to
// the kernel as one UDP GSO message where it offers that; and one recvmmsg
// takes what is queued, split back into datagrams where the kernel coalesced
// them (UDP GRO). Plain POSIX, no asio: the endpoint owns the socket and its
// waits. Datagrams on the wire are the same either way.
#include <sys/socket.h>  // mmsghdr: g++ defines _GNU_SOURCE
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavu::net::detail {

// Consecutive datagrams that the kernel splits from one GSO message: all
// `count` of them are `segment` bytes except the last, which may be shorter.
struct GsoRun {
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t segment = 0;
  bool operator==(const GsoRun&) const = default;
};

// Groups datagrams of `sizes`, in order, into the fewest runs that keep the
// kernel's rules: at most `max_segments` datagrams and `max_bytes` in a run.
// Empty datagrams cannot be segmented and stand alone.
void plan_gso_runs(std::span<const std::size_t> sizes, std::size_t max_segments, std::size_t max_bytes,
                   std::vector<GsoRun>& out);

struct SendOutcome {
  std::size_t sent = 0;     // datagrams the kernel took
  std::size_t dropped = 0;  // refused (full socket buffer, unreachable peer): recovery resends
  std::size_t calls = 0;    // system calls made
};

// One received datagram; its bytes stay valid until the next receive.
struct ReceivedDatagram {
  std::span<const std::uint8_t> data;
  const sockaddr_storage* from = nullptr;
  socklen_t from_len = 0;
};

class UdpBatchSocket {
 public:
  // The kernel's cap on the segments of one GSO message.
  static constexpr std::size_t max_gso_segments = 64;
  // Payload bytes of one GSO message: under the IPv4 and IPv6 length limits
  // with their headers.
  static constexpr std::size_t max_gso_bytes = 65000;
  // Messages taken by one receive call, each up to a whole GRO batch.
  static constexpr std::size_t recv_messages = 16;
  static constexpr std::size_t recv_buffer_size = 65536;

  // Probes the socket for GSO and turns GRO on where the kernel has them.
  explicit UdpBatchSocket(int fd);
  ~UdpBatchSocket();
  UdpBatchSocket(const UdpBatchSocket&) = delete;
  UdpBatchSocket& operator=(const UdpBatchSocket&) = delete;

  // Sends the datagrams in order to one address, in one system call unless
  // the kernel refuses part of the batch.
  SendOutcome send(std::span<const std::span<const std::uint8_t>> datagrams, const sockaddr* to, socklen_t to_len);

  // Takes what is queued, up to `recv_messages` messages, in one call. An
  // empty result with `more` false means nothing was queued (or the socket
  // failed); `more` says a full batch came back, so more may wait.
  struct Received {
    std::span<const ReceivedDatagram> datagrams;
    bool more = false;
  };
  Received receive();

  bool gso() const { return gso_; }
  bool gro() const { return gro_; }
  // Sends without segmentation offload (a kernel or device that refuses it).
  void disable_gso() { gso_ = false; }

 private:
  SendOutcome send_from(std::span<const std::span<const std::uint8_t>> datagrams, const sockaddr* to, socklen_t to_len);

  int fd_;
  bool gso_ = false;
  bool gro_ = false;
  std::vector<std::size_t> sizes_;
  std::vector<GsoRun> runs_;
  std::vector<mmsghdr> msgs_;
  std::vector<iovec> iovs_;
  std::vector<std::uint8_t> controls_;
  // Receive side, allocated at the first receive.
  std::vector<std::uint8_t> rx_bufs_;
  std::vector<sockaddr_storage> rx_from_;
  std::vector<std::uint8_t> rx_controls_;
  std::vector<mmsghdr> rx_msgs_;
  std::vector<iovec> rx_iovs_;
  std::vector<ReceivedDatagram> received_;
};

}  // namespace tavu::net::detail
