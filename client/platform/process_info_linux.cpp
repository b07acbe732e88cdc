/*
 * Reads the /proc/self/exe link for the executable's path and copies argv into owned strings.
 */
#include <system_error>

#include "client/platform/process_info.h"
#include "support/fs.h"

namespace tavu::platform {

std::expected<std::filesystem::path, std::string> current_executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(support::os_error_text(ec.value()));
  return exe;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  // A null entry becomes an empty string, since a string cannot be built from null.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

}  // namespace tavu::platform
