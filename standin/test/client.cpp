/*
 * Builds requests by hand, sends them to the server under test over loopback and turns what comes
 * back into a Reply. The form and multipart writers feed the httplib-based calls, while the raw
 * variant writes its own bytes to a socket, so that malformed requests can be sent too. Each
 * request opens its own connection, and nothing is kept between calls. A Reply holds just the body
 * text; its JSON readers parse that text again on each lookup.
 */
#include "client.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <simdjson.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace larkwire::standin::testing {
namespace {

// A backslash goes before each quote or backslash, so a"b becomes "a\"b". CR and LF pass through
// unchanged and would break the part's header line.
std::string quotedName(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

// A failed exchange becomes the default Reply with status 0, so a test sees a wrong status instead
// of dereferencing an empty result.
Reply replyOf(const httplib::Result& res) {
  if (!res) {
    return {};
  }
  return {res->status, res->body, res->get_header_value("Content-Type")};
}

}  // namespace

// The element points into memory owned by the local parser, so it is copied out as minified text
// before returning. A JSON null gives "null", not kAbsent, and strings keep their quotes.
std::string Reply::at(std::string_view pointer) const {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(body).get(doc) != simdjson::SUCCESS) {
    return "<not JSON>";
  }
  simdjson::dom::element e;
  if (doc.at_pointer(pointer).get(e) != simdjson::SUCCESS) {
    return kAbsent;
  }
  return simdjson::minify(e);
}

// Only the outer quotes go; escapes inside the string stay as written. Numbers, objects and
// kAbsent come back unchanged.
std::string Reply::text(std::string_view pointer) const {
  std::string json = at(pointer);
  return json.size() >= 2 && json.front() == '"' ? json.substr(1, json.size() - 2) : json;
}

std::string madeUpToken() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::random_device rd;
  std::string token = "123456789:";
  for (int i = 0; i < 35; ++i) {
    // sizeof counts the closing NUL, hence the minus one: 64 characters remain, none of which
    // needs escaping in a URL path.
    token += kChars[rd() % (sizeof kChars - 1)];
  }
  return token;
}

// The description is inserted without JSON escaping, so it must hold no quote or backslash. Tests
// compare the result byte for byte, which makes key order and spacing matter.
std::string refusal(int code, std::string_view description) {
  return R"({"ok":false,"error_code":)" + std::to_string(code) + R"(,"description":")" + std::string(description) +
         R"("})";
}

std::string sample(const std::string& name) {
  std::ifstream in(std::string(LARKWIRE_SAMPLES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string formEncode(const std::vector<Field>& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const Field& f : fields) {
    if (!out.empty()) {
      out += '&';
    }
    for (const std::string* s : {&f.name, &f.value}) {
      // The bytes must be unsigned: a negative char is undefined for isalnum and would index
      // outside kHex. The two bytes of é, 0xC3 0xA9, become %C3%A9, and a space becomes %20, not a
      // plus sign.
      for (const unsigned char c : *s) {
        if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
          out += static_cast<char>(c);
        } else {
          out += '%';
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
      }
      if (s == &f.name) {
        out += '=';
      }
    }
  }
  return out;
}

std::string multipartBody(std::string_view boundary, const std::vector<Field>& fields,
                          const std::vector<FilePart>& files) {
  std::string body;
  auto delimiter = [&] {
    // The CRLF before a later delimiter belongs to the delimiter, not to the content ahead of it,
    // so file bytes arrive without an added line end.
    body += body.empty() ? "--" : "\r\n--";
    body += boundary;
    body += "\r\n";
  };
  for (const Field& f : fields) {
    delimiter();
    body += "Content-Disposition: form-data; name=" + quotedName(f.name) + "\r\n\r\n" + f.value;
  }
  for (const FilePart& f : files) {
    delimiter();
    body +=
        "Content-Disposition: form-data; name=" + quotedName(f.field) + "; filename=" + quotedName(f.filename) + "\r\n";
    body += "Content-Type: " + f.content_type + "\r\n\r\n" + f.content;
  }
  return body + "\r\n--" + std::string(boundary) + "--\r\n";
}

std::unique_ptr<Server> startServer(const std::string& token) {
  auto [server, err] = Server::Start({.Token = token, .TLS = false});
  EXPECT_FALSE(err) << err;
  // A structured binding is not moved implicitly on return, so the move is spelled out. A failed
  // start is only recorded, so callers check the pointer.
  return std::move(server);
}

Reply call(const Server& server, const std::string& token, const std::string& method, const std::vector<Field>& fields,
           const std::vector<FilePart>& files) {
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(std::chrono::seconds(120));
  const std::string target = "/bot" + token + "/" + method;
  if (files.empty()) {
    return replyOf(client.Post(target, formEncode(fields), "application/x-www-form-urlencoded"));
  }
  constexpr char kBoundary[] = "standin-test-boundary-5f0e1d2c3b4a";
  return replyOf(client.Post(target, multipartBody(kBoundary, fields, files),
                             std::string("multipart/form-data; boundary=") + kBoundary));
}

Reply get(const Server& server, const std::string& target) {
  httplib::Client client("127.0.0.1", server.Port());
  // Without this the client could rewrite escapes, and targets such as "%2e%2e" would not arrive
  // as written.
  client.set_url_encode(false);
  return replyOf(client.Get(target));
}

}  // namespace larkwire::standin::testing

namespace larkwire::standin::testing {

Reply rawRequest(const Server& server, std::string_view method, std::string_view target, std::string_view headers,
                 std::string_view body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Reply reply;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // Framing the caller writes itself is sent as it is.
    const bool framed = headers.find("Content-Length:") != std::string_view::npos ||
                        headers.find("Transfer-Encoding:") != std::string_view::npos;
    // Connection: close makes the server end the connection after its answer, which is what ends
    // the receive loop below.
    std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          std::string(headers) +
                          (framed ? std::string() : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                          "Connection: close\r\n\r\n" + std::string(body);
    for (std::size_t sent = 0; sent < request.size();) {
      // MSG_NOSIGNAL turns a connection closed early into an error instead of a fatal SIGPIPE. The
      // answer is still read after that, since a refusal may come before the whole body is sent.
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);  // a body shorter than announced ends here
    std::string answer;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    const std::size_t head_end = answer.find("\r\n\r\n");
    if (answer.starts_with("HTTP/1.1 ") && head_end != std::string::npos) {
      // "HTTP/1.1 " is 9 characters long, so atoi starts at the status code and stops at the space
      // after it.
      reply.status = std::atoi(answer.c_str() + 9);
      // The body is taken as sent: a chunked one keeps its chunk sizes. content_type is not filled
      // in here.
      reply.body = answer.substr(head_end + 4);
    }
  }
  ::close(fd);
  return reply;
}

}  // namespace larkwire::standin::testing
