// Routing: the framing checks made before a body is read, reading the body, and handing
// each request to its route.
#include <algorithm>
#include <string>
#include <string_view>

#include "ascii.hpp"
#include "encoding.hpp"
#include "server_impl.hpp"

namespace larkwire::standin {

namespace detail {

void setAnswer(httplib::Response& res, const Answer& a, const char* type) {
  res.status = a.status;
  res.set_content(a.body, type);
}

}  // namespace detail

namespace {

using detail::Answer;
using detail::Connection;
using detail::equalsNoCase;
using detail::HeaderList;
using detail::setAnswer;

constexpr std::size_t kMaxBody = std::size_t{64} << 20;
constexpr std::size_t kMaxTarget = 4096;

// Answers and closes: used where the request's body was not read, so the connection cannot
// carry another request.
void refuseAndClose(const httplib::Request& req, httplib::Response& res, int status, std::string_view description) {
  setAnswer(res, Answer::failure(status, description));
  // cpp-httplib adds the header itself when the client asked to close.
  if (req.get_header_value("Connection") != "close") {
    res.set_header("Connection", "close");
  }
  if (Connection* conn = Connection::current()) {
    conn->closeAfterAnswer();
  }
}

bool isDigits(std::string_view s) {
  return !s.empty() && s.size() <= 19 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True when the (already checked) headers announce a body: chunked, or a length above 0.
bool announcesBody(const HeaderList& headers) {
  if (detail::findHeader(headers, "Transfer-Encoding") != nullptr) {
    return true;
  }
  const std::string* length = detail::findHeader(headers, "Content-Length");
  return length != nullptr && length->find_first_not_of('0') != std::string::npos;
}

}  // namespace

// Framing checks before any body is read: what cpp-httplib would accept loosely is refused.
bool Server::Impl::onPreRouting(const httplib::Request& req, httplib::Response& res) {
  Connection* conn = Connection::current();
  if (conn == nullptr) {
    refuseAndClose(req, res, 500, "Internal Server Error");
    return true;
  }
  const HeaderList& headers = conn->headers();
  if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
    refuseAndClose(req, res, 405, "Method Not Allowed");
    return true;
  }
  if (req.target.size() > kMaxTarget) {
    refuseAndClose(req, res, 414, "Request-URI Too Large");
    return true;
  }
  const std::string* length = nullptr;
  for (const auto& [name, value] : headers) {
    if (!equalsNoCase(name, "Content-Length")) {
      continue;
    }
    if (!isDigits(value) || (length != nullptr && *length != value)) {
      refuseAndClose(req, res, 400, "Bad Request: invalid Content-Length");
      return true;
    }
    length = &value;
  }
  const std::string* coding = detail::findHeader(headers, "Transfer-Encoding");
  if (coding != nullptr && (!equalsNoCase(*coding, "chunked") || length != nullptr)) {
    refuseAndClose(req, res, 400, "Bad Request: unsupported Transfer-Encoding");
    return true;
  }
  if (announcesBody(headers) && req.method != "POST") {
    refuseAndClose(req, res, 400, "Bad Request: a " + req.method + " request cannot carry a body");
    return true;
  }
  return false;
}

void Server::Impl::onRequest(const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader* reader) {
  std::string body;
  if (reader != nullptr && announcesBody(Connection::current()->headers())) {
    bool too_large = false;
    const bool read = (*reader)([&](const char* data, std::size_t n) {
      if (body.size() + n > kMaxBody) {
        too_large = true;
        return false;
      }
      body.append(data, n);
      return true;
    });
    if (!read) {
      if (too_large || res.status == 413) {
        refuseAndClose(req, res, 413, "Request Entity Too Large");
      } else {
        refuseAndClose(req, res, 400, "Bad Request: the body ended before its announced length or was badly chunked");
      }
      return;
    }
  }
  const std::string_view target = req.target;
  const std::size_t question = target.find('?');
  const std::string_view query = question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
  std::string decoded;
  if (!detail::decodePath(target.substr(0, question), decoded)) {
    setAnswer(res, Answer::failure(404, "Not Found"));
    return;
  }
  const detail::Incoming in{.req = req, .path = decoded, .query = query, .body = body};
  for (const Route& route : routes) {
    if (in.path.starts_with(route.path) && (in.path.size() == route.path.size() || in.path[route.path.size()] == '/')) {
      route.serve(in, res);
      return;
    }
  }
  serveBot(in, res);
}

void Server::Impl::configure() {
  // The routes besides the bot's methods; a new page or endpoint of the stand-in goes here.
  routes.push_back({"/control", [this](const detail::Incoming& in, httplib::Response& res) {
                      if (!options.Control) {
                        setAnswer(res, Answer::failure(404, "Not Found"));
                        return;
                      }
                      serveControl(in, res);
                      page->changed();  // what a test pushed or cleared shows on the page
                    }});
  routes.push_back({"/page", [this](const detail::Incoming& in, httplib::Response& res) {
                      if (!options.Control) {
                        setAnswer(res, Answer::failure(404, "Not Found"));
                        return;
                      }
                      page->serve(in.req, res, in.path, in.query, in.body);
                    }});
  routes.push_back({"/file", [this](const detail::Incoming& in, httplib::Response& res) { serveFile(in, res); }});

  auto& http_server = *http;
  http_server.set_payload_max_length(kMaxBody);
  http_server.setPrepare([](httplib::Request& req) {
    // The service reads bodies as plain bytes and answers uncompressed, byte for byte:
    // hide from cpp-httplib what would make it parse multipart, inflate or compress.
    req.headers.erase("Content-Type");
    req.headers.erase("Content-Encoding");
    req.headers.erase("Accept-Encoding");
  });
  http_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return onPreRouting(req, res) ? httplib::Server::HandlerResponse::Handled
                                  : httplib::Server::HandlerResponse::Unhandled;
  });
  // "[\s\S]*" also matches paths whose decoded form holds a line break.
  http_server.Get(R"([\s\S]*)",
                  [this](const httplib::Request& req, httplib::Response& res) { onRequest(req, res, nullptr); });
  http_server.Post(R"([\s\S]*)", [this](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) { onRequest(req, res, &reader); });
  http_server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // cpp-httplib's own refusals (a malformed request line or header) come without a body.
    if (!res.body.empty() || res.content_provider_) {
      return;
    }
    setAnswer(res, Answer::failure(res.status, detail::reasonPhrase(res.status)));
    res.set_header("Connection", "close");
    if (Connection* conn = Connection::current()) {
      conn->closeAfterAnswer();
    }
  });
}

}  // namespace larkwire::standin
