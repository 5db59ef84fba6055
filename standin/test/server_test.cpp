/*
 * Drives Server over real loopback connections and compares what it answers and records with exact
 * expected text. Requests are built as plain strings, written by RawClient and read back as a
 * RawAnswer, which table-driven tests check row by row. The StandinHttp tests share one plain-HTTP
 * server, so injected faults and recorded requests are common state that SetUp clears before each
 * test. The later tests start servers of their own because they stop them or need other options.
 * The TLS test goes through libcurl, since the raw client speaks no TLS.
 */
#include "larkwire/standin/server.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <simdjson.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client.hpp"

namespace larkwire::standin {
namespace {

using ::testing::HasSubstr;
using testing::madeUpToken;
using ::testing::Not;
using testing::refusal;
using ::testing::StartsWith;

// Compared as exact text, so key order and spacing count. It is 100 bytes long, which the fault
// tests use for the announced length and for the half that a cut answer delivers.
const std::string kGetMeBody =
    R"({"ok":true,"result":{"id":123456789,"is_bot":true,"first_name":"Stand-in","username":"standin_bot"}})";

// One HTTP answer as a raw client sees it.
struct RawAnswer {
  // Stays 0 when the connection ends before a whole head has arrived, so no real answer can be
  // mistaken for that case.
  int status = 0;
  // Kept in wire order with duplicates, and with names spelled as the server sent them.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool complete = false;  // the body reached the announced Content-Length

  // Returns the first header whose name matches in any letter case. A missing header gives a
  // visible marker instead of an empty string, so a test can tell "not sent" from "sent empty" and
  // can also expect absence by comparing with it.
  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      // strcasecmp needs a terminated string, which a string_view does not promise, hence the
      // copy.
      if (strcasecmp(k.c_str(), std::string(name).c_str()) == 0) return v;
    }
    return "<absent>";
  }
};

// A plain TCP client that writes exact bytes and reads answers framed by Content-Length.
class RawClient {
 public:
  // Connects to the loopback address at once. A failed connect is kept in connected_ and does not
  // throw, because the stop test expects the connection to be refused.
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval tv{30, 0};  // a hang fails the test instead of blocking it forever
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  // The object owns its descriptor and closes it once, so a copy would close the same number
  // twice, perhaps after it had been given to another socket.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  void send(std::string_view bytes) {
    // The kernel may take just part of a large buffer, so the loop drops what was written and
    // sends the rest. The body of several megabytes depends on this.
    while (!bytes.empty()) {
      // The server may refuse a request and close before it has read everything. MSG_NOSIGNAL
      // turns the resulting SIGPIPE, which would kill the whole test program, into an error
      // return. The error is not reported here; the test sees its effect in the answer.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Closes one direction: the server sees the end of the input while the answer can still be read.
  // A request with a body shorter than announced needs this to end.
  void shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

  // Every byte until the server closes.
  std::string readToEnd() {
    // Starts with bytes that an earlier readAnswer received beyond its own answer, so extra output
    // from the server shows up here. A moved-from string has an unspecified value, hence the clear
    // that follows.
    std::string all = std::move(pending_);
    pending_.clear();
    while (fill(all)) {
    }
    return all;
  }

  // Takes one answer off the front of pending_ and leaves later bytes there, so repeated calls
  // return an interim 100 and then the final answer, or pipelined answers one by one. A final
  // answer must carry Content-Length, because std::stoul throws on the "<absent>" marker.
  RawAnswer readAnswer() {
    RawAnswer a;
    std::size_t end;
    // The search covers the whole buffer again after each read, since the blank line that ends the
    // head may be split between two reads.
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(pending_)) return a;
    }
    // This view points into pending_, so the status and headers have to be copied out before
    // pending_ is changed below.
    std::string_view head(pending_.data(), end);
    const std::size_t first_nl = head.find("\r\n");
    const std::string_view status_line = head.substr(0, first_nl);
    // In "HTTP/1.1 200 OK" the version and its space take 9 characters and the code the next 3, so
    // a line shorter than 12 holds no code and leaves the status at 0.
    if (status_line.size() >= 12) a.status = std::stoi(std::string(status_line.substr(9, 3)));
    // A head that is a status line alone, as an interim answer may be, has no line break in it;
    // npos then means there are no headers to walk through.
    for (std::string_view rest = first_nl == std::string_view::npos ? "" : head.substr(first_nl + 2); !rest.empty();) {
      const std::size_t nl = rest.find("\r\n");
      const std::string_view line = rest.substr(0, nl);
      const std::size_t colon = line.find(':');
      // Skips the colon and one space. For "Connection: close" the colon is at 10 and the value
      // starts at 12. This relies on the server writing ": " after the name.
      a.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
      rest = nl == std::string_view::npos ? "" : rest.substr(nl + 2);
    }
    // Removes the head and its four-byte blank-line ending, so pending_ now starts with the body.
    pending_.erase(0, end + 4);
    if (a.status < 200) return a;  // interim answers have no body
    const std::size_t length = std::stoul(a.header("Content-Length"));
    // Stops early if the server closes first. The answer is then returned with the bytes that did
    // come and complete set to false.
    while (pending_.size() < length && fill(pending_)) {
    }
    a.complete = pending_.size() >= length;
    // substr clips to what is there, so erasing a.body.size() bytes removes exactly what was
    // handed out, and anything after it stays for the next call.
    a.body = pending_.substr(0, length);
    pending_.erase(0, a.body.size());
    return a;
  }

 private:
  // Appends one read of up to 16384 bytes to out. It returns false on an orderly close, on an
  // error and on the receive timeout alike, so callers can't tell these apart.
  bool fill(std::string& out) {
    char buf[16384];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  bool connected_ = false;
  // Bytes received but not yet returned. readAnswer and readToEnd both consume from here first.
  std::string pending_;
};

// Builds a request; "{T}" in the target stands for the token. Connection: close unless keep_alive.
std::string httpRequest(std::string_view method, std::string target, const std::string& token,
                        std::string_view extra_headers = "", std::string_view body = "", bool keep_alive = false) {
  // Each search starts from the beginning again, so a token containing "{T}" would make this loop
  // endless. With token 1:x, "/bot{T}/getMe" becomes "/bot1:x/getMe". A target without the marker
  // is left as it is.
  for (std::size_t at; (at = target.find("{T}")) != std::string::npos;) target.replace(at, 3, token);
  std::string r = std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!keep_alive) r += "Connection: close\r\n";
  r += extra_headers;
  // A POST without a body still announces "Content-Length: 0", while a GET without one gets no
  // such header. A GET given a body would announce it, which the server refuses.
  if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "\r\n";
  r += body;
  return r;
}

// Uses a fresh connection for one request and closes it on return. The check is an EXPECT because
// the ASSERT macros return without a value and so can't be used in a function that returns one.
RawAnswer exchange(int port, const std::string& request) {
  RawClient client(port);
  EXPECT_TRUE(client.connected());
  client.send(request);
  return client.readAnswer();
}

