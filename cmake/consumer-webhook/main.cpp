// Starts the webhook receiver on loopback, posts one update to it as the service would
// (over a plain socket, so only the receiver's code is linked) and reads it from the queue.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>

#include "larkwire/webhook.hpp"

namespace {

// Sends one POST of `body` to 127.0.0.1:`port``path` and reads the status line.
std::string post(int port, const std::string& path, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string status;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                                "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                body;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[512];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got > 0) status.assign(buffer, static_cast<std::size_t>(got));
      status = status.substr(0, status.find("\r\n"));
    }
  }
  ::close(fd);
  return status;
}

}  // namespace

int main() {
  auto [hook, err] = larkwire::WebhookServer::Start({.Path = "/hook"});
  if (err) {
    std::cerr << "the receiver did not start: " << err << '\n';
    return 1;
  }
  const std::string status = post(
      hook->Port(), "/hook",
      R"({"update_id":7,"message":{"message_id":1,"date":1700000000,"chat":{"id":5,"type":"private"},"text":"hi"}})");
  if (status != "HTTP/1.1 200 OK") {
    std::cerr << "the receiver answered \"" << status << "\"\n";
    return 1;
  }
  const auto update = hook->Updates().ReceiveFor(std::chrono::seconds{10});
  if (!update || update->UpdateID != 7 || !update->Message || update->Message->Text != "hi") {
    std::cerr << "the receiver did not queue the posted update\n";
    return 1;
  }
  std::cout << "larkwire::webhook works: received update " << update->UpdateID << '\n';
  return 0;
}
