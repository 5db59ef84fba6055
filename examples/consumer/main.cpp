// Builds a request and makes one exchange that fails at once (nothing listens on
// port 1), so both the headers and the library's transport are exercised.
#include <iostream>
#include <memory>

#include "larkwire/larkwire.hpp"

int main() {
  auto [values, err] = larkwire::NewMessage(42, "hello").values();
  if (err || values["text"] != std::vector<std::string>{"hello"}) {
    std::cerr << "unexpected form values\n";
    return 1;
  }
  auto client = std::make_shared<larkwire::HttpClient>(larkwire::HttpOptions{.BaseURL = "http://127.0.0.1:1"});
  auto [bot, bot_err] = larkwire::NewBotAPIWithClient("123456789:made-up-token-for-a-link-check", client);
  if (bot || bot_err.kind() != larkwire::ErrorKind::Transport) {
    std::cerr << "expected a transport error, got: " << bot_err << '\n';
    return 1;
  }
  std::cout << "larkwire works: " << bot_err << '\n';
  return 0;
}