// One plain-HTTP stand-in for the suite, so raw clients can speak to it.
class StandinHttp : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The server is released from its smart pointer
  // into a static raw pointer, so TearDownTestSuite has to delete it. If the start fails, server_
  // stays null, which delete accepts.
  static void SetUpTestSuite() {
    token_ = new std::string(madeUpToken());
    auto [server, err] = Server::Start({.Token = *token_, .TLS = false});
    ASSERT_FALSE(err) << err;
    server_ = server.release();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete token_;
  }
  // Without this, a fault left unused by one test would hit the next, and the checks on the number
  // of recorded requests would depend on test order.
  void SetUp() override {
    server_->ClearFaults();
    server_->ClearRequests();
  }

  static Server& server() { return *server_; }
  static const std::string& token() { return *token_; }
  // Sends to the shared server with its own token filled in for "{T}". The request asks for the
  // connection to be closed after the answer.
  static RawAnswer send(std::string_view method, std::string target, std::string_view headers = "",
                        std::string_view body = "") {
    return exchange(server_->Port(), httpRequest(method, std::move(target), token(), headers, body));
  }

 private:
  static inline Server* server_ = nullptr;
  static inline std::string* token_ = nullptr;
};

// One request and its expected answer. The target may hold "{T}", and headers is a run of raw
// lines that each end in CRLF. The pointers are not owned, so strings behind them must outlive the
// table.
struct AnswerCase {
  const char* name;
  const char* method;
  const char* target;
  const char* headers;
  std::string body;
  int want_status;
  std::string want_body;
};

// The rows also fix the order of the checks. A path of the wrong shape is a plain 404 first, then
// a wrong token is a 401 even for an unknown method, and just a right token reaches "method not
// found".
TEST_F(StandinHttp, JudgesTokenPathAndMethod) {
  const std::string not_found = refusal(404, "Not Found");
  const AnswerCase cases[] = {
      {"right token", "POST", "/bot{T}/getMe", "", "", 200, kGetMeBody},
      {"GET works as on the real service", "GET", "/bot{T}/getMe", "", "", 200, kGetMeBody},
      {"fields in the query", "GET", "/bot{T}/getMe?a=1&b=x+y", "", "", 200, kGetMeBody},
      {"wrong token", "POST", "/bot123456789:wrong/getMe", "", "", 401, refusal(401, "Unauthorized")},
      {"token with a different case", "POST", "/bot123456789:WRONG/getMe", "", "", 401, refusal(401, "Unauthorized")},
      {"empty token", "POST", "/bot/getMe", "", "", 404, not_found},
      {"no method", "POST", "/bot{T}/", "", "", 404, not_found},
      {"no slash after the token", "POST", "/bot{T}", "", "", 404, not_found},
      {"a path below the method", "POST", "/bot{T}/getMe/x", "", "", 404, not_found},
      {"not under /bot", "POST", "/getMe", "", "", 404, not_found},
      {"a file link nobody was given", "GET", "/file/bot{T}/photos/a.jpg", "", "", 404, not_found},
      {"unknown method", "POST", "/bot{T}/noSuchMethod", "", "", 404, refusal(404, "Not Found: method not found")},
      {"method names in any case", "POST", "/bot{T}/gETmE", "", "", 200, kGetMeBody},
      {"wrong token and unknown method", "POST", "/bot1:x/noSuchMethod", "", "", 401, refusal(401, "Unauthorized")},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message. The checks in the loop are EXPECTs, so one bad row does
    // not hide the ones after it.
    SCOPED_TRACE(c.name);
    const RawAnswer a = send(c.method, c.target, c.headers, c.body);
    EXPECT_EQ(a.status, c.want_status);
    EXPECT_EQ(a.body, c.want_body);
    EXPECT_EQ(a.header("Content-Type"), "application/json");
    EXPECT_TRUE(a.complete);
  }
}

