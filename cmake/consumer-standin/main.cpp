// Starts the stand-in in this process, over HTTPS with its generated certificate, and makes
// one call with the library against it: the getMe that NewBotAPIWithClient makes.
#include <chrono>
#include <iostream>
#include <memory>

#include "larkwire/larkwire.hpp"
#include "larkwire/standin/server.hpp"

int main() {
  constexpr char kToken[] = "123456:made-up-token-for-the-consumer";
  auto [standin, err] = larkwire::standin::Server::Start({.Token = kToken});
  if (err) {
    std::cerr << "the stand-in did not start: " << err << '\n';
    return 1;
  }
  auto client = std::make_shared<larkwire::HttpClient>(
      larkwire::HttpOptions{.BaseURL = standin->BaseURL(), .CAFile = standin->CAFile()});
  auto [bot, bot_err] = larkwire::NewBotAPIWithClient(kToken, client);
  if (bot_err) {
    std::cerr << "getMe against the stand-in failed: " << bot_err << '\n';
    return 1;
  }
  if (bot->Self.UserName != standin->Options().BotUserName ||
      !standin->AwaitRequests("getMe", 1, std::chrono::seconds{10})) {
    std::cerr << "the stand-in did not answer getMe as its options say\n";
    return 1;
  }
  std::cout << "larkwire::standin works: getMe answered @" << bot->Self.UserName << '\n';
  return 0;
}
