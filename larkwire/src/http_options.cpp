// Settings of an HttpClient taken from the environment, when a program asks for them.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "ascii.hpp"
#include "larkwire/http.hpp"
#include "larkwire/url.hpp"
#include "out_of_memory.hpp"

namespace larkwire {
namespace {

bool isLoopback(std::string_view host) {
  return host == "localhost" || host == "[::1]" ||
         (host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos);
}

// A base URL is a scheme, a host, maybe a port and a path prefix: nothing that
// would change what "/bot<token>/<method>" appended to it means, and no plain HTTP
// beyond this machine, where the token would travel readable.
Error checkBaseURL(std::string_view text) {
  const std::string_view what = "LARKWIRE_API_URL";
  auto [url, err] = URL::Parse(text);
  if (err) return Error(std::string(what) + " is not a URL: " + err.message(), ErrorKind::Invalid);
  if (url.Scheme() != "https" && url.Scheme() != "http") {
    return Error(std::string(what) + " must start with https:// (or http:// for this machine)", ErrorKind::Invalid);
  }
  if (url.Host().empty()) return Error(std::string(what) + " names no host", ErrorKind::Invalid);
  if (!url.UserInfo().empty() || text.find('@') != std::string_view::npos) {
    return Error(std::string(what) + " must not hold a user name or password", ErrorKind::Invalid);
  }
  if (text.find_first_of("?#") != std::string_view::npos) {
    return Error(std::string(what) + " must not hold a query or fragment", ErrorKind::Invalid);
  }
  if (text.ends_with('/')) return Error(std::string(what) + " must not end with \"/\"", ErrorKind::Invalid);
  if (url.Scheme() == "http" && !isLoopback(url.Host())) {
    return Error(std::string(what) +
                     " uses http:// for another machine; the token would travel unencrypted: use "
                     "https://",
                 ErrorKind::Invalid);
  }
  return {};
}

// The CA file must be a file this process can read; its contents are judged by the
// TLS library at the first request, whose error names the file too.
Error checkCAFile(const std::string& path) {
  std::string shown = path;
  std::replace_if(shown.begin(), shown.end(), detail::isControl, '?');
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return Error("LARKWIRE_CA_FILE \"" + shown + "\" is not a file", ErrorKind::Invalid);
  }
  if (!std::ifstream(path).is_open()) {
    return Error("LARKWIRE_CA_FILE \"" + shown + "\" cannot be read", ErrorKind::Invalid);
  }
  return {};
}

}  // namespace

Result<HttpOptions> HttpOptionsFromEnvironment(HttpOptions options) {
  return detail::guardMemory([&]() -> Result<HttpOptions> {
    if (const char* url = std::getenv("LARKWIRE_API_URL"); url != nullptr && *url != '\0') {
      if (Error err = checkBaseURL(url)) return {HttpOptions{}, std::move(err)};
      options.BaseURL = url;
    }
    if (const char* ca = std::getenv("LARKWIRE_CA_FILE"); ca != nullptr && *ca != '\0') {
      if (Error err = checkCAFile(ca)) return {HttpOptions{}, std::move(err)};
      options.CAFile = ca;
    }
    return {std::move(options), {}};
  });
}

}  // namespace larkwire
