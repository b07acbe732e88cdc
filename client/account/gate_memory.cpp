/*
 * Keeps a small JSON record of the last login text and of reminder dismissals per account. Loading
 * goes from path to file text to parsed record, and a failure at any of these steps gives the
 * empty record. The editing functions change only the caller's GateMemory, so nothing reaches the
 * file until a store function is called. format_dismissed_at writes the dismissal times that
 * parse_dismissed_at later reads, and both depend on the same account key and the same
 * 20-character UTC layout.
 */
#include "client/account/gate_memory.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/platform/per_user_file.h"
#include "support/crypto.h"
#include "support/json/read.h"
#include "support/json/write.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::account {

constexpr auto json_descriptor(json::For<ConfirmDismissal>) {
  using R = ConfirmDismissal;
  return json::record<R>("ConfirmDismissal", json::required("account_key", &R::account_key),
                         json::required("dismissed_at", &R::dismissed_at));
}

constexpr auto json_descriptor(json::For<GateMemory>) {
  using R = GateMemory;
  return json::record<R>("GateMemory", json::defaulted("last_email", &R::last_email),
                         json::defaulted("last_callsign", &R::last_callsign),
                         json::defaulted("confirm_dismissals", &R::confirm_dismissals));
}

std::optional<std::filesystem::path> gate_memory_path(const support::EnvLookup& lookup) {
  if (auto value = support::env_text(lookup, "TAVU_GATE_MEMORY_PATH")) return std::filesystem::path(*value);
  return platform::default_per_user_file(lookup, "account-gate.json");
}

std::optional<std::filesystem::path> gate_memory_path() { return gate_memory_path(support::process_env()); }

GateMemory load_gate_memory(const support::EnvLookup& lookup) {
  const auto path = gate_memory_path(lookup);
  if (!path) return {};
  const auto text = platform::read_per_user_file(*path);
  if (!text) return {};
  auto memory = json::read_document<GateMemory>(*text);
  if (!memory) return {};
  return std::move(*memory);
}

GateMemory load_gate_memory() { return load_gate_memory(support::process_env()); }

std::string gate_memory_text(const GateMemory& memory) {
  // Keys keep their insertion order here, so the file lists them in the order of the assignments
  // below. The names are spelled by hand and must match those in json_descriptor, or a later load
  // would not find the values.
  json::ordered_json dismissals = json::ordered_json::array();
  for (const auto& entry : memory.confirm_dismissals) {
    json::ordered_json item;
    item["account_key"] = entry.account_key;
    item["dismissed_at"] = entry.dismissed_at;
    dismissals.push_back(std::move(item));
  }
  json::ordered_json doc;
  doc["last_email"] = memory.last_email;
  doc["last_callsign"] = memory.last_callsign;
  doc["confirm_dismissals"] = std::move(dismissals);
  return json::to_pretty(doc);
}

std::expected<void, support::FsError> store_gate_memory(const GateMemory& memory, const support::EnvLookup& lookup) {
  return platform::store_per_user_file(gate_memory_path(lookup), gate_memory_text(memory));
}

std::expected<void, support::FsError> store_gate_memory(const GateMemory& memory) {
  return store_gate_memory(memory, support::process_env());
}

void store_gate_memory_or_report(const GateMemory& memory, const support::EnvLookup& lookup) {
  if (auto stored = store_gate_memory(memory, lookup); !stored) {
    support::write_event_line(
        support::format_log_line("", {{"gate_memory_store", "failed"}, {"detail", stored.error().display()}}));
  }
}

void remember_login_text(GateMemory& memory, std::string_view email, std::string_view callsign) {
  memory.last_email = std::string(support::trim_unicode_white_space(email));
  const auto trimmed_callsign = support::trim_unicode_white_space(callsign);
  if (!trimmed_callsign.empty()) memory.last_callsign = std::string(trimmed_callsign);
}

std::string gate_memory_account_key(std::string_view account) {
  // " ABC " and "abc" give the same key. Only ASCII letters are folded, so "Ä" and "ä" give
  // different ones.
  const std::string folded = support::ascii_lower(support::trim_unicode_white_space(account));
  return support::sha256_hex(folded);
}

