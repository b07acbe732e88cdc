#pragma once
// The session summary line that becomes the window title; the status text
// itself is set with `set_status_text` beside its record.
#include <string>
#include <string_view>

#include "client/state/session_record.h"

namespace tavu::state {

struct AircraftRecord;

// "tavu_client | callsign=... | status | bundle=source:root", texts as they
// are; the bundle root shows U+FFFD for each ill-formed part.
std::string format_session_status_line(const SessionRecord& session, const AircraftRecord& fleet);

// The window title for a status line: every NUL or other control character
// and every ill-formed UTF-8 part becomes U+FFFD, so any line can be a title.
std::string window_title_text(std::string_view line);

// The bytes with each maximal ill-formed UTF-8 part replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tavu::state
