/*
 * Runs an ngtcp2 server and client as child processes and measures the CPU time a download costs
 * both. The constructor writes a key, a certificate and two payload files to a temporary folder,
 * starts the server and repeats a small fetch until one succeeds; a check that fails leaves a text
 * for failure() and ends the set-up. A fetch starts one client, waits for it and adds its CPU time
 * to what the server used meanwhile. The destructor stops the server before it removes the folder.
 */
#include "bench/quic/example_pair.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/peers/test_certs.h"

extern char** environ;

namespace tavu::bench {
namespace {

constexpr const char* server_program = "/usr/sbin/gtlsserver";
constexpr const char* client_program = "/usr/bin/gtlsclient";

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// A free loopback UDP port: bind, read it back, release it.
unsigned free_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  unsigned port = 0;
  // Port 0 in the address asks the kernel to choose, and getsockname tells which port it took. If
  // either call fails, 0 is returned.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// Starts `args` with its output discarded; -1 on failure.
pid_t spawn_quiet(std::vector<std::string> args) {
  // The pointers lead into args, a by-value parameter, so the strings are writable and live until
  // the call returns. posix_spawn does not search PATH, so the first entry must be a full path.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rv = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rv == 0 ? pid : -1;
}

// User and system time the process has used since its start, or nothing if its clock cannot be
// read.
std::optional<double> process_cpu(pid_t pid) {
  clockid_t id;
  timespec ts;
  if (clock_getcpuclockid(pid, &id) != 0 || clock_gettime(id, &ts) != 0) return std::nullopt;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

ExamplePair::ExamplePair(std::size_t size) {
  namespace fs = std::filesystem;
  if (!fs::exists(server_program) || !fs::exists(client_program)) {
    failure_ = "ngtcp2-server or ngtcp2-client is not installed";
    return;
  }
  auto ca = peers::make_test_ca("Bench Reference CA");
  if (!ca) {
    failure_ = ca.error();
    return;
  }
  auto leaf = peers::make_test_server_cert(*ca, {});
  if (!leaf) {
    failure_ = leaf.error();
    return;
  }
  // The process id keeps the folders of parallel benchmark runs apart.
  dir_ = fs::temp_directory_path() / ("tavu_bench_quic_" + std::to_string(::getpid()));
  fs::create_directories(dir_ / "docs");
  // Each temporary stream closes at the end of its statement, so the files are written out before
  // the server starts.
  std::ofstream(dir_ / "key.pem") << leaf->key_pem;
  std::ofstream(dir_ / "cert.pem") << leaf->cert_pem;
  std::ofstream(dir_ / "docs" / "big", std::ios::binary) << std::string(size, 'Z');
  std::ofstream(dir_ / "docs" / "small", std::ios::binary) << std::string(64, 'Z');
  port_ = free_port();
  server_ = spawn_quiet({server_program, "--quiet", "--htdocs=" + (dir_ / "docs").string(), "127.0.0.1",
                         std::to_string(port_), (dir_ / "key.pem").string(), (dir_ / "cert.pem").string()});
  if (server_ < 0) {
    failure_ = "cannot start the example server";
    return;
  }
  // The server needs a moment to bind; the first fetches may find nobody.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Twenty failed attempts with 100 ms pauses take at least 2 seconds before the set-up gives
    // up.
    if (fetch("small")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  failure_ = "the example pair did not complete a fetch";
}

ExamplePair::~ExamplePair() {
  // The value is -1 when the server was not started, and kill with pid -1 would signal every
  // process this user may signal.
  if (server_ > 0) {
    ::kill(server_, SIGTERM);
    int status = 0;
    ::waitpid(server_, &status, 0);
  }
  // The error_code form keeps a failed removal from throwing out of the destructor. The path is
  // empty if the set-up ended before the folder was made.
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::optional<double> ExamplePair::fetch(const std::string& name) {
  const auto server_before = process_cpu(server_);
  const std::string uri = "https://localhost:" + std::to_string(port_) + "/" + name;
  const pid_t client = spawn_quiet({client_program, "--quiet", "--exit-on-all-streams-close", "--no-quic-dump",
                                    "--no-http-dump", "--timeout=5s", "127.0.0.1", std::to_string(port_), uri});
  if (client < 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  // wait4 reaps this one client and gives its own usage, not a sum over children as getrusage
  // would.
  if (::wait4(client, &status, 0, &usage) != client) return std::nullopt;
  const auto server_after = process_cpu(server_);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !server_before || !server_after) return std::nullopt;
  // The server keeps running, so only the growth of its clock counts. A client with 0.12 s user
  // and 0.03 s system time and a server clock going from 1.50 to 1.58 s give 0.23 s.
  return seconds(usage.ru_utime) + seconds(usage.ru_stime) + (*server_after - *server_before);
}

}  // namespace tavu::bench
