// Requests through an HTTP proxy, named in the options or by the usual
// environment variables, to a plain-HTTP stand-in on loopback.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "larkwire/bot.hpp"
#include "test_support.hpp"

namespace larkwire {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// A forward proxy for plain HTTP that serves one request per connection: it
// takes the absolute-form request, sends it on to its target in origin form and
// relays the answer back. It records each request line it was given.
class TinyProxy {
 public:
  explicit TinyProxy(int upstream_port) : upstream_port_(upstream_port) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "proxy cannot listen";
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TinyProxy() {
    ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
  }
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requestLines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void serve() {
    for (;;) {
      int client = ::accept(listen_fd_, nullptr, nullptr);
      if (client < 0) return;
      relay(client);
      ::close(client);
    }
  }

  static bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void relay(int client) {
    std::string in;
    char buf[16384];
    std::size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t body_len = 0;
    if (auto at = in.find("Content-Length: "); at != std::string::npos && at < head_end) {
      body_len = std::stoul(in.substr(at + 16));
    }
    while (in.size() < head_end + 4 + body_len) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
    const std::size_t line_end = in.find("\r\n");
    const std::string line = in.substr(0, line_end);
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    // "POST http://host:port/path HTTP/1.1" -> "POST /path HTTP/1.1", one exchange per connection.
    const std::size_t target = line.find(' ') + 1;
    const std::size_t path = line.find('/', line.find("//", target) + 2);
    std::string out = line.substr(0, target) + line.substr(path) + "\r\nConnection: close" + in.substr(line_end);

    int up = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(upstream_port_));
    if (::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && sendAll(up, out)) {
      for (ssize_t n; (n = ::recv(up, buf, sizeof buf, 0)) > 0;) {
        if (!sendAll(client, {buf, static_cast<std::size_t>(n)})) break;
      }
    }
    ::close(up);
  }

  int upstream_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Sets (or, with nullptr, unsets) an environment variable for the life of the scope.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class Proxies : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [server, err] = standin::Server::Start({.Token = token_, .TLS = false});
    ASSERT_FALSE(err) << err;
    server_ = std::move(server);
  }

  // getMe through a new client with these options; the bot's target URL as the proxy saw it.
  Error getMe(HttpOptions options) {
    options.BaseURL = server_->BaseURL();
    return NewBotAPIWithClient(token_, std::make_shared<HttpClient>(options)).error;
  }
  std::string getMeURL() const { return "POST " + server_->BaseURL() + "/bot" + token_ + "/getMe HTTP/1.1"; }

  std::string token_ = testing::randomToken();
  std::unique_ptr<standin::Server> server_;
  // Loopback is never exempt here, whatever the machine's settings say.
  EnvScope no_proxy_{"no_proxy", nullptr};
  EnvScope no_proxy_upper_{"NO_PROXY", nullptr};
};

TEST_F(Proxies, TheOptionsProxyCarriesTheRequests) {
  TinyProxy proxy(server_->Port());
  EXPECT_FALSE(getMe({.Proxy = proxy.url()}));
  EXPECT_THAT(proxy.requestLines(), ElementsAre(getMeURL()));
}

TEST_F(Proxies, TheEnvironmentsProxyIsUsedWhenTheOptionsNameNone) {
  struct Case {
    const char* name;
    const char* no_proxy;
    std::size_t want_proxied;
  };
  const Case cases[] = {
      {"http_proxy", nullptr, 1},
      {"all_proxy", nullptr, 1},
      {"http_proxy", "127.0.0.1", 0},  // no_proxy exempts the host
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.no_proxy ? " with no_proxy" : ""));
    TinyProxy proxy(server_->Port());
    EnvScope proxy_env(c.name, proxy.url().c_str());
    EnvScope no_proxy("no_proxy", c.no_proxy);
    EXPECT_FALSE(getMe({}));
    EXPECT_EQ(proxy.requestLines().size(), c.want_proxied);
    if (c.want_proxied > 0) {
      EXPECT_THAT(proxy.requestLines()[0], StartsWith("POST http://127.0.0.1:"));
    }
  }
}

TEST_F(Proxies, AProxyThatIsNotListeningFailsTheRequestWithoutTheToken) {
  // Port 1 on loopback refuses connections.
  Error err = getMe({.Proxy = "http://127.0.0.1:1"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.kind(), ErrorKind::Transport);
  EXPECT_THAT(err.message(), StartsWith("Post \"" + server_->BaseURL() + "/bot<redacted>/getMe\": "));
  EXPECT_EQ(err.message().find(token_), std::string::npos);
}

}  // namespace
}  // namespace larkwire
