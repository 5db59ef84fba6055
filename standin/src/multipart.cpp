#include "multipart.hpp"

#include <algorithm>
#include <optional>

#include "ascii.hpp"

namespace larkwire::standin::detail {
namespace {

constexpr std::size_t kMaxBoundary = 70;

Error multipartError(std::string_view what) {
  return Error("Bad Request: invalid multipart body: " + std::string(what));
}

bool isTokenChar(char c) { return isAlnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos; }

// RFC 2046's bchars: what a boundary may hold (a space only inside, never last).
bool isBoundaryChar(char c) {
  return isAlnum(c) || std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

void skipBlanks(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && isBlank(s[pos])) {
    ++pos;
  }
}

// A header parameter: name, then "=", then a token or a quoted string with backslash escapes.
struct Param {
  std::string name;  // lower-cased
  std::string value;
};

// Reads the parameters after the first value of a header: (OWS ";" OWS name "=" value)*.
// nullopt when they are malformed.
std::optional<std::vector<Param>> parseParams(std::string_view s, std::size_t pos) {
  std::vector<Param> params;
  while (true) {
    skipBlanks(s, pos);
    if (pos == s.size()) {
      return params;
    }
    if (s[pos] != ';') {
      return std::nullopt;
    }
    ++pos;
    skipBlanks(s, pos);
    Param p;
    while (pos < s.size() && isTokenChar(s[pos])) {
      p.name += toLower(s[pos]);
      ++pos;
    }
    if (p.name.empty() || pos == s.size() || s[pos] != '=') {
      return std::nullopt;
    }
    ++pos;
    if (pos < s.size() && s[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < s.size()) {
        const char c = s[pos++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          if (pos == s.size()) {
            return std::nullopt;
          }
          p.value += s[pos++];
        } else {
          p.value += c;
        }
      }
      if (!closed) {
        return std::nullopt;
      }
    } else {
      while (pos < s.size() && isTokenChar(s[pos])) {
        p.value += s[pos++];
      }
      if (p.value.empty()) {
        return std::nullopt;
      }
    }
    params.push_back(std::move(p));
  }
}

// The first value of a header (a token, such as a disposition type); its end in `pos`.
std::string_view leadingToken(std::string_view s, std::size_t& pos) {
  pos = 0;
  while (pos < s.size() && (isTokenChar(s[pos]) || s[pos] == '/')) {
    ++pos;
  }
  return s.substr(0, pos);
}

bool hasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return isControl(c) && c != '\t'; });
}

// The headers of one part, as far as the service reads them.
struct PartHead {
  std::optional<std::string> name;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
};

// Parses the header lines starting at `pos` up to and including the empty line; `pos` ends
// at the first byte of the part's content.
Error parsePartHead(std::string_view body, std::size_t& pos, PartHead& head) {
  bool disposition = false;
  while (true) {
    const std::size_t eol = body.find("\r\n", pos);
    if (eol == std::string_view::npos) {
      return multipartError("a part's headers do not end with an empty line");
    }
    const std::string_view line = body.substr(pos, eol - pos);
    pos = eol + 2;
    if (line.empty()) {
      break;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon), isTokenChar) ||
        hasControlByte(line)) {
      return multipartError("a malformed part header line");
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimBlanks(line.substr(colon + 1));
    if (equalsNoCase(name, "Content-Disposition")) {
      if (disposition) {
        return multipartError("a part has two Content-Disposition headers");
      }
      disposition = true;
      std::size_t after = 0;
      if (!equalsNoCase(leadingToken(value, after), "form-data")) {
        return multipartError("a part is not form-data");
      }
      const auto params = parseParams(value, after);
      if (!params) {
        return multipartError("a malformed Content-Disposition");
      }
      for (const Param& p : *params) {
        std::optional<std::string>* slot = p.name == "name"       ? &head.name
                                           : p.name == "filename" ? &head.filename
                                                                  : nullptr;
        if (slot == nullptr) {
          continue;  // e.g. filename*, which carries nothing the service needs
        }
        if (slot->has_value()) {
          return multipartError("a part's Content-Disposition repeats \"" + p.name + "\"");
        }
        *slot = p.value;
      }
    } else if (equalsNoCase(name, "Content-Type")) {
      if (head.content_type) {
        return multipartError("a part has two Content-Type headers");
      }
      if (value.empty()) {
        return multipartError("a part with an empty Content-Type");
      }
      head.content_type = std::string(value);
    }
    // Other part headers carry nothing the service reads.
  }
  if (!disposition) {
    return multipartError("a part without Content-Disposition");
  }
  if (!head.name || head.name->empty()) {
    return multipartError("a part without a name");
  }
  if (head.filename && !head.content_type) {
    head.content_type = "application/octet-stream";  // as the service takes a file part without one
  }
  return {};
}

}  // namespace

