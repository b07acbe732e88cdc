/*
 * Puts counting wrappers in place of the socket, epoll, timer, read and write functions. Each
 * wrapper adds one to its group's counter, then enters the kernel through syscall(), which reports
 * failure as -1 with errno, the convention callers expect. syscall_counts() reads the running
 * totals, which are never reset, so the cost of a piece of work is the difference between a
 * reading before and one after it.
 */
#include "bench/quic/syscall_count.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>

namespace tavu::bench {
namespace {

// Static storage, so the counters are zero before any code runs.
std::atomic<std::uint64_t> sends, receives, waits, reregisters, timer_sets, wakes;

// Relaxed order is enough, since the counters only add up and guard no other data.
void bump(std::atomic<std::uint64_t>& c) { c.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

SyscallCounts syscall_counts() {
  // The order must follow the fields of SyscallCounts. The loads are separate, so calls on another
  // thread may fall between them.
  return {sends.load(), receives.load(), waits.load(), reregisters.load(), timer_sets.load(), wakes.load()};
}

}  // namespace tavu::bench

using tavu::bench::bump;

extern "C" {

ssize_t sendto(int fd, const void* buf, size_t len, int flags, const sockaddr* to, socklen_t tolen) {
  bump(tavu::bench::sends);
  return syscall(SYS_sendto, fd, buf, len, flags, to, tolen);
}
ssize_t sendmsg(int fd, const msghdr* msg, int flags) {
  bump(tavu::bench::sends);
  return syscall(SYS_sendmsg, fd, msg, flags);
}
// One call counts once however many datagrams it carries: a batch of 16 adds 1 to sends.
int sendmmsg(int fd, mmsghdr* msgs, unsigned int n, int flags) {
  bump(tavu::bench::sends);
  return static_cast<int>(syscall(SYS_sendmmsg, fd, msgs, n, flags));
}
// A send is a sendto without an address, so it uses that system call.
ssize_t send(int fd, const void* buf, size_t len, int flags) {
  bump(tavu::bench::sends);
  return syscall(SYS_sendto, fd, buf, len, flags, nullptr, 0);
}
ssize_t recv(int fd, void* buf, size_t len, int flags) {
  bump(tavu::bench::receives);
  return syscall(SYS_recvfrom, fd, buf, len, flags, nullptr, nullptr);
}
ssize_t recvfrom(int fd, void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromlen) {
  bump(tavu::bench::receives);
  return syscall(SYS_recvfrom, fd, buf, len, flags, from, fromlen);
}
ssize_t recvmsg(int fd, msghdr* msg, int flags) {
  bump(tavu::bench::receives);
  return syscall(SYS_recvmsg, fd, msg, flags);
}
int recvmmsg(int fd, mmsghdr* msgs, unsigned int n, int flags, timespec* timeout) {
  bump(tavu::bench::receives);
  return static_cast<int>(syscall(SYS_recvmmsg, fd, msgs, n, flags, timeout));
}
int epoll_wait(int epfd, epoll_event* events, int max, int timeout) {
  bump(tavu::bench::waits);
  return static_cast<int>(syscall(SYS_epoll_wait, epfd, events, max, timeout));
}
int epoll_ctl(int epfd, int op, int fd, epoll_event* event) noexcept {
  bump(tavu::bench::reregisters);
  return static_cast<int>(syscall(SYS_epoll_ctl, epfd, op, fd, event));
}
int timerfd_settime(int fd, int flags, const itimerspec* value, itimerspec* old) noexcept {
  bump(tavu::bench::timer_sets);
  return static_cast<int>(syscall(SYS_timerfd_settime, fd, flags, value, old));
}
// Counts reads of any descriptor, files included, as the group follows the function and not the
// fd.
ssize_t read(int fd, void* buf, size_t len) {
  bump(tavu::bench::wakes);
  return syscall(SYS_read, fd, buf, len);
}
ssize_t write(int fd, const void* buf, size_t len) {
  bump(tavu::bench::wakes);
  return syscall(SYS_write, fd, buf, len);
}

}  // extern "C"
