// The account answer documents: one table per document, object and array
// forms, with the reader's exact messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/account/account_documents.h"
#include "tests/account/account_fixtures.h"

namespace {

using namespace tavu::account;
using namespace tavu::account::fixtures;

// One table row, filled as an aggregate in the order name, body, error. All three are strings, so
// swapping two of them in a row still compiles and only shows up as a wrong test result.
struct Case {
  std::string name;
  // Raw text handed to the reader as it stands. It need not be valid JSON: one row puts a stray
  // letter after the closing brace.
  std::string body;
  std::string error;  // empty: reads
};

// T appears only inside the body, so it cannot be deduced and each call has to name the document
// type. That type selects what the reader expects, while the loop and the checks stay the same for
// every document.
template <class T>
void run_table(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto doc = read_account_document<T>(c.body);
    // The empty string doubles as the success marker, so a row cannot ask for a failure whose
    // message is empty.
    if (c.error.empty()) {
      // Only acceptance is checked here, not the values that were read. Tests that care about a
      // value read the body again after their table. A failed EXPECT lets the loop go on to the
      // next row.
      EXPECT_TRUE(doc.has_value()) << c.name << ": " << (doc ? "" : doc.error().display());
    } else {
      // ASSERT rather than EXPECT because the next line calls error(), which needs a failed read.
      // A failure here returns from run_table, so the remaining rows of this table are skipped,
      // but the calling test still goes on to its next table.
      ASSERT_FALSE(doc.has_value()) << c.name;
      // The whole message is compared for equality, so a change in wording, backticks or key order
      // breaks the row.
      EXPECT_EQ(doc.error().message, c.error) << c.name;
    }
  }
}

// Tail of the unknown-key message, with the twelve keys in the order the reader lists them. Rows
// put the offending key in front, wrapped in std::string because two character pointers cannot be
// added. A key added to the document has to be added here as well as to the element count in the
// short array row.
const char* kAuthKeys =
    "one of `schema_version`, `state`, `account_id`, `callsign`, `access_token`, `access_token_expires_at`, "
    "`refresh_token`, `refresh_token_expires_at`, `client_session_id`, `trust`, `actions`, "
    "`confirmation_resend_available_at`";

// The default body carries eleven keys and leaves out the optional resend time, so the rows can
// append it as null or as text. Key names are matched with their case: `State` counts as unknown
// even though `state` is already present.
TEST(AccountDocuments, AuthenticatedAccount) {
  // The row with a numeric account id leaves out most required keys and still expects the type
  // message, because a value is checked as it is read and missing keys are only found when the
  // object ends. An extra key inside trust or actions is reported with the key list of that inner
  // object, not the outer one.
  run_table<NativeAuthenticatedAccount>({
      {"complete", authenticated_json(), ""},
      {"resend null", authenticated_json(R"(,"confirmation_resend_available_at":null)"), ""},
      {"resend text", authenticated_json(R"(,"confirmation_resend_available_at":"2026-01-01T00:00:00Z")"), ""},
      {"thirteenth key", authenticated_json(R"(,"extra":1)"),
       std::string("unknown field `extra`, expected ") + kAuthKeys},
      {"key in other case", authenticated_json(R"(,"State":"x")"),
       std::string("unknown field `State`, expected ") + kAuthKeys},
      {"account id as number", R"({"schema_version":1,"state":"authenticated","account_id":7})",
       "invalid type: integer `7`, expected a string"},
      {"extra key in trust", authenticated_json("", trust_json(R"(,"x":true)")),
       "unknown field `x`, expected one of `email_verified`, `callsign_state`, `callsign_lease_expires_at`, "
       "`public_presence_opt_in`, `public_presence_effective`, `public_leaderboard_opt_in`, "
       "`public_leaderboard_effective`"},
      {"extra key in actions", authenticated_json("", trust_json(), actions_json(R"(,"x":1)")),
       "unknown field `x`, expected one of `account_gate`, `confirmation_resend_available_at`, "
       "`callsign_change_available_at`, `pending_email_change`"},
      {"string", R"("hello")", "invalid type: string \"hello\", expected struct NativeAuthenticatedAccount"},
      {"trailing text", authenticated_json() + " x", "trailing characters"},
      {"trailing blank", authenticated_json() + " \n", ""},
      {"short array", "[1]", "invalid length 1, expected struct NativeAuthenticatedAccount with 12 elements"},
  });
}

