/*
 * Checks what is remembered between sign-ins: the last e-mail and callsign, and the times at which
 * accounts dismissed a confirmation. The first tests work on a GateMemory in memory and pass the
 * clock in, so the seven-day window can be tried to the second. The path test feeds made-up
 * environment variables to the path rules. The file tests then send the same structure through
 * storing and loading in a temporary folder, where a damaged file must load as an empty memory and
 * a failed store must leave no stray file behind.
 */
#include "client/account/gate_memory.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/common/temp_folder.h"
#include "tests/common/test_env.h"

namespace tavu::account {
namespace {

namespace fs = std::filesystem;
using testing_env::lookup_of;
using Clock = std::chrono::system_clock;

constexpr std::string_view kEmail = "pilot@example.com";
constexpr std::string_view kEmailKey = "65aef1213f473433cff13291213db0f6677afab3e535c57896ac99b765754e2e";

// Takes negative seconds too, which the tests use for a clock set before 1970.
Clock::time_point at_unix(std::int64_t seconds) { return Clock::time_point(std::chrono::seconds(seconds)); }
// 2024-03-01T00:00:00Z, the day after a leap day.
const Clock::time_point kMarchFirst2024 = at_unix(1709251200);

// The key is the hash of the trimmed, lower-cased address, so different spellings of one address
// share their dismissals.
TEST(GateMemoryKey, TrimmedAsciiLowerCaseSha256) {
  EXPECT_EQ(gate_memory_account_key(kEmail), kEmailKey);
  // The bytes E2 80 83 are an em space: trimming covers Unicode white space, not just the ASCII
  // kind.
  EXPECT_EQ(gate_memory_account_key(" \tPilot@Example.COM\xE2\x80\x83\n"), kEmailKey);
  // Capitals outside ASCII are not folded.
  EXPECT_NE(gate_memory_account_key("\xC3\x89@example.com"), gate_memory_account_key("\xC3\xA9@example.com"));
}

// A field is one optional sign followed by digits to its end. A lone sign, a second sign, blanks
// or trailing characters give no value rather than a partial number.
TEST(GateMemoryTime, TimestampFieldsAndCivilDays) {
  EXPECT_EQ(parse_timestamp_field("2024"), 2024);
  EXPECT_EQ(parse_timestamp_field("+7"), 7);
  EXPECT_EQ(parse_timestamp_field("-07"), -7);
  for (const auto* bad : {"", "+", "-", " 7", "7 ", "0x", "1.5", "+-1"}) {
    EXPECT_EQ(parse_timestamp_field(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // Agrees with the constant above: 1709251200 / 86400 is 19783 for 1 March 2024, so the leap day
  // before it is 19782.
  EXPECT_EQ(days_from_civil(2024, 2, 29), 19782);
  EXPECT_EQ(days_from_civil(2000, 2, 29), 11016);         // divisible by 400: a leap year
  EXPECT_EQ(days_from_civil(1900, 2, 29), std::nullopt);  // divisible by 100 only: not
  EXPECT_EQ(days_from_civil(2023, 2, 29), std::nullopt);
  EXPECT_EQ(days_from_civil(2024, 4, 31), std::nullopt);
  EXPECT_EQ(days_from_civil(2024, 13, 1), std::nullopt);
}

// One dismissal for the account, dated `dismissed_at`, asked about at `now`.
bool counts(std::string_view dismissed_at, Clock::time_point now = kMarchFirst2024) {
  // The entry is stored under the hashed key but asked for by plain e-mail, so parse_dismissed_at
  // has to derive the same key itself.
  GateMemory memory;
  memory.confirm_dismissals.push_back({std::string(kEmailKey), std::string(dismissed_at)});
  return parse_dismissed_at(memory, kEmail, now);
}

// The window is 7 * 86400 = 604800 seconds and includes its far edge. Future times count as well,
// so a clock that was set back does not void a dismissal. The other rows fix the exact text form:
// 20 characters with a capital T and Z, no fraction and no offset.
TEST(GateMemoryDismissal, SevenDayWindow) {
  const struct {
    const char* dismissed_at;
    bool counts;
  } cases[] = {
      {"2024-02-23T00:00:00Z", true},   // 604800 s before
      {"2024-02-22T23:59:59Z", false},  // 604801 s before
      {"2024-02-29T12:00:00Z", true},   // a leap day
      {"2024-03-01T00:00:00Z", true},   // now
      {"2031-01-01T00:00:00Z", true},   // the future
      {"2024-+2-28T00:00:00Z", true},   // a field may carry a sign
      {"2023-02-29T12:00:00Z", false},  // no leap day that year
      {"2024-02-29T12:00:00z", false},  // lower-case z
      {"2024-02-29T12:00:00+00:00", false},
      {"2024-02-29T12:00:00.5Z", false},
      {"2024-02-29 12:00:00Z", false},
      {"2024-2-29T12:00:00Z", false},
      {"2024-02-29T24:00:00Z", false},
      {"2024-02-29T12:60:00Z", false},
      {"2024-02-29T12:00:60Z", false},
      {"2024-00-10T12:00:00Z", false},
      {"2024-02-00T12:00:00Z", false},
      {"2024-02-2xT12:00:00Z", false},
      {"1969-12-31T23:59:59Z", false},  // before 1970
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(counts(c.dismissed_at), c.counts) << c.dismissed_at;
  // The dismissal lies one second in the future here, which would count at a later clock; a
  // current time before 1970 alone makes the answer false.
  EXPECT_FALSE(counts("1970-01-01T00:00:00Z", at_unix(-1))) << "a clock before 1970";
  // Exactly 604800 seconds after the dismissal, the last second at which it still counts.
  EXPECT_TRUE(counts("1970-01-01T00:00:00Z", at_unix(604800)));
}

// Each entry is judged by its key and its time together: a matching key with an unreadable time
// does not count, nor does a good time under another account's key.
TEST(GateMemoryDismissal, OnlyTheAccountsOwnWellFormedEntriesCount) {
  GateMemory memory;
  memory.confirm_dismissals = {{std::string(kEmailKey), "yesterday"},
                               {gate_memory_account_key("other@example.com"), "2024-02-29T00:00:00Z"}};
  EXPECT_FALSE(parse_dismissed_at(memory, kEmail, kMarchFirst2024));
  // The same list answers yes for the other account, so the refusal above came from the key and
  // not from the date.
  EXPECT_TRUE(parse_dismissed_at(memory, " OTHER@example.com", kMarchFirst2024));
  // The unreadable entry stays in front of this one. The answer must turn true all the same, so
  // the search may not stop at the first entry with a matching key.
  memory.confirm_dismissals.push_back({std::string(kEmailKey), "2024-02-29T00:00:00Z"});
  EXPECT_TRUE(parse_dismissed_at(memory, "Pilot@Example.com", kMarchFirst2024));
}

// Dismissing removes what the account had and appends one new entry, so the list holds at most one
// per account written this way. Entries of others stay, even those long past the window, such as
// the one from 2020.
TEST(GateMemoryDismissal, DismissingReplacesTheAccountsEntriesAtTheEnd) {
  GateMemory memory;
  memory.confirm_dismissals = {{std::string(kEmailKey), "not a time"}, {"other", "2020-01-01T00:00:00Z"}};
  format_dismissed_at(memory, kEmail, at_unix(1709251199));
  // A different spelling of the address must still replace the entry made just before. The 999
  // milliseconds are dropped, not rounded up to the next second.
  format_dismissed_at(memory, "PILOT@example.com ", kMarchFirst2024 + std::chrono::milliseconds(999));
  EXPECT_EQ(memory.confirm_dismissals,
            (std::vector<ConfirmDismissal>{{"other", "2020-01-01T00:00:00Z"},
                                           {std::string(kEmailKey), "2024-03-01T00:00:00Z"}}));
  // One second before 1 March 2024 is the last second of the leap day, so the date arithmetic has
  // to give 29 February.
  format_dismissed_at(memory, kEmail, at_unix(1709251199));
  EXPECT_EQ(memory.confirm_dismissals.back().dismissed_at, "2024-02-29T23:59:59Z");
  // A time before 1970 is written as the epoch itself, because the reading side refuses earlier
  // dates.
  format_dismissed_at(memory, kEmail, at_unix(-5));
  EXPECT_EQ(memory.confirm_dismissals.back().dismissed_at, "1970-01-01T00:00:00Z");
  EXPECT_EQ(memory.confirm_dismissals.size(), 2u);
}

TEST(GateMemoryLogin, RememberedTexts) {
  GateMemory memory;
  remember_login_text(memory, "  pilot@example.com\n", " Ace ");
  EXPECT_EQ(memory.last_email, "pilot@example.com");
  EXPECT_EQ(memory.last_callsign, "Ace");
  // The two texts treat blank input differently: a blank e-mail overwrites the remembered one,
  // while a blank callsign leaves the old one in place.
  remember_login_text(memory, " ", "  ");
  EXPECT_EQ(memory.last_email, "");
  EXPECT_EQ(memory.last_callsign, "Ace");
}

// The explicit variable wins as soon as it is set, even when empty, and is taken as it stands,
// blanks included. LOCALAPPDATA comes next, then HOME; with none of them there is no path at all.
TEST(GateMemoryPath, FirstRuleThatApplies) {
  const struct {
    const char* label;
    testing_env::Vars vars;
    std::optional<fs::path> path;
  } cases[] = {
      {"explicit, untrimmed", {{"TAVU_GATE_MEMORY_PATH", " /g.json "}, {"LOCALAPPDATA", "/l"}}, " /g.json "},
      {"explicit empty", {{"TAVU_GATE_MEMORY_PATH", ""}, {"LOCALAPPDATA", "/l"}}, ""},
      {"LOCALAPPDATA", {{"LOCALAPPDATA", "/l"}}, "/l/TAVU/account-gate.json"},
      {"home", {{"HOME", "/h"}}, "/h/.local/share/TAVU/account-gate.json"},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(gate_memory_path(lookup_of(c.vars)), c.path) << c.label;
}

// Gives each test its own root folder, reached through LOCALAPPDATA so that no real user file is
// touched. The TAVU folder below it does not exist at first.
class GateMemoryFile : public ::tavu::testing_files::TempFolder {
 protected:
  // Has to agree with the LOCALAPPDATA rule of gate_memory_path, since the tests write and read
  // this file directly.
  fs::path path() const { return root_ / "TAVU" / "account-gate.json"; }
  support::EnvLookup env() const { return lookup_of({{"LOCALAPPDATA", root_.string()}}); }
};

TEST_F(GateMemoryFile, StoredTextAndRoundTrip) {
  GateMemory memory;
  // An empty list stays on its line as [], and the text has no newline at its end.
  EXPECT_EQ(gate_memory_text(memory),
            "{\n  \"last_email\": \"\",\n  \"last_callsign\": \"\",\n  \"confirm_dismissals\": []\n}");
  // The quotes in the callsign show that stored text is escaped and comes back unchanged.
  remember_login_text(memory, "pilot@example.com", "Ace \"1\"");
  format_dismissed_at(memory, kEmail, kMarchFirst2024);
  format_dismissed_at(memory, "b@example.com", kMarchFirst2024);
  // The first store creates the folder.
  ASSERT_TRUE(store_gate_memory(memory, env()));
  EXPECT_EQ(read(path()), fmt::format("{{\n"
                                      "  \"last_email\": \"pilot@example.com\",\n"
                                      "  \"last_callsign\": \"Ace \\\"1\\\"\",\n"
                                      "  \"confirm_dismissals\": [\n"
                                      "    {{\n"
                                      "      \"account_key\": \"{}\",\n"
                                      "      \"dismissed_at\": \"2024-03-01T00:00:00Z\"\n"
                                      "    }},\n"
                                      "    {{\n"
                                      "      \"account_key\": \"{}\",\n"
                                      "      \"dismissed_at\": \"2024-03-01T00:00:00Z\"\n"
                                      "    }}\n"
                                      "  ]\n"
                                      "}}",
                                      kEmailKey, gate_memory_account_key("b@example.com")));
  EXPECT_EQ(load_gate_memory(env()), memory);
  // Only the final file may remain in the folder, without a temporary one beside it.
  EXPECT_EQ(names_in(root_ / "TAVU"), std::vector<std::string>{"account-gate.json"});
}

// One bad member drops the whole memory, including members that were read well. Missing members
// take their defaults and unknown ones are ignored, but null is not the same as missing. A
// malformed time is only text at this stage and survives; parse_dismissed_at passes over it later.
TEST_F(GateMemoryFile, LoadingIsAllOrNothing) {
  const GateMemory empty{};
  const GateMemory full{"a@b.c", "Ace", {{"k", "2024-02-29T00:00:00Z"}}};
  const struct {
    const char* label;
    std::string text;
    GateMemory memory;
  } cases[] = {
      {"object", R"({"confirm_dismissals": [{"dismissed_at": "2024-02-29T00:00:00Z", "account_key": "k"}],
                     "last_callsign": "Ace", "last_email": "a@b.c", "theme": "dark"})",
       full},
      {"array forms", R"(["a@b.c", "Ace", [["k", "2024-02-29T00:00:00Z"]]])", full},
      {"short array", R"(["a@b.c"])", {"a@b.c", "", {}}},
      {"empty object", "{}", empty},
      {"malformed time is kept",
       R"({"confirm_dismissals": [{"account_key": "k", "dismissed_at": "soon"}]})",
       {"", "", {{"k", "soon"}}}},
      {"dismissal without its time", R"({"last_email": "a@b.c", "confirm_dismissals": [{"account_key": "k"}]})", empty},
      {"null e-mail", R"({"last_email": null, "last_callsign": "Ace"})", empty},
      {"null list", R"({"last_callsign": "Ace", "confirm_dismissals": null})", empty},
      {"repeated key", R"({"last_email": "a", "last_email": "b"})", empty},
      {"dismissal of three", R"({"last_email": "a", "confirm_dismissals": [["k", "t", "x"]]})", empty},
      {"four elements", R"(["a", "b", [], 1])", empty},
      {"wrong type", R"({"last_email": 5})", empty},
      {"truncated", R"({"last_email": "a@b.c", "confirm_dismissals": [)", empty},
      {"empty file", "", empty},
      {"byte-order mark", "\xEF\xBB\xBF{}", empty},
  };
  // The cases write the file themselves, without the store that would otherwise create its folder.
  fs::create_directories(path().parent_path());
  for (const auto& c : cases) {
    write(path(), c.text);
    EXPECT_EQ(load_gate_memory(env()), c.memory) << c.label;
  }
  fs::remove(path());
  EXPECT_EQ(load_gate_memory(env()), empty) << "missing";
}

// An empty explicit path still counts as set, so there is no falling back to LOCALAPPDATA, and the
// root folder must stay empty.
TEST_F(GateMemoryFile, EmptyExplicitPathLoadsNothingAndFailsEveryStore) {
  const auto lookup = lookup_of({{"TAVU_GATE_MEMORY_PATH", ""}, {"LOCALAPPDATA", root_.string()}});
  EXPECT_EQ(load_gate_memory(lookup), GateMemory{});
  const auto stored = store_gate_memory(GateMemory{}, lookup);
  ASSERT_FALSE(stored);
  // The empty path stands between "replace" and the colon, hence the blank before it.
  EXPECT_EQ(stored.error().display(), "failed to replace : No such file or directory (os error 2)");
  EXPECT_TRUE(names_in(root_).empty());
  // Having no path at all is different: the store then reports success and writes nothing.
  EXPECT_TRUE(store_gate_memory(GateMemory{"a", "b", {}}, lookup_of({}))) << "no path: nothing written";
}

TEST_F(GateMemoryFile, FailedStorePrintsItsLineAndLeavesNoTemporaryFile) {
  GateMemory memory{"a@b.c", "Ace", {}};
  ASSERT_TRUE(store_gate_memory(memory, env()));
  // The folder of the temporary file is replaced by a file: nothing can be made in it.
  write(root_ / "blocker", "x");
  const auto blocked = lookup_of({{"TAVU_GATE_MEMORY_PATH", (root_ / "blocker" / "g.json").string()}});
  // The reporting variant writes to the process's stderr, so the test has to capture it there.
  testing::internal::CaptureStderr();
  store_gate_memory_or_report(memory, blocked);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            fmt::format("gate_memory_store=failed detail=failed to create {}: Not a directory (os error 20)\n",
                        (root_ / "blocker").string()));
  // A rename onto a non-empty folder fails; the temporary file goes and the folder stays.
  fs::remove(path());
  // The target name now belongs to a folder with something in it, so only the last step, the
  // rename, can fail.
  fs::create_directories(path() / "x");
  EXPECT_FALSE(store_gate_memory(memory, env()));
  EXPECT_EQ(names_in(root_ / "TAVU"), std::vector<std::string>{"account-gate.json"});
}

}  // namespace
}  // namespace tavu::account