// The media type is matched in any letter case and with parameters, and an empty body passes under
// another type or none. The token is judged before the body, as the last row shows. The raw
// strings spell a quote with its backslash because the expected text is JSON as it stands on the
// wire.
TEST_F(StandinHttp, ParsesFormBodiesStrictly) {
  constexpr const char* kForm = "Content-Type: application/x-www-form-urlencoded\r\n";
  // "a=%4" fails because one hex digit follows the percent sign, and "a=1&" because the text after
  // the ampersand is an empty field. The query string of a GET goes through the same check as a
  // form body.
  const AnswerCase cases[] = {
      {"good form", "POST", "/bot{T}/getMe", kForm, "a=1&b=%41+%2a", 200, kGetMeBody},
      {"form with a charset", "POST", "/bot{T}/getMe",
       "Content-Type: Application/X-WWW-Form-Urlencoded; charset=utf-8\r\n", "a=1", 200, kGetMeBody},
      {"empty body without a type", "POST", "/bot{T}/getMe", "", "", 200, kGetMeBody},
      {"empty body of another type", "POST", "/bot{T}/getMe", "Content-Type: application/json\r\n", "", 200,
       kGetMeBody},
      {"bad escape", "POST", "/bot{T}/getMe", kForm, "a=%4", 400,
       refusal(400, R"(Bad Request: invalid form body: \"%\" not followed by two hex digits)")},
      {"bad escape in the query", "GET", "/bot{T}/getMe?a=%zz", "", "", 400,
       refusal(400, R"(Bad Request: invalid form body: \"%\" not followed by two hex digits)")},
      {"trailing &", "POST", "/bot{T}/getMe", kForm, "a=1&", 400,
       refusal(400, "Bad Request: invalid form body: empty field")},
      {"body without a type", "POST", "/bot{T}/getMe", "", "a=1", 400,
       refusal(400, "Bad Request: unsupported content type")},
      {"JSON body", "POST", "/bot{T}/getMe", "Content-Type: application/json\r\n", "{}", 200, kGetMeBody},
      {"JSON body that is no object", "POST", "/bot{T}/getMe", "Content-Type: application/json\r\n", "[1]", 400,
       refusal(400, "Bad Request: can't parse JSON body: it must be one JSON object")},
      {"multipart body", "POST", "/bot{T}/getMe", "Content-Type: multipart/form-data; boundary=b\r\n",
       "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b--\r\n", 200, kGetMeBody},
      {"multipart body cut short", "POST", "/bot{T}/getMe", "Content-Type: multipart/form-data; boundary=b\r\n",
       "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1", 400,
       refusal(400, "Bad Request: invalid multipart body: missing closing delimiter")},
      {"compressed body", "POST", "/bot{T}/getMe",
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Encoding: gzip\r\n", "a=1", 400,
       refusal(400, "Bad Request: unsupported content encoding")},
      {"a bad form to a wrong token is still a 401", "POST", "/bot1:x/getMe", kForm, "a=%", 401,
       refusal(401, "Unauthorized")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RawAnswer a = send(c.method, c.target, c.headers, c.body);
    EXPECT_EQ(a.status, c.want_status);
    EXPECT_EQ(a.body, c.want_body);
  }
}

TEST_F(StandinHttp, TakesLargeFormBodies) {
  // 3 << 20 is 3,145,728, so with "text=" the body is 3,145,733 bytes. That is far more than one
  // read of a socket and still under the size that the framing test shows refused.
  const std::string body = "text=" + std::string(3 << 20, 'x');
  const RawAnswer a = send("POST", "/bot{T}/getMe", "Content-Type: application/x-www-form-urlencoded\r\n", body);
  EXPECT_EQ(a.status, 200);
  // Must be an ASSERT: indexing an empty list in the next line would be undefined.
  ASSERT_EQ(server().Requests().size(), 1u);
  EXPECT_EQ(server().Requests()[0].Body, body);
}

// Holds the whole request as bytes, because httpRequest would add a correct Content-Length and so
// could not express the broken framing.
struct FramingCase {
  const char* name;
  std::string request;  // sent as is, then the write side is closed
  int want_status;
  std::string want_description;
};

// When the end of a body is in doubt, the bytes after it can't be told from a next request, so the
// server has to answer once and close. Each row checks the error envelope, the Connection header
// and that nothing follows.
TEST_F(StandinHttp, RefusesBadFramingAndCloses) {
  // Ends after a header line and without the blank line, so that each row can add its own framing
  // headers and then close the head itself.
  const std::string head = "POST /bot" + token() +
                           "/getMe HTTP/1.1\r\nHost: x\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\n";
  // The size row announces 67,108,865 bytes, one more than 64 MiB, and sends none of them, so it
  // is refused by its announced length alone. The row with 70,000 letters contains no line end
  // after them, so its head never finishes.
  const FramingCase cases[] = {
      {"body shorter than Content-Length", head + "Content-Length: 10\r\n\r\na=1", 400,
       "Bad Request: the body ended before its announced length or was badly chunked"},
      {"bad chunk size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\na=1\r\n0\r\n\r\n", 400,
       "Bad Request: the body ended before its announced length or was badly chunked"},
      {"Content-Length that is not a number", head + "Content-Length: 3x\r\n\r\na=1", 400,
       "Bad Request: invalid Content-Length"},
      {"negative Content-Length", head + "Content-Length: -3\r\n\r\na=1", 400, "Bad Request: invalid Content-Length"},
      {"two different Content-Lengths", head + "Content-Length: 3\r\ncontent-length: 4\r\n\r\na=1", 400,
       "Bad Request: invalid Content-Length"},
      {"Content-Length beside chunked", head + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\na=1", 400,
       "Bad Request: unsupported Transfer-Encoding"},
      {"a transfer coding other than chunked", head + "Transfer-Encoding: gzip\r\n\r\na=1", 400,
       "Bad Request: unsupported Transfer-Encoding"},
      {"GET with a body", "GET /bot" + token() + "/getMe HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\na=1", 400,
       "Bad Request: a GET request cannot carry a body"},
      // A CR before the CRLF stays in the value, and a bare-LF line (a blank one too) is no
      // header line: the service judges the framing that the body is read by.
      {"a CR before the CRLF of Content-Length", head + "Content-Length: 3\r\r\n\r\na=1", 400,
       "Bad Request: invalid Content-Length"},
      {"a CR before the CRLF of Transfer-Encoding", head + "Transfer-Encoding: chunked\r\r\n\r\n3\r\na=1\r\n0\r\n\r\n",
       400, "Bad Request: unsupported Transfer-Encoding"},
      {"GET with a body after a bare-LF blank line",
       "GET /bot" + token() + "/getMe HTTP/1.1\r\nHost: x\n\nContent-Length: 3\r\n\r\na=1", 400,
       "Bad Request: a GET request cannot carry a body"},
      {"an HTTP method the service does not take", "PUT /bot" + token() + "/getMe HTTP/1.1\r\nHost: x\r\n\r\n", 405,
       "Method Not Allowed"},
      {"a malformed request line", "POST\r\n\r\n", 400, "Bad Request"},
      {"a head without end", head + std::string(70000, 'x'), 400, "Bad Request"},
      {"body too large", head + "Content-Length: 67108865\r\n\r\n", 413, "Request Entity Too Large"},
      {"target too long", "GET /bot" + token() + "/getMe?" + std::string(5000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
       414, "Request-URI Too Large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server().Port());
    client.send(c.request);
    // Comes after the whole request is written. Rows that promise more bytes than they send would
    // otherwise leave the server waiting for the rest.
    client.shutdownWrite();
    const RawAnswer a = client.readAnswer();
    EXPECT_EQ(a.status, c.want_status);
    EXPECT_EQ(a.body, refusal(c.want_status, c.want_description));
    EXPECT_EQ(a.header("Connection"), "close");
    // Leftover body bytes such as "a=1" must not be read as another request, which would bring a
    // second answer here.
    EXPECT_EQ(client.readToEnd(), "");
  }
}

// The chunks of 3 and 4 bytes, "a=1" and "&b=2", must be joined to the 7 bytes "a=1&b=2". The
// record holds the decoded body, without the chunk sizes.
TEST_F(StandinHttp, ChunkedBodiesAreDecoded) {
  RawClient client(server().Port());
  client.send("POST /bot" + token() +
              "/getMe HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n"
              "3\r\na=1\r\n4\r\n&b=2\r\n0\r\n\r\n");
  EXPECT_EQ(client.readAnswer().status, 200);
  ASSERT_EQ(server().Requests().size(), 1u);
  EXPECT_EQ(server().Requests()[0].Body, "a=1&b=2");
}

TEST_F(StandinHttp, RecordsExactRequestsWithoutTheToken) {
  // Expect: 100-continue makes the client wait for the interim answer before the body.
  RawClient client(server().Port());
  // The odd name case, the order and the extra blanks are deliberate. Names and order must be
  // recorded as sent, while "  spaced  " loses the blanks around it. The token stands in both the
  // path and the query, and both places must be masked.
  client.send("POST /bot" + token() + "/getMe?t=" + token() +
              " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              "Zeta: last-first\r\nalpha:  spaced  \r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 11\r\nExpect: 100-continue\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(client.readAnswer().status, 100);
  // The body ends in "%A", one hex digit short, so the answer is a 400. It must be recorded
  // unchanged all the same, because recording does not depend on the form being valid.
  client.send("a=1&b=%C3%A");  // 11 bytes, a malformed form
  const RawAnswer a = client.readAnswer();
  EXPECT_EQ(a.status, 400);
  // A token that is not the server's own is masked too, since it may be somebody's real one typed
  // at the wrong server. The method name is still recorded, with TokenMatched false.
  EXPECT_EQ(send("POST", "/bot123456789:some-other-secret/getMe").status, 401);
  EXPECT_EQ(send("GET", "/favicon.ico").status, 404);

  const auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 3u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.HTTPMethod, "POST");
  EXPECT_EQ(r.Path, "/bot<token>/getMe?t=<token>");
  EXPECT_EQ(r.BotMethod, "getMe");
  EXPECT_TRUE(r.TokenMatched);
  const std::vector<std::pair<std::string, std::string>> want_headers = {
      {"Host", "127.0.0.1"},    {"Zeta", "last-first"},
      {"alpha", "spaced"},      {"Content-Type", "application/x-www-form-urlencoded"},
      {"Content-Length", "11"}, {"Expect", "100-continue"},
      {"Connection", "close"}};
  EXPECT_EQ(r.Headers, want_headers);
  EXPECT_EQ(r.Body, "a=1&b=%C3%A");

  EXPECT_EQ(requests[1].Path, "/bot<token>/getMe");
  EXPECT_FALSE(requests[1].TokenMatched);
  EXPECT_EQ(requests[1].BotMethod, "getMe");
  EXPECT_EQ(requests[2].Path, "/favicon.ico");
  EXPECT_EQ(requests[2].BotMethod, "");
  for (const auto& req : requests) {
    // The first 10 characters are the nine-digit bot id and the colon, so this looks for the
    // secret part alone. The id is no secret: getMe returns it.
    EXPECT_THAT(req.Path, Not(HasSubstr(token().substr(10))));
    EXPECT_THAT(req.Path, Not(HasSubstr("some-other-secret")));
  }
}

// Every byte of `text` as a "%XX" escape.
std::string escapeAll(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char shifted right would index before the start of kHex.
  // As an example, ':' is 0x3A, so the high half gives '3', the low half 10 gives 'A', and the
  // result is "%3A".
  for (const unsigned char c : text) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A client may percent-encode the token in many ways that decode to the same text. Masking has to
// recognise the decoded token and yet leave the rest of the path as it was typed, so "/%62ot"
// stays and is not turned into "/bot".
TEST_F(StandinHttp, RecordsNoSpellingOfTheToken) {
  const std::string t = token();
  const std::string all = escapeAll(t);
  // Escapes just the first character, so a token starting with 1 starts with "%31" and goes on
  // unescaped. A comparison with either the plain or the fully escaped token would miss it.
  const std::string first = escapeAll(t.substr(0, 1)) + t.substr(1);
  struct Case {
    const char* name;
    std::string target;
    int want_status;
    const char* want_path;
  };
  // The row with a lone percent sign is refused as malformed, but the token that follows the bad
  // escape must still be found and masked.
  const Case cases[] = {
      {"every byte escaped, the prefix too", "/%62ot" + all + "/getMe", 200, "/%62ot<token>/getMe"},
      {"one byte escaped", "/bot" + first + "/getMe", 200, "/bot<token>/getMe"},
      {"escaped in the query", "/bot" + t + "/getMe?a=1&t=" + all + "&b=" + first, 200,
       "/bot<token>/getMe?a=1&t=<token>&b=<token>"},
      {"a wrong token with the right one in the query", "/bot1:x/getMe?t=" + all, 401, "/bot<token>/getMe?t=<token>"},
      {"in a file path", "/file/bot" + all + "/x/" + first, 404, "/file/bot<token>/x/<token>"},
      {"not under /bot", "/other/" + all, 404, "/other/<token>"},
      {"a lone %", "/bot" + t + "/getMe?p=%&q=" + all, 400, "/bot<token>/getMe?p=%&q=<token>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row, so that the one recorded request below belongs to this row.
    server().ClearRequests();
    EXPECT_EQ(send("GET", c.target).status, c.want_status);
    const auto requests = server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, c.want_path);
  }
}

// The shape is a number, a colon and a secret of letters, digits, '-' or '_'. A token that breaks
// it gets the longer message, while a well-formed wrong one gets the plain 401. An empty token is
// neither; the first table shows it as a 404.
TEST_F(StandinHttp, ATokenOfTheWrongShapeIsNamedInvalid) {
  const std::string invalid = refusal(401, "Unauthorized: invalid token specified");
  const AnswerCase cases[] = {
      {"no colon", "POST", "/botnotatoken/getMe", "", "", 401, invalid},
      {"no id", "POST", "/bot:abc/getMe", "", "", 401, invalid},
      {"an id that is no number", "POST", "/bot12a:abc/getMe", "", "", 401, invalid},
      {"nothing after the colon", "POST", "/bot123:/getMe", "", "", 401, invalid},
      {"a dot in the secret", "POST", "/bot123:a.b/getMe", "", "", 401, invalid},
      {"an id of 20 digits", "POST", "/bot12345678901234567890:abc/getMe", "", "", 401, invalid},
      {"the right shape, a wrong secret", "POST", "/bot123:a-b_C9/getMe", "", "", 401, refusal(401, "Unauthorized")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RawAnswer a = send(c.method, c.target, c.headers, c.body);
    EXPECT_EQ(a.status, c.want_status);
    EXPECT_EQ(a.body, c.want_body);
  }
}

struct FaultCase {
  const char* name;
  Fault fault;
  int want_status;        // 0: no answer at all
  std::string want_body;  // whole; a cut answer brings its first half
  const char* want_type = "application/json";
  // When set, half of want_body arrives while Content-Length still announces the whole, as when a
  // connection breaks in mid-answer.
  bool want_cut = false;
};

// Injects one fault per row and sends one getMe. The answer must show the fault's status, type and
// body, with the method's normal answer where the fault does not replace it.
TEST_F(StandinHttp, EachFaultKindReachesTheWire) {
  const FaultCase cases[] = {
      {"status gets a fitting envelope",
       {.Send = faults::Answer{.Status = 429}},
       429,
       refusal(429, "Too Many Requests")},
      {"status with a body", {.Send = faults::Answer{.Status = 500, .Body = "oops"}}, 500, "oops"},
      {"body alone is a 200", {.Send = faults::Answer{.Body = R"({"ok":true})"}}, 200, R"({"ok":true})"},
      {"a delay keeps the normal answer", {.Delay = std::chrono::milliseconds(1)}, 200, kGetMeBody},
      {"not JSON",
       {.Send = faults::NotJSON{}},
       200,
       "<!DOCTYPE html>\n<html><head><title>Stand-in</title></head>"
       "<body><p>This answer is deliberately not JSON.</p></body></html>\n",
       "text/html; charset=utf-8"},
      {"body cut short", {.Send = faults::CutBody{}}, 200, kGetMeBody, "application/json", true},
      {"dropped connection", {.Send = faults::DropConnection{}}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearFaults();
    // InjectFault returns an error that tests false when the fault was accepted. Without this
    // check a refused fault would look like a wrong answer further down.
    ASSERT_FALSE(server().InjectFault(c.fault));
    RawClient client(server().Port());
    client.send(httpRequest("POST", "/bot{T}/getMe", token()));
    // Reads raw bytes here, because readAnswer would return status 0 for a partial head as well.
    // The fault must close the connection without sending a single byte.
    if (c.want_status == 0) {
      EXPECT_EQ(client.readToEnd(), "");
      continue;
    }
    const RawAnswer a = client.readAnswer();
    EXPECT_EQ(a.status, c.want_status);
    // The division rounds down. The getMe body of 100 bytes is cut after 50, so a client gets
    // broken JSON under a status of 200.
    EXPECT_EQ(a.body, c.want_cut ? c.want_body.substr(0, c.want_body.size() / 2) : c.want_body);
    EXPECT_EQ(a.header("Content-Type"), c.want_type);
    // The full size is announced even for the cut answer. This is how a client can notice the
    // loss, and how complete becomes false.
    EXPECT_EQ(a.header("Content-Length"), std::to_string(c.want_body.size()));
    EXPECT_EQ(a.complete, !c.want_cut);
    EXPECT_EQ(client.readToEnd(), "");
  }
}

struct StreamedFaultCase {
  const char* name;
  Fault fault;
  std::size_t want_length;  // announced
  std::size_t want_sent;    // bytes of the body that arrive before the connection closes
};

// Covers answers whose body is missing or generated. DropAfterHeaders sends the head of the normal
// answer, with its full length, and then closes; LargeBody delivers exactly the number of bytes
// asked for.
TEST_F(StandinHttp, StreamsHeadersAloneOrALargeGeneratedBody) {
  const StreamedFaultCase cases[] = {
      {"headers then nothing", {.Send = faults::DropAfterHeaders{}}, kGetMeBody.size(), 0},
      {"large body", {.Send = faults::LargeBody{.Bytes = 300'000}}, 300'000, 300'000},
      {"smallest large body", {.Send = faults::LargeBody{.Bytes = 64}}, 64, 64},
      {"large body with a status", {.Send = faults::LargeBody{.Status = 502, .Bytes = 1000}}, 1000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server().ClearFaults();
    ASSERT_FALSE(server().InjectFault(c.fault));
    RawClient client(server().Port());
    client.send(httpRequest("POST", "/bot{T}/getMe", token()));
    const RawAnswer a = client.readAnswer();
    // Null when the row holds another kind of fault. It then stands for DropAfterHeaders, which
    // keeps the normal status 200 and the normal length.
    const auto* large = std::get_if<faults::LargeBody>(&c.fault.Send);
    EXPECT_EQ(a.status, large != nullptr ? large->Status : 200);
    EXPECT_EQ(a.header("Content-Length"), std::to_string(c.want_length));
    EXPECT_EQ(a.complete, c.want_sent == c.want_length);
    EXPECT_EQ(a.body.size(), c.want_sent);
    if (large == nullptr) {
      EXPECT_EQ(a.body, kGetMeBody.substr(0, c.want_sent));
    } else {
      // The JSON around the filler takes 23 bytes, 21 before it and 2 after it. A body of 64 bytes
      // therefore holds 41 letters, and one of 1000 holds 977.
      const std::string whole = R"({"ok":true,"result":")" + std::string(c.want_length - 23, 'a') + R"("})";
      // A plain truth check with a short excerpt, because EXPECT_EQ would print both strings in
      // full on a failure, 300,000 bytes each.
      EXPECT_TRUE(a.body == whole.substr(0, c.want_sent)) << a.body.substr(0, 40);
    }
    EXPECT_EQ(client.readToEnd(), "");
  }
}

// Three faults wait at once. A request takes the first injected one that fits its method, and a
// fault is gone after its count is used up, which is one use unless stated.
TEST_F(StandinHttp, FaultsApplyToTheirMethodForTheirCount) {
  ASSERT_FALSE(server().InjectFault({.Method = "sendMessage", .Send = faults::Answer{.Status = 502}}));
  ASSERT_FALSE(server().InjectFault({.Method = "getMe", .Send = faults::Answer{.Status = 409}, .Count = 2}));
  ASSERT_FALSE(server().InjectFault(
      {.Send = faults::Answer{.Status = 503}}));  // any bot method, after the getMe fault is used up
  EXPECT_EQ(send("POST", "/getMe").status, 404);  // not a bot path: the catch-all fault stays
  // The getMe fault serves two requests, then the one without a method serves the third, and the
  // fourth gets the normal answer. The sendMessage fault is passed over and still waits.
  const int want[] = {409, 409, 503, 200};
  for (const int status : want) EXPECT_EQ(send("POST", "/bot{T}/getMe").status, status);
  EXPECT_EQ(send("POST", "/bot{T}/sendMessage").status, 502);
  // The refusal comes from the method itself, which shows that the 502 was used once and that no
  // other fault is left.
  EXPECT_EQ(send("POST", "/bot{T}/sendMessage").body,
            refusal(400, "Bad Request: chat_id is empty"));  // the method again
}

// A refused fault must leave nothing behind. The last line proves it, as a getMe after all the
// refusals is answered normally.
TEST_F(StandinHttp, RefusesInvalidFaults) {
  struct Case {
    Fault fault;
    const char* want;
  };
  // The size rows sit on both edges: 63 is one below the minimum, and (16 << 30) + 1 is one above
  // 17,179,869,184. The 64-bit type is needed because 16 << 30 does not fit a 32-bit int. Statuses
  // 100, 204 and 600 each break the same rule in a different way.
  const Case cases[] = {
      {{.Count = 0}, "standin: a fault's count must be at least 1"},
      {{.Send = faults::Answer{.Status = 204}},
       "standin: a fault's status must be 0 or 200..599 other than 204, 205 and 304"},
      {{.Send = faults::EmptyBody{.Status = 100}},
       "standin: a fault's status must be 0 or 200..599 other than 204, 205 and 304"},
      {{.Send = faults::LargeBody{.Status = 600, .Bytes = 64}},
       "standin: a fault's status must be 0 or 200..599 other than 204, 205 and 304"},
      {{.Send = faults::Answer{}}, "standin: a fault's answer of status 200 needs a body"},
      {{.Delay = std::chrono::milliseconds(-1)}, "standin: a fault's delay must be 0 to one hour"},
      {{.Delay = std::chrono::hours(2)}, "standin: a fault's delay must be 0 to one hour"},
      {{.Send = faults::LargeBody{.Bytes = 63}}, "standin: a fault's large body must be 64 bytes to 16 GiB"},
      {{.Send = faults::LargeBody{.Bytes = -1}}, "standin: a fault's large body must be 64 bytes to 16 GiB"},
      {{.Send = faults::LargeBody{.Bytes = (std::int64_t{16} << 30) + 1}},
       "standin: a fault's large body must be 64 bytes to 16 GiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(server().InjectFault(c.fault).message(), c.want);
  }
  EXPECT_EQ(send("POST", "/bot{T}/getMe").status, 200);
}

TEST_F(StandinHttp, ServesManyKeepAliveConnectionsAtOnce) {
  // Each connection stays open while the next is served: a fixed pool smaller than this
  // would leave the later ones waiting until the client's receive timeout fails them.
  constexpr int kConnections = 40;
  // RawClient can be neither copied nor moved, so the vector holds pointers. They also keep the
  // sockets open until the test ends, which is the point of it.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kConnections; ++i) {
    SCOPED_TRACE(i);
    clients.push_back(std::make_unique<RawClient>(server().Port()));
    clients.back()->send(httpRequest("GET", "/bot{T}/getMe", token(), "", "", true));
    const RawAnswer a = clients.back()->readAnswer();
    ASSERT_EQ(a.status, 200);
    // The request did not ask for a close, so no Connection header is expected. The error answers
    // of the framing test do carry one.
    EXPECT_EQ(a.header("Connection"), "<absent>");
  }
  // Pipelined requests on one connection come back in order.
  const std::string two = httpRequest("GET", "/bot{T}/getMe", token(), "", "", true) +
                          httpRequest("GET", "/bot{T}/nope", token(), "", "", true);
  // Both requests go out in one write. The first readAnswer may receive both answers at once and
  // keeps the second in pending_ for the next call.
  clients[0]->send(two);
  EXPECT_EQ(clients[0]->readAnswer().body, kGetMeBody);
  EXPECT_EQ(clients[0]->readAnswer().status, 404);
  // One request per connection and the two pipelined ones make 42. Keep-alive must not merge or
  // drop records.
  EXPECT_EQ(server().Requests().size(), kConnections + 2u);
}

// ---- control endpoint -----------------------------------------------------------------

TEST_F(StandinHttp, ControlEndpointNeedsItsKey) {
  // The complete header line, ready to be passed as extra headers. The table below holds pointers
  // into this string, so it must stay unchanged while the table is in use.
  const std::string key = "X-Standin-Key: " + server().Options().ControlKey + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  // A missing or wrong key is a 401 before anything else is looked at; with the key, an unknown
  // path is a 404 and a wrong HTTP method a 405. In the good row, keys set to false or 0 count as
  // not given, so they do not clash with the status and body beside them.
  const AnswerCase cases[] = {
      {"no key", "POST", "/control/clear", "", "", 401, refusal(401, "Unauthorized")},
      {"wrong key", "POST", "/control/clear", "X-Standin-Key: 0123456789\r\n", "", 401, refusal(401, "Unauthorized")},
      {"key in another header", "POST", "/control/clear", "X-Standin-Token: 0123456789\r\n", "", 401,
       refusal(401, "Unauthorized")},
      {"unknown control path", "GET", "/control/nothing", key.c_str(), "", 404, refusal(404, "Not Found")},
      {"wrong HTTP method", "GET", "/control/fault", key.c_str(), "", 405, refusal(405, "Method Not Allowed")},
      {"not JSON", "POST", "/control/fault", key.c_str(), "status=500", 400,
       refusal(400, "Bad Request: the fault is not valid JSON")},
      {"not an object", "POST", "/control/fault", key.c_str(), "[]", 400,
       refusal(400, "Bad Request: the fault must be a JSON object")},
      {"unknown key", "POST", "/control/fault", key.c_str(), R"({"stauts":500})", 400,
       refusal(400, R"(Bad Request: unknown fault key \"stauts\")")},
      {"wrong type", "POST", "/control/fault", key.c_str(), R"({"status":"500"})", 400,
       refusal(400, R"(Bad Request: fault key \"status\" must be an integer 0..999)")},
      {"invalid fault", "POST", "/control/fault", key.c_str(), R"({"status":204})", 400,
       refusal(400, "Bad Request: a fault's status must be 0 or 200..599 other than 204, 205 and 304")},
      {"two things to send", "POST", "/control/fault", key.c_str(), R"({"cut_body":true,"drop_connection":true})", 400,
       refusal(400, R"(Bad Request: fault keys \"cut_body\" and \"drop_connection\" cannot go together)")},
      {"a status where none goes", "POST", "/control/fault", key.c_str(), R"({"not_json":true,"status":502})", 400,
       refusal(400, R"(Bad Request: fault keys \"not_json\" and \"status\" cannot go together)")},
      {"a body where none goes", "POST", "/control/fault", key.c_str(), R"({"empty_body":true,"body":"x"})", 400,
       refusal(400, R"(Bad Request: fault keys \"empty_body\" and \"body\" cannot go together)")},
      {"good fault", "POST", "/control/fault", key.c_str(),
       R"({"method":"getMe","status":418,"body":"teapot","delay_ms":0,"cut_body":false,)"
       R"("drop_connection":false,"not_json":false,"count":2,"drop_after_headers":false,"large_body_bytes":0})",
       200, R"({"ok":true,"result":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RawAnswer a = send(c.method, c.target, c.headers, c.body);
    EXPECT_EQ(a.status, c.want_status);
    EXPECT_EQ(a.body, c.want_body);
  }
  EXPECT_TRUE(server().Requests().empty());  // control requests are not recorded
  // The good fault has a count of 2 and must serve exactly these two requests. The refused ones in
  // the table must not have queued anything before it, or the first answer would differ.
  for (int i = 0; i < 2; ++i) {
    const RawAnswer a = send("POST", "/bot{T}/getMe");
    EXPECT_EQ(a.status, 418);
    EXPECT_EQ(a.body, "teapot");
  }
  EXPECT_EQ(send("POST", "/bot{T}/getMe").status, 200);
  // Status 200 alone keeps the method's own answer.
  ASSERT_EQ(send("POST", "/control/fault", key, R"({"method":"getMe","status":200})").status, 200);
  // This differs from InjectFault, which refuses an answer of status 200 without a body.
  EXPECT_EQ(send("POST", "/bot{T}/getMe").body, kGetMeBody);
}

// Leaves two recorded requests and one unused fault, reads the list as JSON, then checks that one
// clear removes both kinds of state.
TEST_F(StandinHttp, ControlEndpointListsAndClearsRequests) {
  const std::string key = "X-Standin-Key: " + server().Options().ControlKey + "\r\n";
  ASSERT_EQ(send("POST", "/bot{T}/getMe", "Content-Type: application/x-www-form-urlencoded\r\n", "t=%C3%A9").status,
            200);
  // The body ends in the raw byte 0xFF. It passes as a form value but is not valid UTF-8, so it
  // can't stand in a JSON string.
  ASSERT_EQ(send("POST", "/bot{T}/getMe", "Content-Type: application/x-www-form-urlencoded\r\n", "t=\xff").status, 200);
  ASSERT_EQ(send("POST", "/control/fault", key, R"({"status":500})").status, 200);

  const RawAnswer a = send("GET", "/control/requests", key);
  ASSERT_EQ(a.status, 200);
  EXPECT_THAT(a.body, Not(HasSubstr(token())));
  // The list and the string views taken from it point into memory owned by this parser, so it has
  // to outlive them and must not parse again in between.
  simdjson::dom::parser parser;
  simdjson::dom::array list;
  ASSERT_EQ(parser.parse(a.body).get(list), simdjson::SUCCESS) << a.body;
  // Two, not three: posting the fault was a control request, and those are left out of the list.
  ASSERT_EQ(list.size(), 2u);
  std::string_view path, bot_method, body, body64;
  bool matched = false;
  ASSERT_EQ(list.at(0)["path"].get(path), simdjson::SUCCESS);
  ASSERT_EQ(list.at(0)["bot_method"].get(bot_method), simdjson::SUCCESS);
  ASSERT_EQ(list.at(0)["token_matched"].get(matched), simdjson::SUCCESS);
  ASSERT_EQ(list.at(0)["body"].get(body), simdjson::SUCCESS);
  ASSERT_EQ(list.at(0)["body_base64"].get(body64), simdjson::SUCCESS);
  EXPECT_EQ(path, "/bot<token>/getMe");
  EXPECT_EQ(bot_method, "getMe");
  EXPECT_TRUE(matched);
  // The body is listed as it was sent, with its escapes still in place and not decoded.
  EXPECT_EQ(body, "t=%C3%A9");
  EXPECT_EQ(body64, "dD0lQzMlQTk=");
  std::string_view header_name;
  // Headers are listed as pairs of name and value, in an array and not an object, so order and
  // duplicates survive. Host comes first because httpRequest writes it first.
  ASSERT_EQ(list.at(0)["headers"].at(0).at(0).get(header_name), simdjson::SUCCESS);
  EXPECT_EQ(header_name, "Host");
  // Bytes that are not UTF-8 come only as base64.
  EXPECT_EQ(list.at(1)["body"].error(), simdjson::NO_SUCH_FIELD);
  ASSERT_EQ(list.at(1)["body_base64"].get(body64), simdjson::SUCCESS);
  // The three bytes 74 3D FF in hex give the four characters "dD3/", without padding. The exact
  // body is thus available even where the text field is left out.
  EXPECT_EQ(body64, "dD3/");

  ASSERT_EQ(send("POST", "/control/clear", key).status, 200);
  EXPECT_TRUE(server().Requests().empty());
  EXPECT_EQ(send("POST", "/bot{T}/getMe").status, 200);  // the fault went too
}

// ---- start, settings, stop ------------------------------------------------------------

TEST(StandinStart, RefusesBadOptions) {
  // Kept running through the whole test, so that the last row can ask for a port that is surely
  // taken.
  auto [running, running_err] = Server::Start({.Token = "1:x", .TLS = false});
  ASSERT_FALSE(running_err) << running_err;
  struct Case {
    Options options;
    std::string want;
  };
  // TLS is on unless a row turns it off, so the rows with certificate files but no TLS say so.
  // Percent signs are refused in a token as well, since "%2F" would decode to a slash and change
  // the path.
  const Case cases[] = {
      {{}, "standin: the token is empty"},
      {{.Token = "1:a/b"}, "standin: the token holds a character that cannot stand in a URL path"},
      {{.Token = "1:a b"}, "standin: the token holds a character that cannot stand in a URL path"},
      {{.Token = "1:a%2F"}, "standin: the token holds a character that cannot stand in a URL path"},
      {{.Token = "1:\xc3\xa9"}, "standin: the token holds a character that cannot stand in a URL path"},
      {{.Token = "1:x", .Host = "127.0.0.1/x"}, "standin: the host must be an IP address or a host name"},
      {{.Token = "1:x", .Host = ""}, "standin: the host must be an IP address or a host name"},
      {{.Token = "1:x", .Port = 65536}, "standin: the port must be 0..65535"},
      {{.Token = "1:x", .CertFile = "c.pem"}, "standin: CertFile and KeyFile go together"},
      {{.Token = "1:x", .TLS = false, .CertFile = "c.pem", .KeyFile = "k.pem"},
       "standin: CertFile and KeyFile need TLS"},
      {{.Token = "1:x", .ControlKey = "short"}, "standin: the control key must be 8 to 256 letters, digits or ._+/=-"},
      {{.Token = "1:x", .ControlKey = "has space in it"},
       "standin: the control key must be 8 to 256 letters, digits or ._+/=-"},
      {{.Token = "1:x", .WebhookHost = "example.com/x"}, "standin: the webhook host must be a host name"},
      {{.Token = "1:x", .WebhookHost = ""}, "standin: the webhook host must be a host name"},
      {{.Token = "1:x", .Port = running->Port(), .TLS = false},
       "standin: cannot listen on 127.0.0.1:" + std::to_string(running->Port())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto [server, err] = Server::Start(c.options);
    // A failed start must return no server at all, and the message must be exact.
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(err.message(), c.want);
  }
  // Stands apart from the table because just the start of the message is fixed. The reason after
  // the colon is not pinned down.
  auto [missing, missing_err] =
      Server::Start({.Token = "1:x", .CertFile = "/nonexistent/c.pem", .KeyFile = "/nonexistent/k.pem"});
  EXPECT_EQ(missing, nullptr);
  EXPECT_THAT(missing_err.message(), StartsWith("standin: cannot load the certificate /nonexistent/c.pem: "));
}

TEST(StandinStart, FillsDefaultsAndWritesSettingsWithoutTheToken) {
  const std::string token = madeUpToken();
  auto [server, err] = Server::Start({.Token = token, .TLS = false});
  ASSERT_FALSE(err) << err;
  const Options& o = server->Options();
  // The bot id is the number before the colon of the token. The second server below has no number
  // there and gets 1.
  EXPECT_EQ(o.BotID, 123456789);
  EXPECT_EQ(o.ChatID, 100000001);
  EXPECT_EQ(o.Port, server->Port());
  // The regex must match the whole key, so a generated key is exactly 48 lowercase hex digits.
  EXPECT_THAT(o.ControlKey, ::testing::MatchesRegex("[0-9a-f]{48}"));
  EXPECT_EQ(server->BaseURL(), "http://127.0.0.1:" + std::to_string(server->Port()));
  EXPECT_EQ(server->CAFile(), "");
  const Seeds& s = server->Seeds();
  // Compared as one string, so the order of the lines, the empty CA line without TLS and the last
  // line break are all part of the contract.
  EXPECT_EQ(server->Settings(),
            "LARKWIRE_API_URL=" + server->BaseURL() + "\nLARKWIRE_CA_FILE=\n" +
                "LARKWIRE_CHAT_ID=100000001\nLARKWIRE_STANDIN_CONTROL_KEY=" + o.ControlKey + "\n" +
                "LARKWIRE_REPLY_MESSAGE_ID=1\nLARKWIRE_PHOTO_FILE_ID=" + s.PhotoFileID + "\n" +
                "LARKWIRE_DOCUMENT_FILE_ID=" + s.DocumentFileID + "\nLARKWIRE_AUDIO_FILE_ID=" + s.AudioFileID +
                "\nLARKWIRE_VOICE_FILE_ID=" + s.VoiceFileID + "\n" + "LARKWIRE_VIDEO_FILE_ID=" + s.VideoFileID +
                "\nLARKWIRE_VIDEO_NOTE_FILE_ID=" + s.VideoNoteFileID + "\nLARKWIRE_STICKER_FILE_ID=" + s.StickerFileID +
                "\n" + "LARKWIRE_WEBHOOK_HOST=example.com\nLARKWIRE_ANIMATION_FILE_ID=" + s.AnimationFileID +
                "\nLARKWIRE_GROUP_CHAT_ID=-1001000000001\n");
  EXPECT_THAT(server->Settings(), Not(HasSubstr(token.substr(10))));

  // Values given by the caller must be kept as they are, even a negative chat id, and must not be
  // replaced by defaults.
  auto [named, named_err] =
      Server::Start({.Token = "not-numeric:x", .ChatID = -5, .TLS = false, .ControlKey = "key-of-mine"});
  ASSERT_FALSE(named_err) << named_err;
  EXPECT_EQ(named->Options().BotID, 1);
  EXPECT_EQ(named->Options().ChatID, -5);
  EXPECT_EQ(named->Options().ControlKey, "key-of-mine");
}

// Stop has to end two kinds of connection that would otherwise last: one that is open with nothing
// to do, and one whose request is held back by a fault's delay.
TEST(StandinStop, EndsIdleAndWaitingConnections) {
  const std::string token = madeUpToken();
  auto [server, err] = Server::Start({.Token = token, .TLS = false});
  ASSERT_FALSE(err) << err;
  RawClient idle(server->Port());
  idle.send(httpRequest("GET", "/bot{T}/getMe", token, "", "", true));
  // Reading the answer first makes sure that this connection is idle, and that the delay injected
  // next can't hit its request.
  ASSERT_EQ(idle.readAnswer().status, 200);

  ASSERT_FALSE(server->InjectFault({.Delay = std::chrono::hours(1)}));
  RawClient waiting(server->Port());
  waiting.send(httpRequest("POST", "/bot{T}/getMe", token));
  // The request is recorded just before its delay starts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server->Requests().size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // One record is from the idle connection and one from the waiting request. Stopping before the
  // second exists would not test a request that is being delayed.
  ASSERT_EQ(server->Requests().size(), 2u);

  server->Stop();
  // The delayed request gets no answer, just a closed connection. Stop cuts the delay of one hour
  // short and does not wait for it.
  EXPECT_EQ(waiting.readToEnd(), "");
  EXPECT_EQ(idle.readToEnd(), "");
  server->Stop();  // again: nothing happens
  // Port still returns the old number after Stop, and nothing listens there any more.
  EXPECT_FALSE(RawClient(server->Port()).connected());
}

// ---- TLS --------------------------------------------------------------------------------

struct CurlAnswer {
  CURLcode code = CURLE_OK;
  // A long because libcurl writes the response code through a pointer to long. It stays 0 when the
  // handshake fails and no HTTP answer arrives.
  long status = 0;
  std::string body;
};

CurlAnswer curlGet(const std::string& url, const std::string& ca_file) {
  CurlAnswer a;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Without a CA file, libcurl falls back on its default trust store, which is what the last row
  // of the TLS test needs.
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // The plus sign turns the lambda into a plain function pointer. curl_easy_setopt takes variable
  // arguments and would otherwise be handed the lambda object itself.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        // Any other number tells libcurl that the write failed and makes it abort the transfer.
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  a.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
  curl_easy_cleanup(curl);
  return a;
}

// Checks that the certificate is accepted with the server's own CA file and rejected without it,
// and that the key files are private and are removed at the end.
TEST(StandinTLS, VerifiesWithItsCAFileOnly) {
  const std::string token = madeUpToken();
  auto [server, err] = Server::Start({.Token = token});
  ASSERT_FALSE(err) << err;
  const std::string ca = server->CAFile();
  const std::filesystem::path dir = std::filesystem::path(ca).parent_path();
  EXPECT_THAT(server->BaseURL(), StartsWith("https://127.0.0.1:"));
  // The line breaks on both sides make sure that the setting is a whole line and not part of a
  // longer one.
  EXPECT_THAT(server->Settings(), HasSubstr("\nLARKWIRE_CA_FILE=" + ca + "\n"));
  struct stat key_stat {};
  ASSERT_EQ(::stat((dir / "key.pem").c_str(), &key_stat), 0);
  // The mask drops the file type bits, which st_mode holds as well. The key must be readable and
  // writable by its owner alone, and the directory closed to others.
  EXPECT_EQ(key_stat.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &key_stat), 0);
  EXPECT_EQ(key_stat.st_mode & 0777, 0700u);

  const std::string port = std::to_string(server->Port());
  struct Case {
    const char* name;
    std::string url;
    std::string ca_file;
    CURLcode want;
  };
  // The address and the name both have to be covered by the certificate, because libcurl checks
  // the host it was asked for. The last row must fail, since the default store does not know this
  // CA.
  const Case cases[] = {
      {"IP address with the CA file", server->BaseURL() + "/bot" + token + "/getMe", ca, CURLE_OK},
      {"localhost with the CA file", "https://localhost:" + port + "/bot" + token + "/getMe", ca, CURLE_OK},
      {"the system's trust store", server->BaseURL() + "/bot" + token + "/getMe", "", CURLE_PEER_FAILED_VERIFICATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CurlAnswer a = curlGet(c.url, c.ca_file);
    EXPECT_EQ(a.code, c.want) << curl_easy_strerror(a.code);
    // A failed handshake leaves no status or body to compare.
    if (c.want == CURLE_OK) {
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(a.body, kGetMeBody);
    }
  }

  // A second service can serve the same pair from files.
  auto [copy, copy_err] = Server::Start({.Token = token, .CertFile = ca, .KeyFile = (dir / "key.pem").string()});
  ASSERT_FALSE(copy_err) << copy_err;
  EXPECT_EQ(copy->CAFile(), ca);
  EXPECT_EQ(curlGet(copy->BaseURL() + "/bot" + token + "/getMe", ca).body, kGetMeBody);
  // The order matters: the copy stops while the first server still runs, so the file can vanish
  // here just if the copy removed it. Afterwards the first server's own stop must delete the whole
  // directory.
  copy->Stop();
  EXPECT_TRUE(std::filesystem::exists(ca));  // not its files to remove

  server->Stop();
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace larkwire::standin