// A refreshed answer has nine keys and no account id or callsign. Both are added in the sign-in
// row, and the message names `account_id` because it comes first in the body.
TEST(AccountDocuments, RefreshedAccount) {
  // The body without trust is written by hand, since refreshed_json() can only add keys, never
  // leave one out. It keeps the other eight so that trust is the one key left to report.
  run_table<NativeRefreshedAccount>({
      {"complete", refreshed_json(), ""},
      {"sign-in shape", refreshed_json(R"(,"account_id":"7","callsign":"Ace")"),
       "unknown field `account_id`, expected one of `schema_version`, `state`, `access_token`, "
       "`access_token_expires_at`, `refresh_token`, `refresh_token_expires_at`, `client_session_id`, `trust`, "
       "`actions`"},
      {"missing trust",
       R"({"schema_version":1,"state":"refreshed","access_token":"a","access_token_expires_at":"t",)"
       R"("refresh_token":"r","refresh_token_expires_at":"t","client_session_id":"1","actions":)" +
           actions_json() + "}",
       "missing field `trust`"},
      {"short array", "[1,\"refreshed\"]", "invalid length 2, expected struct NativeRefreshedAccount with 9 elements"},
  });
}

// Unlike the account documents above, this one skips keys it does not know, whatever their value:
// object, array or number. Known keys stay strict, so a second `code` is a duplicate even when the
// first was null.
TEST(AccountDocuments, ExchangeSkipsUnknownKeys) {
  // Leaving out optional keys works only in the object form. `{"state":"ok"}` reads, but `["ok"]`
  // fails with length 1, because the array form needs all five positions and marks an absent value
  // with null.
  run_table<NativeAuthExchangeResponseDocument>({
      {"state only", R"({"state":"ok"})", ""},
      {"extra keys of every kind", R"({"state":"ok","x":{"a":[1]},"y":[null],"schema_version":3})", ""},
      {"code twice after null", R"({"state":"ok","code":null,"code":"c"})", "duplicate field `code`"},
      {"array form", R"(["ok",null,"a","r",null])", ""},
      {"short array", R"(["ok"])",
       "invalid length 1, expected struct NativeAuthExchangeResponseDocument with 5 elements"},
      {"missing state", R"({"code":"c"})", "missing field `state`"},
  });
  // The table shows only that this body reads, so it is read again to look at the optional values.
  auto doc = read_account_document<NativeAuthExchangeResponseDocument>(R"({"state":"ok"})");
  // Stops the test before the arrow access below, which needs a value to be present.
  ASSERT_TRUE(doc);
  // One combined check: if any of the four is present the whole expression is true and the test
  // fails, without saying which one it was.
  EXPECT_FALSE(doc->code || doc->access_token || doc->refresh_token || doc->client_session_id);
}

