// What the stand-in's memory does under requests of many empty form fields: its resident
// size after each request, and after ClearRequests. Not a test: run it to see the figures,
//   build/default/standin/test/standin_memory_probe [requests] [fields per request]
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "larkwire/standin/server.hpp"

namespace {

// The resident size of this process in MiB.
double residentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 30;
  const int fields = argc > 2 ? std::atoi(argv[2]) : 1000000;
  const std::string token = "123456789:memory-probe-made-up-secret-012345";
  auto [server, err] = larkwire::standin::Server::Start({.Token = token, .TLS = false});
  if (err) {
    std::fprintf(stderr, "cannot start: %s\n", err.message().c_str());
    return 1;
  }
  std::string body;
  body.reserve(static_cast<std::size_t>(fields) * 3);
  for (int i = 0; i < fields; ++i) {
    body += i == 0 ? "a=" : "&a=";
  }
  httplib::Client client("127.0.0.1", server->Port());
  client.set_read_timeout(120, 0);
  std::printf("start: %.0f MiB resident\n", residentMiB());
  for (int r = 1; r <= requests; ++r) {
    const auto res = client.Post(("/bot" + token + "/getMe").c_str(), body, "application/x-www-form-urlencoded");
    if (!res || res->status != 200) {
      std::fprintf(stderr, "request %d failed\n", r);
      return 1;
    }
    std::printf("after request %d: %.0f MiB resident\n", r, residentMiB());
  }
  server->ClearRequests();
  std::printf("after ClearRequests: %.0f MiB resident\n", residentMiB());
  return 0;
}
