#pragma once
// Counts the system calls this benchmark program makes for its network
// work: the socket, reactor and timer calls the transport and asio issue.
// The definitions in syscall_count.cpp take the place of the C library's
// for code linked into this program (shared libraries keep their own), and
// pass each call straight to the kernel.
#include <cstdint>

namespace tavu::bench {

struct SyscallCounts {
  std::uint64_t sends = 0;        // sendto, sendmsg, sendmmsg
  std::uint64_t receives = 0;     // recvfrom, recvmsg, recvmmsg
  std::uint64_t waits = 0;        // epoll_wait
  std::uint64_t reregisters = 0;  // epoll_ctl
  std::uint64_t timer_sets = 0;   // timerfd_settime
  std::uint64_t wakes = 0;        // read and write (the reactor's wake-up descriptor)
  std::uint64_t total() const { return sends + receives + waits + reregisters + timer_sets + wakes; }
  SyscallCounts operator-(const SyscallCounts& o) const {
    return {sends - o.sends,           receives - o.receives, waits - o.waits, reregisters - o.reregisters,
            timer_sets - o.timer_sets, wakes - o.wakes};
  }
};

SyscallCounts syscall_counts();

}  // namespace tavu::bench