// Covers documents with two or four required fields. With exactly two keys the unknown-key message
// joins them with `or`; longer lists use `one of`.
TEST(AccountDocuments, SmallDocuments) {
  // The version must fit 0 to 255. Both ends read, while 256 and -1 are integers out of range and
  // give `invalid value`; 1.0, "1" and null are the wrong kind and give `invalid type`. In the
  // duplicate-after-null row the first null already fails, so the second key is never reached. An
  // array that is too long ends as `trailing characters`, not as a length error.
  run_table<ActionResponse>({
      {"object", R"({"schema_version":1,"state":"password_changed"})", ""},
      {"array", R"([1,"password_changed"])", ""},
      {"one element", "[1]", "invalid length 1, expected struct ActionResponse with 2 elements"},
      {"three elements", R"([1,"a","b"])", "trailing characters"},
      {"extra key", R"({"schema_version":1,"state":"s","x":1})",
       "unknown field `x`, expected `schema_version` or `state`"},
      {"version 0", R"({"schema_version":0,"state":"s"})", ""},
      {"version 255", R"({"schema_version":255,"state":"s"})", ""},
      {"version 256", R"({"schema_version":256,"state":"s"})", "invalid value: integer `256`, expected u8"},
      {"version -1", R"({"schema_version":-1,"state":"s"})", "invalid value: integer `-1`, expected u8"},
      {"version 1.0", R"({"schema_version":1.0,"state":"s"})", "invalid type: floating point `1.0`, expected u8"},
      {"version string", R"({"schema_version":"1","state":"s"})", "invalid type: string \"1\", expected u8"},
      {"version null", R"({"schema_version":null,"state":"s"})", "invalid type: null, expected u8"},
      {"duplicate after null", R"({"schema_version":null,"schema_version":1,"state":"s"})",
       "invalid type: null, expected u8"},
      {"duplicate state", R"({"schema_version":1,"state":"s","state":"t"})", "duplicate field `state`"},
      {"empty state", R"({"schema_version":1,"state":""})", ""},
      {"number", "5", "invalid type: integer `5`, expected struct ActionResponse"},
  });
  // Booleans are not converted from other kinds: both 1 and "true" are refused.
  run_table<LogoutResponse>({
      {"object", R"({"schema_version":1,"revoked":true})", ""},
      {"extra key", R"({"schema_version":1,"revoked":true,"x":1})",
       "unknown field `x`, expected `schema_version` or `revoked`"},
      {"revoked as number", R"({"schema_version":1,"revoked":1})", "invalid type: integer `1`, expected a boolean"},
      {"revoked as string", R"({"schema_version":1,"revoked":"true"})",
       "invalid type: string \"true\", expected a boolean"},
  });
  // The same gap is reported in two ways. The object form names the missing key, while the array
  // form cannot know which one is meant and gives the number of elements found, 3 of 4.
  run_table<ApiErrorDocument>({
      {"object", R"({"schema_version":1,"state":"rejected","code":"c","message":"m"})", ""},
      {"no message", R"({"schema_version":1,"state":"rejected","code":"c"})", "missing field `message`"},
      {"short array", R"([1,"rejected","c"])", "invalid length 3, expected struct ApiErrorDocument with 4 elements"},
  });
}

// Checks a list of nested entries, where object and array forms may be mixed: the outer document
// can be an object while its entries are arrays.
TEST(AccountDocuments, Sessions) {
  // A complete entry with all six keys, spliced into the bodies below. It is also placed in front
  // of a faulty entry, to show that a good first entry does not hide a bad second one.
  const std::string entry =
      R"({"handle":"h","label":"L","client_version":"v0.3.2","created_at":"c","last_used_at":"u","current":true})";
  // Only the label may be missing or null. In the array form its null must still be written, since
  // it holds the second position: dropping the last element of `["h",null,"v","c","u",0]` leaves 5
  // of 6. The list itself is required and may be empty, but null does not stand for an empty list.
  run_table<SessionsResponse>({
      {"empty", R"({"schema_version":1,"sessions":[]})", ""},
      {"one entry", R"({"schema_version":1,"sessions":[)" + entry + "]}", ""},
      {"no label",
       R"({"schema_version":1,"sessions":[{"handle":"h","client_version":"v","created_at":"c","last_used_at":"u","current":false}]})",
       ""},
      {"label null", R"({"schema_version":1,"sessions":[["h",null,"v","c","u",false]]})", ""},
      {"sessions null", R"({"schema_version":1,"sessions":null})", "invalid type: null, expected a sequence"},
      {"sessions missing", R"({"schema_version":1})", "missing field `sessions`"},
      {"entry without last use",
       R"({"schema_version":1,"sessions":[)" + entry +
           R"(,{"handle":"h","client_version":"v","created_at":"c","current":false}]})",
       "missing field `last_used_at`"},
      {"current as number", R"({"schema_version":1,"sessions":[["h",null,"v","c","u",0]]})",
       "invalid type: integer `0`, expected a boolean"},
      {"short entry", R"({"schema_version":1,"sessions":[["h",null,"v","c","u"]]})",
       "invalid length 5, expected struct NativeDeviceSession with 6 elements"},
      {"short array", R"([1])", "invalid length 1, expected struct SessionsResponse with 2 elements"},
  });
}

