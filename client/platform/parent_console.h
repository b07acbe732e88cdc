#pragma once
// The Windows program is built for the GUI subsystem, so a double click opens
// no console window beside the game. Started from a console (cmd, PowerShell)
// it then has no standard output or error of its own: this joins the console
// it was started from and sends the missing streams there, so its status and
// failure lines still reach that console's user. A stream that already leads
// somewhere (redirected to a file or a pipe) is kept as it is. Linux programs
// always have their streams: nothing to do there.

namespace tavu::platform {

// Call first thing in main, before anything is written.
void attach_parent_console();

}  // namespace tavu::platform
