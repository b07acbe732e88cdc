// The URL parser: the standard's state machine over bytes, for the subset
// described in url.h. Bytes outside ASCII are percent-encoded wherever the
// standard would encode their code point, so every serialisation is ASCII.
#include "support/url.h"

#include "support/text.h"
#include "support/url_host.h"
#include "support/try.h"

namespace tavu::support {
namespace {

// Each state looks at the byte at the current position and may hand over to another. A state that
// meets a byte belonging to its successor steps back one, so the successor sees that byte again;
// one that has used the byte up does not.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Lies outside 0 to 255, so the end of the input can go through the same comparisons as a byte
// without matching one.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

bool special_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Special schemes of the standard that this subset does not carry.
// A relative reference keeps the base's user, password, host and port.
void copy_authority(Url& url, const Url& base) {
  url.username = base.username;
  url.password = base.password;
  url.host = base.host;
  url.host_kind = base.host_kind;
  url.port = base.port;
}

// The standard gives these schemes special rules too. They are turned away by name, since
// otherwise they would be parsed under the rules for non-special schemes.
bool refused_scheme(std::string_view scheme) {
  return scheme == "file" || scheme == "ftp" || scheme == "ws" || scheme == "wss";
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// A dot may be written "%2e" in either case, so the length picks the form: 2 for both plain, 4 for
// one encoded, 6 for both encoded.
bool double_dot(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4)
    return (s[0] == '.' && (s.substr(1) == "%2e" || s.substr(1) == "%2E")) ||
           ((s.substr(0, 3) == "%2e" || s.substr(0, 3) == "%2E") && s[3] == '.');
  if (s.size() == 6) {
    auto e = [](std::string_view t) { return t == "%2e" || t == "%2E"; };
    return e(s.substr(0, 3)) && e(s.substr(3));
  }
  return false;
}

// Drops the last segment together with its slash: "/a/b" becomes "/a", "/a" becomes empty, and an
// empty path stays empty, so ".." cannot climb above the root.
void shorten_path(Url& url) {
  std::size_t slash = url.path.rfind('/');
  if (slash != std::string::npos) url.path.resize(slash);
}

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere
// go. Most inputs need neither, and keep their view.
std::string_view clean_input(std::string_view input, std::string& storage) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  if (input.find_first_of("\t\n\r") == std::string_view::npos) return input;
  // From here the result is a view into `storage`, not into the input, so the caller must keep
  // `storage` alive and unchanged while it uses the view.
  storage.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') storage += c;
  }
  return storage;
}

std::unexpected<UrlError> fail(UrlErrorKind kind) { return std::unexpected(UrlError{kind}); }

// `text` is not empty.
std::expected<void, UrlError> set_host(Url& url, std::string_view text, bool special) {
  // Text and kind are stored together, and only once parsing succeeds, so they always describe the
  // same host.
  auto host = url_detail::parse_host(text, !special);
  if (!host) return support::forward_error(host);
  url.host = std::move(host->text);
  url.host_kind = host->kind;
  return {};
}

}  // namespace

std::string UrlError::display() const {
  switch (kind) {
    case UrlErrorKind::RelativeWithoutBase: return "relative URL without a base";
    case UrlErrorKind::EmptyHost: return "empty host";
    case UrlErrorKind::InvalidPort: return "invalid port number";
    case UrlErrorKind::InvalidIpv4: return "invalid IPv4 address";
    case UrlErrorKind::InvalidIpv6: return "invalid IPv6 address";
    case UrlErrorKind::InvalidDomainCharacter: return "invalid domain character";
    case UrlErrorKind::InvalidInternationalDomainName: return "invalid international domain name";
    case UrlErrorKind::UnsupportedScheme: return "unsupported URL scheme";
  }
  return "invalid URL";
}

bool Url::is_special() const { return special_scheme(scheme); }

// The stored IPv6 text carries its square brackets; they are cut off here. A URL without a host
// and one with an empty host both give an empty view.
std::string_view Url::hostname() const {
  if (!host) return {};
  std::string_view h = *host;
  if (host_kind == UrlHostKind::Ipv6 && h.size() >= 2) return h.substr(1, h.size() - 2);
  return h;
}

