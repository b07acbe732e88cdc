#pragma once
// The reference for bulk transfers: Debian's ngtcp2 example server and
// client (GnuTLS builds, from ngtcp2-server and ngtcp2-client), the same
// library version as ours, run as separate processes on loopback.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tavu::bench {

class ExamplePair {
 public:
  // Serves `size` bytes as "big" and 64 bytes as "small" from a fresh folder.
  explicit ExamplePair(std::size_t size);
  ~ExamplePair();
  ExamplePair(const ExamplePair&) = delete;
  ExamplePair& operator=(const ExamplePair&) = delete;

  // Empty when the programs are missing or would not start.
  const std::string& failure() const { return failure_; }

  // One client run fetching `name`: the CPU seconds both processes spent,
  // or nothing when the client failed.
  std::optional<double> fetch(const std::string& name);

 private:
  std::filesystem::path dir_;
  pid_t server_ = -1;
  unsigned port_ = 0;
  std::string failure_;
};

}  // namespace tavu::bench
