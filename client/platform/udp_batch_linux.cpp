/*
 * Sends and receives UDP datagrams in batches with sendmmsg and recvmmsg, using segmentation
 * offload and receive coalescing where the socket accepts them. A send has plan_send_runs group
 * the datagrams into runs, gives each run one message, and loops until every run is counted as
 * sent or dropped. A receive fills a fixed set of buffers and passes each message to
 * split_coalesced. The vectors are kept between calls to save allocations, so each receive reuses
 * the same buffers. After construction gso_ can only go from true to false.
 */
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>  // mmsghdr: g++ defines _GNU_SOURCE
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

#include "client/platform/udp_batch.h"

namespace tavu::platform {
namespace {

// CMSG_SPACE counts the header and the padding, so a multiple of it is a valid offset for the next
// message's control block.
constexpr std::size_t segment_control_space = CMSG_SPACE(sizeof(std::uint16_t));
constexpr std::size_t gro_control_space = CMSG_SPACE(sizeof(int));

// EINVAL and EIO can have other causes too, so send_from asks this only about runs of several
// datagrams.
bool is_offload_refusal(int err) { return err == EIO || err == EINVAL || err == ENOPROTOOPT || err == EOPNOTSUPP; }

}  // namespace

struct UdpBatchSocket::Impl {
  explicit Impl(int fd);
  SendOutcome send_from(std::span<const std::span<const std::uint8_t>> datagrams, const sockaddr* to, socklen_t to_len);
  Received receive();