// Uses the profile to exercise the shared trust and actions parts as well, by swapping one part of
// the body at a time.
TEST(AccountDocuments, Profile) {
  // In actions only the gate is required, so a body with just `account_gate` reads. In the row
  // that repeats the lease, trust_json() has already written it as text and the added null is the
  // second occurrence, which still counts as a duplicate. Trust in array form has seven positions
  // with the lease third.
  run_table<NativeProfile>({
      {"complete", profile_json(), ""},
      {"seventh key", profile_json(R"(,"state":"x")"),
       "unknown field `state`, expected one of `schema_version`, `email`, `callsign`, `avatar_preset_id`, `trust`, "
       "`actions`"},
      {"avatar as number", R"({"schema_version":1,"email":"e","callsign":"c","avatar_preset_id":3})",
       "invalid type: integer `3`, expected a string"},
      {"trust eighth key", profile_json("", trust_json(R"(,"extra":false)")),
       "unknown field `extra`, expected one of `email_verified`, `callsign_state`, `callsign_lease_expires_at`, "
       "`public_presence_opt_in`, `public_presence_effective`, `public_leaderboard_opt_in`, "
       "`public_leaderboard_effective`"},
      {"pending change extra key",
       profile_json(
           "", trust_json(),
           actions_json(
               R"(,"pending_email_change":{"requires_current_approval":true,"requires_new_confirmation":true,"expires_at":"t","x":1})")),
       "unknown field `x`, expected one of `requires_current_approval`, `requires_new_confirmation`, `expires_at`"},
      {"pending change without expiry",
       profile_json(
           "", trust_json(),
           actions_json(
               R"(,"pending_email_change":{"requires_current_approval":true,"requires_new_confirmation":true})")),
       "missing field `expires_at`"},
      {"pending change null", profile_json("", trust_json(), actions_json(R"(,"pending_email_change":null)")), ""},
      {"actions gate only", profile_json("", trust_json(), R"({"account_gate":"ready"})"), ""},
      {"actions without gate", profile_json("", trust_json(), R"({"callsign_change_available_at":"t"})"),
       "missing field `account_gate`"},
      {"trust as array", profile_json("", R"([true,"neutral",null,false,false,true,true])"), ""},
      {"trust array short", profile_json("", R"([true,"neutral",null,false,false,true])"),
       "invalid length 6, expected struct NativeTrust with 7 elements"},
      {"trust lease null",
       profile_json(
           "",
           R"({"email_verified":true,"callsign_state":"neutral","callsign_lease_expires_at":null,"public_presence_opt_in":false,"public_presence_effective":false,"public_leaderboard_opt_in":false,"public_leaderboard_effective":false})"),
       ""},
      {"trust lease twice after null", profile_json("", trust_json(R"(,"callsign_lease_expires_at":null)")),
       "duplicate field `callsign_lease_expires_at`"},
      {"trust without leaderboard effective",
       profile_json(
           "",
           R"({"email_verified":true,"callsign_state":"permanent","public_presence_opt_in":false,"public_presence_effective":false,"public_leaderboard_opt_in":false})"),
       "missing field `public_leaderboard_effective`"},
  });
  // Builds a profile whose actions hold only the gate. The argument is raw JSON, so a string value
  // has to bring its own quotes, and a number or an object can be passed the same way.
  auto gate = [](std::string g) { return profile_json("", trust_json(), "{\"account_gate\":" + g + "}"); };
  // Message pattern whose `{}` is replaced by the refused word.
  const char* gates = "unknown variant `{}`, expected one of `ready`, `email_unconfirmed`, `callsign_claim_required`";
  // For READY this gives "unknown variant `READY`, expected one of" and the three names; an empty
  // word leaves two backticks side by side.
  auto unknown_gate = [&](std::string word) {
    std::string s = gates;
    // replace() returns a reference to the local string, but the deduced return type is a plain
    // std::string, so the caller gets its own copy. A reference return type would dangle here.
    return s.replace(s.find("{}"), 2, word);
  };
  // A gate can be written as a plain string or as an object with that name as its single key and
  // null as the value. Any other value under the key is refused, and so is a second key. Names are
  // matched with their case.
  run_table<NativeProfile>({
      {"ready", gate(R"("ready")"), ""},
      {"email_unconfirmed", gate(R"("email_unconfirmed")"), ""},
      {"object form", gate(R"({"callsign_claim_required":null})"), ""},
      {"upper case", gate(R"("READY")"), unknown_gate("READY")},
      {"empty", gate(R"("")"), unknown_gate("")},
      {"number", gate("0"), "expected value"},
      {"object with true", gate(R"({"callsign_claim_required":true})"), "invalid type: boolean `true`, expected unit"},
      {"object with two keys", gate(R"({"ready":null,"email_unconfirmed":null})"), "expected value"},
      {"callsign state outside", profile_json("", R"([true,"temporary",null,false,false,true,true])"),
       "unknown variant `temporary`, expected one of `provisional`, `permanent`, `neutral`"},
  });
  // The table accepts any successful read, so the object form is read once more to check that it
  // gives the right enumerator.
  auto profile = read_account_document<NativeProfile>(gate(R"({"callsign_claim_required":null})"));
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->actions.account_gate, AccountGate::CallsignClaimRequired);
}

