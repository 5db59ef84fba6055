// Prints the bot's own account. The token comes from LARKWIRE_BOT_TOKEN;
// LARKWIRE_API_URL and LARKWIRE_CA_FILE point it at another service (a local
// Bot API server or the stand-in).
#include <iostream>

#include "common/environment.hpp"
#include "common/help.hpp"

int main(int argc, char** argv) {
  if (example::answeredHelp(argc, argv, "whoami", "Prints the bot's own account, as getMe gives it.")) {
    return 0;
  }
  auto bot = example::botFromEnvironment();
  if (!bot) return 1;
  std::cout << "I am " << bot->Self.String() << " (id " << bot->Self.ID << ")\n";
  return 0;
}
