// Looks in the Credential Manager, as another program of the same user
// would, for the refresh token the client keeps there: prints the target
// name it read and either "absent" or "present" with the first bytes of the
// blob's SHA-256 (never the token itself). Exit status 1 when the read failed.
//   credential_probe.exe
#include <cstdio>
#include <string>

#include "client/platform/credential_store.h"
#include "support/crypto.h"

int main() {
  namespace platform = tavu::platform;
  const platform::WindowsCredentialStore store(platform::TokenStorageNamespace::Production);
  const std::string target = store.target_name();
  const auto blob = platform::read_credential_blob(target);
  if (!blob) {
    std::fprintf(stderr, "credential_probe target=%s error=%s\n", target.c_str(), blob.error().c_str());
    return 1;
  }
  if (!*blob) {
    std::printf("credential_probe target=%s absent\n", target.c_str());
  } else {
    const auto digest = tavu::support::sha256(**blob);
    std::printf("credential_probe target=%s present sha256=%s\n", target.c_str(),
                tavu::support::to_hex(digest).substr(0, 16).c_str());
  }
  return 0;
}
