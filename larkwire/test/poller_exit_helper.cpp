// A bot program that returns from main while its update poller is in a long
// poll: poller_test runs it to see that such a process exits cleanly, with its
// own exit status. Settings come from the environment: LARKWIRE_BOT_TOKEN,
// LARKWIRE_API_URL and, for a private CA, LARKWIRE_CA_FILE. It prints "polling"
// once the poller runs, then returns 3 as soon as a byte or the end of input
// arrives on standard input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "larkwire/bot.hpp"
#include "larkwire/helpers.hpp"

int main() {
  const char* token = std::getenv("LARKWIRE_BOT_TOKEN");
  const char* url = std::getenv("LARKWIRE_API_URL");
  const char* ca_file = std::getenv("LARKWIRE_CA_FILE");
  if (token == nullptr || url == nullptr) {
    std::cerr << "LARKWIRE_BOT_TOKEN and LARKWIRE_API_URL must be set\n";
    return 2;
  }
  larkwire::HttpOptions options;
  options.BaseURL = url;
  if (ca_file != nullptr) options.CAFile = ca_file;
  auto [bot, err] = larkwire::NewBotAPIWithClient(token, std::make_shared<larkwire::HttpClient>(options));
  if (err) {
    std::cerr << "NewBotAPIWithClient: " << err << '\n';
    return 2;
  }
  bot->Debug = true;
  auto config = larkwire::NewUpdate(0);
  config.Timeout = 60;
  auto [updates, chan_err] = bot->GetUpdatesChan(config);
  if (chan_err) {
    std::cerr << "GetUpdatesChan: " << chan_err << '\n';
    return 2;
  }
  std::cout << "polling" << std::endl;
  static_cast<void>(std::getchar());  // any byte, or the end of input, says "exit now"
  return 3;
}
