// Raw request bytes through the stand-in's request reading, with no network: the bytes go
// into one end of a socket pair and the stand-in's Connection reads them from the other,
// on the server library the stand-in is built on: the request line, headers and framing. The body then goes through
// the stand-in's form and multipart parsers as the service picks them by Content-Type, and
// a "text" field with its "parse_mode" through the text formatter. The first byte picks
// that or one parser alone: a multipart Content-Type and body, or a text and parse mode.
// Checks: nothing crashes or leaks; the header list the service judges framing by agrees
// with the one cpp-httplib framed the body by; what a parser accepts is well formed.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "standin/src/ascii.hpp"
#include "standin/src/form.hpp"
#include "standin/src/http_core.hpp"
#include "standin/src/multipart.hpp"
#include "standin/src/text.hpp"

namespace {

using larkwire::Error;
using larkwire::fuzz::Bytes;
using larkwire::fuzz::check;
namespace standin = larkwire::standin::detail;

constexpr std::size_t kMaxBody = std::size_t{1} << 20;
constexpr std::size_t kMaxRequests = 8;

constexpr std::string_view kParseModes[] = {"", "Markdown", "MarkdownV2", "HTML", "html", "markdownv2", "bogus"};

void checkFormatted(std::string_view text, std::string_view mode) {
  auto [formatted, err] = standin::formatText(text, mode);
  if (err) {
    check(err.message().starts_with("Bad Request: "), "a text refusal of the wrong form", err.message());
    return;
  }
  const std::int64_t length = standin::utf16Length(formatted.text);
  std::int64_t last = 0;
  for (const auto& e : formatted.entities) {
    check(e.offset >= 0 && e.length > 0 && e.offset + e.length <= length, "an entity outside its text",
          e.type + " in " + formatted.text);
    check(e.offset >= last, "entities out of order", formatted.text);
    last = e.offset;
  }
}

void checkMultipart(std::string_view content_type, std::string_view body) {
  auto [boundary, boundary_err] = standin::multipartBoundary(content_type);
  if (boundary_err) {
    return;
  }
  check(!boundary.empty() && boundary.size() <= 70, "a boundary of a wrong length", boundary);
  auto [parts, err] = standin::parseMultipart(boundary, body);
  if (err) {
    check(err.message().starts_with("Bad Request: invalid multipart body: "), "a multipart refusal of the wrong form",
          err.message());
    return;
  }
  check(!parts.fields.empty() || !parts.files.empty(), "an accepted body without parts");
  std::size_t content = 0;
  for (const auto& [name, value] : parts.fields) {
    check(!name.empty(), "a text part without a name");
    content += value.size();
  }
  for (const auto& f : parts.files) {
    check(!f.field.empty() && !f.content_type.empty(), "a file part without a name or type");
    content += f.bytes.size();
  }
  check(content <= body.size(), "parts hold more than the body");
}

// The service's reading of a body: form fields from the query and the body, files from a
// multipart body; then the text of the fields formatted in their parse mode.
void readBody(const standin::HeaderList& headers, std::string_view query, const std::string& body) {
  standin::ParsedForm fields;
  if (standin::parseForm(query, fields)) {
    return;
  }
  if (!body.empty()) {
    const std::string* type = standin::findHeader(headers, "Content-Type");
    // The media type as the service reads it: parameters cut, blanks trimmed, lower-cased.
    const std::string media =
        type == nullptr ? std::string()
                        : standin::lowerCase(standin::trimBlanks(std::string_view(*type).substr(0, type->find(';'))));
    if (media == "multipart/form-data") {
      checkMultipart(*type, body);
      auto [boundary, boundary_err] = standin::multipartBoundary(*type);
      if (boundary_err) {
        return;
      }
      auto [parts, err] = standin::parseMultipart(boundary, body);
      if (err) {
        return;
      }
      fields.insert(fields.end(), parts.fields.begin(), parts.fields.end());
    } else if (standin::parseForm(body, fields)) {
      return;
    }
  }
  std::string_view text, mode;
  for (const auto& [name, value] : fields) {
    if (name == "text") {
      text = value;
    }
    if (name == "parse_mode") {
      mode = value;
    }
  }
  if (!text.empty()) {
    checkFormatted(text, mode);
  }
}

// cpp-httplib's request handling around the stand-in's Connection, set up as the service's is.
class RequestReader final : public httplib::Server {
 public:
  RequestReader() {
    set_payload_max_length(kMaxBody);
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      checkFraming(req);
      return HandlerResponse::Unhandled;
    });
    Get(R"([\s\S]*)", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res, nullptr); });
    Post(R"([\s\S]*)", [this](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) { serve(req, res, &reader); });
  }

  void run(int fd) {
    standin::HttpLimits limits;
    limits.read_timeout = limits.write_timeout = limits.idle_timeout = std::chrono::milliseconds(200);
    standin::Connection conn(fd, nullptr, limits);
    conn_ = &conn;
    for (std::size_t i = 0; i < kMaxRequests && conn.waitForRequest(); ++i) {
      conn.beginRequest();
      bool client_closes = false;
      const bool served = process_request(conn, false, client_closes, [&conn](httplib::Request& req) {
        conn.parseHead();
        req.headers.erase("Content-Type");  // the service reads bodies as plain bytes
        req.headers.erase("Content-Encoding");
        req.headers.erase("Accept-Encoding");
      });
      if (!conn.finishAnswer() || !served || client_closes) {
        break;
      }
    }
    conn_ = nullptr;
  }

 private:
  // The service refuses bad framing by its own header list; cpp-httplib reads the body by
  // its own. The service must see every framing header that cpp-httplib does, and where it
  // accepts a framing value (any other is refused and the connection closed), cpp-httplib
  // must have read that same value.
  void checkFraming(const httplib::Request& req) const {
    for (const char* name : {"Content-Length", "Transfer-Encoding"}) {
      const std::string* ours = standin::findHeader(conn_->headers(), name);
      check(ours != nullptr || !req.has_header(name), "a framing header the service does not see", name);
      if (ours != nullptr && acceptable(name, *ours)) {
        check(req.has_header(name), "a framing header cpp-httplib does not see", name);
        check(*ours == req.get_header_value(name), "the header lists disagree on a framing value",
              *ours + " / " + req.get_header_value(name));
      }
    }
  }

  // What the service's framing check lets through: digits for a length, "chunked" for a coding.
  static bool acceptable(std::string_view name, const std::string& value) {
    if (name == "Content-Length") {
      return !value.empty() && value.size() <= 19 && value.find_first_not_of("0123456789") == std::string::npos;
    }
    return standin::equalsNoCase(value, "chunked");
  }

  void serve(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    std::string body;
    if (reader != nullptr) {
      const bool read = (*reader)([&body](const char* data, std::size_t n) {
        if (body.size() + n > kMaxBody) {
          return false;
        }
        body.append(data, n);
        return true;
      });
      if (!read) {
        return;
      }
    }
    const std::string_view target = req.target;
    const std::size_t question = target.find('?');
    readBody(conn_->headers(), question == std::string_view::npos ? std::string_view{} : target.substr(question + 1),
             body);
    res.set_content("{\"ok\":true}", "application/json");
  }

  standin::Connection* conn_ = nullptr;
};

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void readRequests(std::string_view bytes) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    return;
  }
  // Room for the whole input and every answer, so that neither side ever waits.
  const int room = 1 << 20;
  for (int fd : fds) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  if (writeAll(fds[1], bytes)) {
    ::shutdown(fds[1], SHUT_WR);
    static RequestReader reader;  // built once: its routes are regular expressions
    reader.run(fds[0]);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  switch (in.byte() % 4) {
    case 0:
    case 1:
      readRequests(in.rest());
      break;
    case 2: {
      const std::string content_type = in.text();
      checkMultipart(content_type, in.rest());
      break;
    }
    default: {
      const std::string_view mode = kParseModes[in.byte() % std::size(kParseModes)];
      checkFormatted(in.rest(), mode);
      break;
    }
  }
  return 0;
}