std::optional<std::int64_t> parse_timestamp_field(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Catches both empty text and a lone sign, which would otherwise pass the loop and count as 0.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "42" the value goes 0, 4, 42. Digits build up as a positive number and the sign is
    // applied at the end, so the negation cannot overflow; the price is that the text of the
    // smallest 64-bit value is refused.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

namespace {

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
  static constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must come before the table lookup. A length of 0 makes days_from_civil refuse every day of
  // such a month.
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Floor division for the era of a year.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct CivilTime {
  std::int64_t year, month, day, hour, minute, second;
};

// The UTC calendar time of whole seconds since 1970 (not negative).
CivilTime civil_from_seconds(std::int64_t seconds) {
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  // Moves day 0 to 1 March of year 0. With years that begin in March the leap day comes last, so
  // it never shifts the months before it.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The divisions take out leap days before dividing by 365. The last day of an era shows why all
  // three are needed: 146096 - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them in a row span 153 days. Day 31 gives (155 + 2)
  // / 153 = 1, April, and the next line gives 31 - 31 + 1 = 1, the first of that month.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February still belong to the counted year that began the March before, hence the
  // added one.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, rest / 3600, rest % 3600 / 60, rest % 60};
}

// Whole seconds since 1970; nothing before 1970.
std::optional<std::int64_t> unix_seconds(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Tests the raw count because the cast rounds toward zero: half a second before 1970 would
  // become 0 and pass.
  if (now.time_since_epoch().count() < 0) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

// The dismissal time in seconds since 1970, when the text is well formed.
std::optional<std::int64_t> dismissal_seconds(std::string_view text) {
  // The length test has to stay first, since it makes the fixed positions after it valid to read.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text[19] != 'Z') {
    return std::nullopt;
  }
  const auto year = parse_timestamp_field(text.substr(0, 4));
  const auto month = parse_timestamp_field(text.substr(5, 2));
  const auto day = parse_timestamp_field(text.substr(8, 2));
  const auto hour = parse_timestamp_field(text.substr(11, 2));
  const auto minute = parse_timestamp_field(text.substr(14, 2));
  const auto second = parse_timestamp_field(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The field parser accepts a sign, so an hour of "-1" gets this far and is refused here. Day 31
  // passes for any month; days_from_civil checks the real month length.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59 ||
      *second < 0 || *second > 59) {
    return std::nullopt;
  }
  const auto days = days_from_civil(*year, *month, *day);
  if (!days) return std::nullopt;
  // Four-digit years keep every term far from the 64-bit limits.
  const std::int64_t t = *days * 86400 + *hour * 3600 + *minute * 60 + *second;
  if (t < 0) return std::nullopt;
  return t;
}

}  // namespace

std::optional<std::int64_t> days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  // Callers pass years of at most four digits and a sign; larger ones would
  // not fit the day count below.
  if (year < -1'000'000'000 || year > 1'000'000'000) return std::nullopt;
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // Rounding down keeps yoe within 0 to 399 for negative years: y = -1 gives era -1 and yoe 399.
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y is 1969, era 4, yoe 369 and doy 306, so doe is 135080 and 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - 719468;
}

bool parse_dismissed_at(const GateMemory& memory, std::string_view account, std::chrono::system_clock::time_point now) {
  const auto key = gate_memory_account_key(account);
  const auto now_s = unix_seconds(now);
  return std::any_of(memory.confirm_dismissals.begin(), memory.confirm_dismissals.end(), [&](const auto& entry) {
    if (entry.account_key != key) return false;
    const auto t = dismissal_seconds(entry.dismissed_at);
    // A malformed entry is passed over and the search goes on. A clock before 1970 matches
    // nothing.
    if (!t || !now_s) return false;
    // A dismissal dated after now counts as just made. Exactly 604800 seconds still hides the
    // reminder; 604801 does not.
    const std::int64_t elapsed = *now_s > *t ? *now_s - *t : 0;
    return elapsed <= kDismissalWindowSeconds;
  });
}

void format_dismissed_at(GateMemory& memory, std::string_view account, std::chrono::system_clock::time_point now) {
  const auto key = gate_memory_account_key(account);
  // Erasing before adding leaves one entry per account, even if the loaded file held duplicates.
  std::erase_if(memory.confirm_dismissals, [&](const auto& entry) { return entry.account_key == key; });
  // A clock before 1970 is recorded as 1970-01-01T00:00:00Z.
  const auto c = civil_from_seconds(unix_seconds(now).value_or(0));
  memory.confirm_dismissals.push_back(
      {key, fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour, c.minute, c.second)});
}

}  // namespace tavu::account
