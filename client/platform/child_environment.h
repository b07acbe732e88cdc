#pragma once
// What a process we start (the URL launcher, and the browser it may start
// in turn) receives of our environment: everything except the client's own
// TAVU_ settings. Among those are the access token and a callback URL with
// its one-time code, and no child needs any of them, so none passes; a
// setting added later stays here by default. The one exception is where the
// sign-in callback is handed over: a browser started from here may start a
// second copy of the client, which must store the callback where this copy
// looks for it.

#include <string_view>

namespace tavu::platform {

// Whether a variable of this name passes to a child. Names compare ignoring
// ASCII letter case, as Windows reads them.
bool child_keeps_variable(std::string_view name);

}  // namespace tavu::platform