// Covers the answers to account changes. Several of them wrap parts tested above, and errors from
// a nested part come through with the same text and no path to where it sits.
TEST(AccountDocuments, ManagementAnswers) {
  // Trust may be missing or null here, but once it is an object it must be complete. The partial
  // one lacks several keys and only the first in key order, `email_verified`, is reported.
  run_table<ConfirmationResponse>({
      {"no trust", R"({"schema_version":1,"state":"confirmation_complete"})", ""},
      {"trust null", R"({"schema_version":1,"state":"confirmation_complete","trust":null})", ""},
      {"trust without verified", R"({"schema_version":1,"state":"s","trust":{"callsign_state":"neutral"}})",
       "missing field `email_verified`"},
  });
  // The three values of the pending change stand directly in this answer, not under a key of their
  // own as they do in actions. The nested form fails at the unknown key, before the missing values
  // are noticed.
  run_table<EmailChangePendingResponse>({
      {"flat",
       R"({"schema_version":1,"state":"email_change_pending","requires_current_approval":false,"requires_new_confirmation":true,"expires_at":"t"})",
       ""},
      {"nested", R"({"schema_version":1,"state":"email_change_pending","pending_email_change":{}})",
       "unknown field `pending_email_change`, expected one of `schema_version`, `state`, `requires_current_approval`, "
       "`requires_new_confirmation`, `expires_at`"},
  });
  // The suggestions list is required even when there is nothing to suggest: empty reads, null or
  // missing does not. Each element is checked, so `["ab",3]` fails on its second one.
  run_table<CallsignAvailability>({
      {"empty suggestions",
       R"({"schema_version":1,"state":"callsign_availability","callsign":"Ace","available":true,"suggestions":[]})",
       ""},
      {"suggestions null", R"({"schema_version":1,"state":"s","callsign":"A","available":true,"suggestions":null})",
       "invalid type: null, expected a sequence"},
      {"suggestion number",
       R"({"schema_version":1,"state":"s","callsign":"A","available":true,"suggestions":["ab",3]})",
       "invalid type: integer `3`, expected a string"},
      {"suggestion null", R"({"schema_version":1,"state":"s","callsign":"A","available":true,"suggestions":[null]})",
       "invalid type: null, expected a string"},
      {"suggestions missing", R"({"schema_version":1,"state":"s","callsign":"A","available":true})",
       "missing field `suggestions`"},
  });
  // The incomplete profile is written by hand because profile_json() always writes an actions key.
  run_table<CallsignChangedResponse>({
      {"complete", callsign_changed_json(profile_json()), ""},
      {"profile without actions",
       callsign_changed_json(R"({"schema_version":1,"email":"e","callsign":"c","avatar_preset_id":"a","trust":)" +
                             trust_json() + "}"),
       "missing field `actions`"},
  });
  // A nested profile is as strict as one read on its own: the extra key gives the same key list as
  // in the profile test.
  run_table<ProfileUpdatedResponse>({
      {"complete", R"({"schema_version":1,"state":"profile_updated","profile":)" + profile_json() + "}", ""},
      {"extra in nested profile",
       R"({"schema_version":1,"state":"profile_updated","profile":)" + profile_json(R"(,"x":1)") + "}",
       "unknown field `x`, expected one of `schema_version`, `email`, `callsign`, `avatar_preset_id`, `trust`, "
       "`actions`"},
  });
  // Four required strings and numbers in both forms; the array row fixes their order as version,
  // state, proof, expiry.
  run_table<DeletionProofResponse>({
      {"complete", R"({"schema_version":1,"state":"deletion_proof_created","proof":"p","expires_at":"t"})", ""},
      {"array", R"([1,"deletion_proof_created","p","t"])", ""},
  });
}

}  // namespace
