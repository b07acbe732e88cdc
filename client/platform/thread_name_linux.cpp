/*
 * Names the calling thread through pthreads, ignoring a refusal.
 */
#include <pthread.h>

#include <string>

#include "client/platform/thread_name.h"

namespace tavu::platform {

void set_current_thread_name(std::string_view name) {
  // The copy adds the NUL that a string_view may lack.
  const std::string cut(name.substr(0, kThreadNameMaxBytes));
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace tavu::platform
