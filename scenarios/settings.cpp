#include "settings.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string>

namespace larkwire::scenarios {
namespace {

std::string settingError(std::string_view name, std::string_view problem) {
  std::string text = "setting ";
  text.append(name).append(" ").append(problem);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-' || c == '.';
}

// host[:port], where host is a DNS name or IPv4 address of letters, digits,
// "-" and ".", or a bracketed IPv6 address. Gives the host, or nullopt.
std::optional<std::string_view> checkAuthority(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    std::string_view inside = authority.substr(1, close - 1);
    bool ok = std::all_of(inside.begin(), inside.end(), [](char c) {
      return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    });
    if (!ok) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
      if (port.empty()) return std::nullopt;
    }
  } else {
    if (auto colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-' ||
        !std::all_of(host.begin(), host.end(), isHostChar) || host.find("..") != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (!port.empty()) {
    unsigned number = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc{} || end != port.data() + port.size() || number == 0 || number > 65535 ||
        !std::all_of(port.begin(), port.end(), isDigit)) {
      return std::nullopt;
    }
  }
  return host;
}

bool isLoopback(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  return host.starts_with("127.") &&
         std::all_of(host.begin(), host.end(), [](char c) { return isDigit(c) || c == '.'; });
}

}  // namespace

Result<std::string> textSetting(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return {{}, Error(settingError(name, "is not set"))};
  return {value, {}};
}

Result<std::int64_t> idSetting(std::string_view name) {
  auto [text, err] = textSetting(name);
  if (err) return {0, err};
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc{} || end != text.data() + text.size() || id <= 0) {
    return {0, Error(settingError(name, "is not a positive integer"))};
  }
  return {id, {}};
}

Result<std::string> webhookHost() {
  auto [host, err] = textSetting(kWebhookHost);
  if (err) return {{}, err};
  if (!checkAuthority(host)) return {{}, Error(settingError(kWebhookHost, "is not a host name with an optional port"))};
  return {host, {}};
}

Result<HttpOptions> httpOptions() {
  HttpOptions options;
  if (auto [url, err] = textSetting(kAPIURL); !err) {
    std::string_view rest = url;
    bool plain = rest.starts_with("http://");
    if (!plain && !rest.starts_with("https://")) {
      return {{}, Error(settingError(kAPIURL, "is not an http or https URL"))};
    }
    rest.remove_prefix(plain ? 7 : 8);
    auto slash = rest.find('/');
    std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    auto host = checkAuthority(rest.substr(0, slash));
    bool path_ok =
        std::all_of(path.begin(), path.end(), [](char c) { return isHostChar(c) || c == '/' || c == '_' || c == '~'; });
    if (!host || !path_ok) {
      return {{}, Error(settingError(kAPIURL, "is not a URL of the form scheme://host[:port][/path]"))};
    }
    if (plain && !isLoopback(*host)) {
      return {{}, Error(settingError(kAPIURL, "uses plain http for a host that is not loopback; use https"))};
    }
    while (url.ends_with('/')) url.pop_back();
    options.BaseURL = std::move(url);
  }
  if (auto [ca_file, err] = textSetting(kCAFile); !err) {
    if (!std::ifstream(ca_file).is_open()) return {{}, Error(settingError(kCAFile, "names no readable file"))};
    options.CAFile = std::move(ca_file);
  }
  return {std::move(options), {}};
}

std::optional<std::string> requireText(Context& t, std::string_view name, std::source_location where) {
  auto [value, err] = textSetting(name);
  if (err) {
    t.reportError(err, where);
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> requireID(Context& t, std::string_view name, std::source_location where) {
  auto [value, err] = idSetting(name);
  if (err) {
    t.reportError(err, where);
    return std::nullopt;
  }
  return value;
}

}  // namespace larkwire::scenarios