std::string Url::serialize() const {
  std::string out;
  // The 3 is for "://", and the 8 covers the ":" and "@" of the credentials plus ":" and five port
  // digits.
  out.reserve(scheme.size() + 3 + (host ? host->size() : 0) + username.size() + password.size() + path.size() +
              (query ? query->size() + 1 : 0) + (fragment ? fragment->size() + 1 : 0) + 8);
  out += scheme;
  out += ':';
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without this a path starting with an empty segment would read back as
    // an authority.
    out += "/.";
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

// Runs the states over the cleaned input and gives the finished URL or the first error. `base` may
// be null; then an input without a scheme fails. The end of the input is handled as one more
// character, since several states still have work to do there.
std::expected<Url, UrlError> parse_url(std::string_view raw_input, const Url* base) {
  std::string storage;
  const std::string_view input = clean_input(raw_input, storage);
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : kEof; };

  Url url;
  State state = State::SchemeStart;
  // Holds in turn the scheme, the credentials, the host and the port digits. Each state empties it
  // before handing over, because the next one starts collecting at once.
  std::string buffer;
  bool special = false;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // True while the last segment of url.path is still being written; segment_start is then the
  // index of that segment's leading "/", the point to cut back to for a dot segment.
  bool segment_open = false;
  std::size_t segment_start = 0;
  // Where the authority, its host or its port ends.
  const auto ends_authority = [&](int c) {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');
  };
  // "?" starts the query and "#" the fragment; true when `c` did.
  const auto starts_query_or_fragment = [&](int c) {
    if (c == '?') {
      url.query.emplace();
      state = State::Query;
      return true;
    }
    if (c == '#') {
      url.fragment.emplace();
      state = State::Fragment;
      return true;
    }
    return false;
  };

  // `p` may step one before the start; the loop's increment brings it back.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(static_cast<std::size_t>(p));
    const std::size_t next = static_cast<std::size_t>(p) + 1;
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer += lower(c);
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += lower(c);
        } else if (c == ':') {
          if (refused_scheme(buffer)) return fail(UrlErrorKind::UnsupportedScheme);
          url.scheme = std::move(buffer);
          buffer.clear();
          special = special_scheme(url.scheme);
          // With a base of the same special scheme, "http:page" is a relative reference; without
          // one, the text after the colon is read as an authority.
          if (special && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(next) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          // There was no scheme after all: "img/a.png" gets here at the "/". The collected letters
          // are dropped, and -1 becomes 0 on the increment, so the whole input is read again.
          buffer.clear();
          state = State::NoScheme;
          p = -1;
        }
        break;

      case State::NoScheme:
        // An opaque path has no segments to resolve against, so such a base accepts only a
        // reference that starts with "#". The null check here also covers the Relative states
        // reached from this one.
        if (!base || (base->opaque_path && c != '#')) return fail(UrlErrorKind::RelativeWithoutBase);
        if (base->opaque_path) {
          url.scheme = base->scheme;
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment.emplace();
          state = State::Fragment;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(next) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url.scheme = base->scheme;
        special = special_scheme(url.scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_authority(url, *base);
          url.path = base->path;
          url.query = base->query;
          // The base's query was copied first, so "#f" or an empty reference keeps it and "?q"
          // replaces it. Anything else is a path: the query goes and the base's last segment is
          // dropped, so "c" against "/a/b" gives "/a/c".
          if (!starts_query_or_fragment(c) && c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          copy_authority(url, *base);
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(next) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // Only the last "@" ends the credentials. A further one shows that the earlier "@" was
          // part of them, so it is put back encoded: "a@b@h" gives the user name "a%40b" and the
          // host "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            auto b = static_cast<unsigned char>(ch);
            // Only the first ":" separates user name and password; later ones belong to the
            // password. The flag outlives the buffer, so text after a further "@" also goes to the
            // password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            std::string& target = password_token_seen ? url.password : url.username;
            if (url_detail::in_userinfo_set(b)) {
              url_detail::append_percent_encoded(target, b);
            } else {
              target += ch;
            }
          }
          buffer.clear();
        } else if (ends_authority(c)) {
          if (at_sign_seen && buffer.empty()) return fail(UrlErrorKind::EmptyHost);
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        // Colons inside brackets belong to an IPv6 address; in "[::1]:80" only the one after "]"
        // starts the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail(UrlErrorKind::EmptyHost);
          TAVU_TRY(set_host(url, buffer, special));
          buffer.clear();
          state = State::Port;
        } else if (ends_authority(c)) {
          --p;
          if (buffer.empty()) {
            if (special) return fail(UrlErrorKind::EmptyHost);
            url.host.emplace();
            url.host_kind = UrlHostKind::Empty;
          } else {
            TAVU_TRY(set_host(url, buffer, special));
          }
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (ends_authority(c)) {
          if (!buffer.empty()) {
            std::uint32_t value = 0;
            for (char d : buffer) {
              value = value * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after each digit, so a long run of digits fails before the 32-bit value
              // can overflow; leading zeros do no harm.
              if (value > 65535) return fail(UrlErrorKind::InvalidPort);
            }
            auto port = static_cast<std::uint16_t>(value);
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = port;
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return fail(UrlErrorKind::InvalidPort);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (!starts_query_or_fragment(c) && c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path: {
        // Segments are written straight into the path; a dot segment is taken
        // back out when it ends. Runs of plain bytes are copied at once, so
        // long paths stay linear.
        const bool slash = c == '/' || (special && c == '\\');
        if (!segment_open) {
          segment_start = url.path.size();
          url.path += '/';
          segment_open = true;
        }
        if (c == kEof || slash || c == '?' || c == '#') {
          std::string_view segment = std::string_view(url.path).substr(segment_start + 1);
          // In "/a/../b" the ".." is cut back to "/a" and shortened to nothing, then "b" adds
          // "/b". As the last segment, a dot form leaves a closing slash instead: "/a/b/.." gives
          // "/a/".
          if (double_dot(segment)) {
            url.path.resize(segment_start);
            shorten_path(url);
            if (!slash) url.path += '/';
          } else if (single_dot(segment)) {
            url.path.resize(segment_start);
            if (!slash) url.path += '/';
          }
          segment_open = false;
          starts_query_or_fragment(c);
        } else {
          // `i` marks the first byte not yet written and `j` the one being looked at; a byte that
          // needs encoding first flushes the run before it.
          std::size_t i = static_cast<std::size_t>(p);
          std::size_t j = i;
          while (j < n) {
            auto b = static_cast<unsigned char>(input[j]);
            if (b == '/' || b == '?' || b == '#' || (special && b == '\\')) break;
            if (url_detail::in_path_set(b)) {
              url.path.append(input.data() + i, j - i);
              url_detail::append_percent_encoded(url.path, b);
              i = j + 1;
            }
            ++j;
          }
          url.path.append(input.data() + i, j - i);
          // The increment then lands on the byte that ended the run, or on the end, so the branch
          // above can close the segment.
          p = static_cast<std::ptrdiff_t>(j) - 1;
        }
        break;
      }

      case State::OpaquePath:
        if (!starts_query_or_fragment(c) && c != kEof) {
          if (url_detail::in_c0_control_set(static_cast<unsigned char>(c))) {
            url_detail::append_percent_encoded(url.path, static_cast<unsigned char>(c));
          } else {
            url.path += static_cast<char>(c);
          }
        }
        break;

      case State::Query: {
        // The query runs to the first "#"; it is encoded in one pass.
        std::size_t end = input.find('#', static_cast<std::size_t>(p));
        if (end == std::string_view::npos) end = n;
        for (std::size_t i = static_cast<std::size_t>(p); i < end; ++i) {
          auto b = static_cast<unsigned char>(input[i]);
          if (special ? url_detail::in_special_query_set(b) : url_detail::in_query_set(b)) {
            url_detail::append_percent_encoded(*url.query, b);
          } else {
            url.query->push_back(static_cast<char>(b));
          }
        }
        // Either the "#" at `end` is now used up and the fragment starts after it, or the position
        // is the end of the input and the loop stops.
        p = static_cast<std::ptrdiff_t>(end);
        if (end < n) {
          url.fragment.emplace();
          state = State::Fragment;
        }
        break;
      }

      case State::Fragment:
        for (std::size_t i = static_cast<std::size_t>(p); i < n; ++i) {
          auto b = static_cast<unsigned char>(input[i]);
          if (url_detail::in_fragment_set(b)) {
            url_detail::append_percent_encoded(*url.fragment, b);
          } else {
            url.fragment->push_back(static_cast<char>(b));
          }
        }
        p = static_cast<std::ptrdiff_t>(n);
        break;
    }
    // A state that stepped back at the end left p at n - 1, so the loop goes on and the next state
    // gets its own turn at the end of the input.
    if (p >= static_cast<std::ptrdiff_t>(n)) break;
  }
  return url;
}

// Compares the stored host text exactly, brackets included for IPv6. A URL without a host compares
// as empty text and gives false.
bool is_loopback_host(const Url& url) {
  const std::string_view host = url.host ? std::string_view(*url.host) : std::string_view();
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace tavu::support
