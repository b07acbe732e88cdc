#pragma once
// The gate memory file, "account-gate.json": the e-mail and callsign of the
// last successful sign-in or sign-up and, per account, when the player last
// dismissed its confirmation reminder. Accounts appear only as the SHA-256 of
// their e-mail text.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/env.h"
#include "support/fs.h"

namespace tavu::account {

struct ConfirmDismissal {
  std::string account_key;   // gate_memory_account_key of the e-mail text
  std::string dismissed_at;  // "YYYY-MM-DDTHH:MM:SSZ", UTC
  friend bool operator==(const ConfirmDismissal&, const ConfirmDismissal&) = default;
};

struct GateMemory {
  std::string last_email;
  std::string last_callsign;
  std::vector<ConfirmDismissal> confirm_dismissals;
  friend bool operator==(const GateMemory&, const GateMemory&) = default;
};

// A dismissal hides the reminder for this long.
inline constexpr std::int64_t kDismissalWindowSeconds = 604800;

// TAVU_GATE_MEMORY_PATH when set, unchanged (even empty); else
// "TAVU/account-gate.json" in the per-user data folder; else nothing. Reads
// the environment on every call.
std::optional<std::filesystem::path> gate_memory_path(const support::EnvLookup& lookup);
std::optional<std::filesystem::path> gate_memory_path();

// The stored record; the empty record when there is no path or the file is
// missing, unreadable or invalid. Never fails and prints nothing.
GateMemory load_gate_memory(const support::EnvLookup& lookup);
GateMemory load_gate_memory();

// The file's text: pretty JSON, no line feed at the end.
std::string gate_memory_text(const GateMemory& memory);

// Replaces the file; without a path nothing is written.
std::expected<void, support::FsError> store_gate_memory(const GateMemory& memory, const support::EnvLookup& lookup);
std::expected<void, support::FsError> store_gate_memory(const GateMemory& memory);

// Stores, and on failure prints "gate_memory_store=failed detail=..." on
// standard error; the caller goes on either way.
void store_gate_memory_or_report(const GateMemory& memory, const support::EnvLookup& lookup);

// last_email becomes the trimmed e-mail text (even when empty); last_callsign
// the trimmed callsign, unless that is empty.
void remember_login_text(GateMemory& memory, std::string_view email, std::string_view callsign);

// SHA-256 in lower-case hex of the text trimmed of Unicode white space with
// ASCII capitals lowered.
std::string gate_memory_account_key(std::string_view account);

// A field of a dismissal time: decimal digits after an optional sign.
std::optional<std::int64_t> parse_timestamp_field(std::string_view text);

// Days from 1970-01-01 to the proleptic Gregorian date; nothing when the day
// does not exist in that month.
std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// Whether the account has a well-formed dismissal at most a week old (or
// dated after `now`).
bool parse_dismissed_at(const GateMemory& memory, std::string_view account, std::chrono::system_clock::time_point now);

// Replaces the account's dismissals with one dated `now`, at the end.
void format_dismissed_at(GateMemory& memory, std::string_view account, std::chrono::system_clock::time_point now);

}  // namespace tavu::account