Result<std::string> multipartBoundary(std::string_view content_type) {
  std::size_t after = 0;
  static_cast<void>(leadingToken(content_type, after));  // the caller matched the media type
  const auto params = parseParams(content_type, after);
  if (!params) {
    return {{}, multipartError("malformed Content-Type parameters")};
  }
  const Param* boundary = nullptr;
  for (const Param& p : *params) {
    if (p.name != "boundary") {
      continue;
    }
    if (boundary != nullptr) {
      return {{}, multipartError("the Content-Type names two boundaries")};
    }
    boundary = &p;
  }
  if (boundary == nullptr) {
    return {{}, multipartError("no boundary in the Content-Type")};
  }
  const std::string& b = boundary->value;
  if (b.empty() || b.size() > kMaxBoundary || b.back() == ' ' || !std::all_of(b.begin(), b.end(), isBoundaryChar)) {
    return {{}, multipartError("the boundary must be 1 to 70 letters, digits or '()+_,-./:=? (no space at the end)")};
  }
  return {b, {}};
}

Result<ParsedMultipart> parseMultipart(std::string_view boundary, std::string_view body) {
  const std::string delimiter = "--" + std::string(boundary);
  // RFC 2046 allows a preamble; no client of the service has a reason to send one.
  if (!body.starts_with("--")) {
    return {{}, multipartError("data before the first delimiter")};
  }
  const bool longer = body.size() > delimiter.size() && body.substr(delimiter.size(), 2) != "--" &&
                      isBoundaryChar(body[delimiter.size()]);
  if (!body.starts_with(delimiter) || longer) {
    return {{}, multipartError("the first delimiter does not match the boundary")};
  }
  const std::string next_delimiter = "\r\n" + delimiter;
  ParsedMultipart out;
  std::size_t pos = delimiter.size();  // just past a delimiter
  while (true) {
    const std::string_view after = body.substr(pos, 2);
    if (after == "--") {
      if (out.fields.empty() && out.files.empty()) {
        return {{}, multipartError("a body without parts")};
      }
      // Whatever follows the closing delimiter (CRLF, other epilogue bytes, or nothing) is
      // the epilogue, which the service ignores.
      return {std::move(out), {}};
    }
    if (after != "\r\n") {
      return {{}, multipartError("a delimiter is not followed by CRLF")};
    }
    pos += 2;
    if (pos == body.size()) {
      return {{}, multipartError("missing closing delimiter")};
    }
    PartHead head;
    if (Error err = parsePartHead(body, pos, head)) {
      return {{}, err};
    }
    const std::size_t end = body.find(next_delimiter, pos);
    if (end == std::string_view::npos) {
      return {{}, multipartError("missing closing delimiter")};
    }
    std::string content(body.substr(pos, end - pos));
    pos = end + next_delimiter.size();
    if (head.filename) {
      out.files.push_back(
          {std::move(*head.name), std::move(*head.filename), std::move(*head.content_type), std::move(content)});
    } else {
      out.fields.emplace_back(std::move(*head.name), std::move(content));
    }
  }
}

}  // namespace larkwire::standin::detail
