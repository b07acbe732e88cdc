#pragma once
// Everything written to a temporary FILE* (a captured log stream), read back
// from its start; the file is closed.

#include <cstdio>
#include <string>

namespace tavu::testing {

inline std::string drain_file(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buffer[512];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

}  // namespace tavu::testing
