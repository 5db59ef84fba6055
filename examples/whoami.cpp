// Prints the bot's own account. The token comes from LARKWIRE_BOT_TOKEN;
// LARKWIRE_API_URL and LARKWIRE_CA_FILE point it at another service (a local
// Bot API server or the stand-in).
#include <cstdlib>
#include <iostream>

#include "larkwire/larkwire.hpp"

int main() {
  const char* token = std::getenv("LARKWIRE_BOT_TOKEN");
  if (token == nullptr) {
    std::cerr << "set LARKWIRE_BOT_TOKEN to the bot's token\n";
    return 2;
  }
  larkwire::HttpOptions options;
  if (const char* url = std::getenv("LARKWIRE_API_URL")) options.BaseURL = url;
  if (const char* ca = std::getenv("LARKWIRE_CA_FILE")) options.CAFile = ca;

  auto [bot, err] = larkwire::NewBotAPIWithClient(token, std::make_shared<larkwire::HttpClient>(options));
  if (err) {
    std::cerr << "cannot start the bot: " << err << '\n';
    return 1;
  }
  std::cout << "I am " << bot->Self.String() << " (id " << bot->Self.ID << ")\n";
  return 0;
}