  // Nothing here closes the descriptor; it must stay open as long as this object is used.
  int fd_;
  bool gso_ = false;
  bool gro_ = false;
  std::vector<std::size_t> sizes_;
  std::vector<GsoRun> runs_;
  // Parallel to runs_, while iovs_ is parallel to the datagrams. Each header points into iovs_ and
  // controls_.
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

// Reading UDP_SEGMENT only shows that the kernel knows the option; a refusal at send time is still
// possible and is handled in send_from. UDP_GRO is switched on here, so one received message may
// from now on hold several datagrams.
UdpBatchSocket::Impl::Impl(int fd) : fd_(fd) {
  int value = 0;
  socklen_t len = sizeof value;
  gso_ = ::getsockopt(fd_, SOL_UDP, UDP_SEGMENT, &value, &len) == 0;
  const int one = 1;
  gro_ = ::setsockopt(fd_, SOL_UDP, UDP_GRO, &one, sizeof one) == 0;
}

UdpBatchSocket::UdpBatchSocket(NativeSocket socket) : impl_(std::make_unique<Impl>(static_cast<int>(socket))) {}

UdpBatchSocket::~UdpBatchSocket() = default;

bool UdpBatchSocket::gso() const { return impl_->gso_; }
bool UdpBatchSocket::gro() const { return impl_->gro_; }
void UdpBatchSocket::disable_gso() { impl_->gso_ = false; }

SendOutcome UdpBatchSocket::send(std::span<const std::span<const std::uint8_t>> datagrams, const void* to,
                                 std::size_t to_len) {
  if (datagrams.empty()) return {};
  return impl_->send_from(datagrams, static_cast<const sockaddr*>(to), static_cast<socklen_t>(to_len));
}

SendOutcome UdpBatchSocket::Impl::send_from(std::span<const std::span<const std::uint8_t>> datagrams,
                                            const sockaddr* to, socklen_t to_len) {
  plan_send_runs(datagrams, gso_, max_gso_segments, max_gso_bytes, sizes_, runs_);
  // All three arrays get their final size before the loop takes addresses inside them; a later
  // resize could leave the headers pointing at freed memory.
  msgs_.resize(runs_.size());
  iovs_.resize(datagrams.size());
  controls_.assign(runs_.size() * segment_control_space, 0);
  for (std::size_t m = 0; m < runs_.size(); ++m) {
    const GsoRun& run = runs_[m];
    msghdr& h = msgs_[m].msg_hdr;
    h = msghdr{};
    msgs_[m].msg_len = 0;
    h.msg_name = const_cast<sockaddr*>(to);
    h.msg_namelen = to_len;
    for (std::size_t k = 0; k < run.count; ++k) {
      const auto& d = datagrams[run.first + k];
      // The iovec index is the datagram index: a run with first 2 and count 3 owns iovs_[2] to
      // iovs_[4].
      iovs_[run.first + k] = iovec{const_cast<std::uint8_t*>(d.data()), d.size()};
    }
    h.msg_iov = &iovs_[run.first];
    h.msg_iovlen = run.count;
    // A single datagram goes out as a plain message without control data, so it does not depend on
    // offload.
    if (run.count > 1) {
      h.msg_control = &controls_[m * segment_control_space];
      h.msg_controllen = segment_control_space;
      cmsghdr* c = CMSG_FIRSTHDR(&h);
      c->cmsg_level = SOL_UDP;
      c->cmsg_type = UDP_SEGMENT;
      c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
      const auto segment = static_cast<std::uint16_t>(run.segment);
      std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
    }
  }

  SendOutcome out;
  std::size_t done = 0;
  // Each turn takes at least one message or ends the loop.
  while (done < runs_.size()) {
    ++out.calls;
    const int rv = ::sendmmsg(fd_, &msgs_[done], static_cast<unsigned>(runs_.size() - done), 0);
    if (rv > 0) {
      // A short count is normal. With 5 runs and rv 3, done becomes 3 and the next call starts at
      // runs_[3]; if that call fails, the error belongs to that run.
      for (std::size_t m = done; m < done + static_cast<std::size_t>(rv); ++m) out.sent += runs_[m].count;
      done += static_cast<std::size_t>(rv);
      continue;
    }
    // A return of 0 leaves errno unset; treating it as EAGAIN keeps the loop from spinning.
    const int err = rv < 0 ? errno : EAGAIN;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      // A full socket buffer: the rest is lost, as on the wire.
      for (std::size_t m = done; m < runs_.size(); ++m) out.dropped += runs_[m].count;
      break;
    }
    if (gso_ && runs_[done].count > 1 && is_offload_refusal(err)) {
      // The kernel or the device refuses segmentation offload: send the
      // rest one datagram a message, and stay so.
      gso_ = false;
      // The nested call rebuilds runs_ and msgs_, so this frame must not use them afterwards. With
      // gso_ now false it cannot enter this branch again. If runs start at datagrams 0 and 10 and
      // the second is refused, only datagrams from 10 on are sent again.
      out += send_from(datagrams.subspan(runs_[done].first), to, to_len);
      return out;
    }
    // This message alone is refused (too large, or an error the peer's
    // host reported for an earlier send): count it lost and go on.
    out.dropped += runs_[done].count;
    ++done;
  }
  return out;
}

UdpBatchSocket::Received UdpBatchSocket::receive() { return impl_->receive(); }

UdpBatchSocket::Received UdpBatchSocket::Impl::receive() {
  constexpr std::size_t n = recv_messages;
  if (rx_msgs_.empty()) {
    rx_bufs_.resize(n * recv_buffer_size);
    rx_from_.resize(n);
    rx_controls_.resize(n * gro_control_space);
    rx_msgs_.resize(n);
    rx_iovs_.resize(n);
    received_.reserve(n * 8);
  }
  // Headers are rebuilt for every call because the kernel overwrites the name length, control
  // length and flags with its results.
  for (std::size_t i = 0; i < n; ++i) {
    rx_iovs_[i] = iovec{&rx_bufs_[i * recv_buffer_size], recv_buffer_size};
    msghdr& h = rx_msgs_[i].msg_hdr;
    h = msghdr{};
    rx_msgs_[i].msg_len = 0;
    h.msg_name = &rx_from_[i];
    h.msg_namelen = sizeof(sockaddr_storage);
    h.msg_iov = &rx_iovs_[i];
    h.msg_iovlen = 1;
    h.msg_control = &rx_controls_[i * gro_control_space];
    h.msg_controllen = gro_control_space;
  }
  received_.clear();
  int rv;
  do {
    rv = ::recvmmsg(fd_, rx_msgs_.data(), static_cast<unsigned>(n), MSG_DONTWAIT, nullptr);
  } while (rv < 0 && errno == EINTR);
  if (rv <= 0) return {};
  for (std::size_t i = 0; i < static_cast<std::size_t>(rv); ++i) {
    msghdr& h = rx_msgs_[i].msg_hdr;
    // Larger than a buffer: nothing that fits is a whole datagram.
    if (h.msg_flags & MSG_TRUNC) continue;
    // Stays 0 when the kernel attaches no size. A 3000-byte message with a size of 1200 holds
    // datagrams of 1200, 1200 and 600 bytes.
    std::size_t segment = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
      if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
        int gro_size = 0;
        std::memcpy(&gro_size, CMSG_DATA(c), sizeof gro_size);
        if (gro_size > 0) segment = static_cast<std::size_t>(gro_size);
      }
    }
    split_coalesced(&rx_bufs_[i * recv_buffer_size], rx_msgs_[i].msg_len, segment, &rx_from_[i], h.msg_namelen,
                    received_);
  }
  // The flag is true when every slot was filled, which means more may be waiting.
  return {received_, static_cast<std::size_t>(rv) == n};
}

}  // namespace tavu::platform
