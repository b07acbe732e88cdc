// Every account answer reader and the error-answer path. The first byte
// picks the reader (for the error path, the second byte picks the status);
// the rest is the answer body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/account/account_api.h"
#include "client/account/account_documents.h"

namespace {

// The result is dropped on purpose: a refused body is as good an outcome as an accepted one, and
// only a crash or a sanitizer report fails the run.
template <class T>
void read(std::string_view body) {
  (void)tavu::account::read_account_document<T>(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavu::account;
  // Both leading bytes must exist whichever reader is picked, because the body starts at offset 2;
  // a size of exactly 2 gives an empty body.
  if (size < 2) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  // The modulus must stay one above the last numbered case so that 17 reaches the default: byte 35
  // gives 17, byte 18 wraps to case 0. Changing it sends existing seeds to other readers.
  switch (data[0] % 18) {
    case 0: read<NativeAuthenticatedAccount>(body); break;
    case 1: read<NativeRefreshedAccount>(body); break;
    case 2: read<NativeAuthExchangeResponseDocument>(body); break;
    case 3: read<LogoutResponse>(body); break;
    case 4: read<SessionsResponse>(body); break;
    case 5: read<ActionResponse>(body); break;
    case 6: read<ApiErrorDocument>(body); break;
    case 7: read<NativeProfile>(body); break;
    case 8: read<ProfileUpdatedResponse>(body); break;
    case 9: read<CallsignChangedResponse>(body); break;
    case 10: read<EmailChangePendingResponse>(body); break;
    case 11: read<ConfirmationResponse>(body); break;
    case 12: read<DeletionProofResponse>(body); break;
    case 13: read<CallsignAvailability>(body); break;
    case 14: {
      static constexpr std::uint16_t kStatuses[] = {400, 401, 403, 404, 409, 426, 429, 500, 503, 599};
      tavu::support::HttpResponse answer;
      // The modulus matches the table's ten entries: a second byte of 13 picks index 3, status
      // 404.
      answer.status = kStatuses[data[1] % 10];
      answer.body = std::string(body);
      (void)read_api_error_response(static_cast<std::uint16_t>(answer.status), answer).display();
      break;
    }
    case 15: {
      tavu::support::HttpResponse answer;
      answer.status = 200;
      // The low bit of the second byte decides whether the JSON type carries a charset parameter,
      // so both spellings are tried.
      answer.content_type = (data[1] & 1) ? "application/json; charset=utf-8" : "application/json";
      answer.body = std::string(body);
      // The check runs only on an account that the receiving step accepted.
      if (auto account = receive_authenticated_response(answer)) (void)check_authenticated_response(*account);
      break;
    }
    case 16: {
      tavu::support::HttpResponse answer;
      answer.status = 200;
      answer.content_type = "application/json";
      answer.body = std::string(body);
      (void)receive_action_response(answer);
      break;
    }
    default: (void)normalize_client_version(body); break;
  }
  return 0;
}
