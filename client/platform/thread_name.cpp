/*
 * Gives the calling thread its name through the system's own call and ignores the result.
 */
#include "client/platform/thread_name.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace tavu::platform {

void set_current_thread_name(std::string_view name) {
#ifdef _WIN32
  std::wstring wide(name.begin(), name.end());
  (void)SetThreadDescription(GetCurrentThread(), wide.c_str());
#else
  constexpr std::size_t kLinuxLimit = 15;
  // Linux refuses a longer name outright, so without the cut no name would be set.
  const std::string cut(name.substr(0, kLinuxLimit));
  (void)pthread_setname_np(pthread_self(), cut.c_str());
#endif
}

}  // namespace tavu::platform
