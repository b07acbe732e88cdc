/*
 * Reads a metadata body from a file or over HTTP, and gives sources a form fit for messages. Both
 * ways of reading keep to the caller's size limit and accept only UTF-8. Errors are plain text
 * without the source, so the caller adds it through describe_metadata_source.
 */
#include "client/bootstrap/metadata_source.h"

#include <chrono>
#include <filesystem>

#include "support/fs.h"
#include "support/http/http_client.h"
#include "support/text.h"

namespace tavu::bootstrap {

std::expected<std::string, std::string> read_metadata_body(const MetadataSource& source, std::size_t limit,
                                                           const support::HttpTestHooks* hooks) {
  if (source.kind == MetadataSource::Kind::File) {
    auto text = support::read_capped_file(std::filesystem::path(source.value), limit);
    if (!text) return std::unexpected(text.error().display());
    if (!support::is_valid_utf8(*text)) return std::unexpected("file is not valid UTF-8");
    return std::move(*text);
  }
  support::HttpRequest request;
  request.url = source.value;
  request.timeout = std::chrono::milliseconds(5000);
  request.body_limit = limit;
  request.document = true;
  auto response = support::http_request(request, hooks);
  if (!response) return std::unexpected(response.error().display());
  if (!support::is_valid_utf8(response->body)) return std::unexpected("response body is not valid UTF-8");
  return std::move(response->body);
}

std::string mask_url_secrets(std::string_view url) {
  // Works on the text as written, so everything but the secrets shows as
  // configured. The authority starts after "//" and ends at the first "/",
  // "\" (a slash in http and https), "?" or "#".
  const auto scheme_end = url.find("//");
  std::size_t authority_end = 0;
  std::string out;
  // The "//" counts only when no "/", "?" or "#" comes before it, so "/a//b@c" has no authority.
  // authority_end then stays 0 and the whole text goes on to the query step.
  if (scheme_end != std::string_view::npos &&
      url.substr(0, scheme_end).find_first_of("/?#") == std::string_view::npos) {
    const std::size_t start = scheme_end + 2;
    authority_end = url.find_first_of("/\\?#", start);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    const auto authority = url.substr(start, authority_end - start);
    out.append(url.substr(0, start));
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
      out += "***";
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
  }
  const auto rest = url.substr(authority_end);
  const auto query = rest.find('?');
  if (query == std::string_view::npos) {
    out.append(rest);
    return out;
  }
  out.append(rest.substr(0, query));
  // The whole query is replaced, names included, while a fragment after it is kept: "/a?k=1#f"
  // becomes "/a?***#f".
  out += "?***";
  const auto fragment = rest.find('#', query);
  if (fragment != std::string_view::npos) out.append(rest.substr(fragment));
  return out;
}

std::string describe_metadata_source(const MetadataSource& source) {
  // A file path is shown unchanged; a '?' or '@' in it is part of the name.
  if (source.kind == MetadataSource::Kind::File) return source.value;
  return mask_url_secrets(source.value);
}

}  // namespace tavu::bootstrap
