// A bot on the router and the dispatcher: /start shows a menu on a reply keyboard; /colour a
// keyboard under a message whose press edits it; /poll a poll; /album two photos; /signup asks a
// name, then an age, keeping the step in the state store; a new group member is greeted. Each
// chat's updates are handled in order, chats at once; Ctrl-C (or SIGTERM) stops it cleanly,
// confirming to the service only the updates it handled.
//
// The token comes from LARKWIRE_BOT_TOKEN; LARKWIRE_API_URL and LARKWIRE_CA_FILE point the bot at
// another service (a local Bot API server or the stand-in); LARKWIRE_PHOTO_FILE_ID names the
// stored photo the album shows.
#include <cstdlib>
#include <iostream>

#include "common/environment.hpp"
#include "common/help.hpp"
#include "dispatch_bot/handlers.hpp"

int main(int argc, char** argv) {
  if (example::answeredHelp(argc, argv, "dispatch_bot",
                            "A bot on the router and the dispatcher: a menu, a keyboard whose press edits its message, "
                            "a poll, an album,\na greeting for new group members and a two-step sign-up. Ctrl-C stops "
                            "it.",
                            "  LARKWIRE_PHOTO_FILE_ID  the stored photo the album shows (required)\n")) {
    return 0;
  }
  const char* photo = std::getenv("LARKWIRE_PHOTO_FILE_ID");
  if (photo == nullptr || *photo == '\0') {
    std::cerr << "set LARKWIRE_PHOTO_FILE_ID to a photo the service stores\n";
    return 1;
  }
  auto bot = example::botFromEnvironment();
  if (!bot) return 1;

  larkwire::dispatch::MemoryStateStore store;
  larkwire::dispatch::Router router;
  example::AddHandlers(router, store, photo);
  larkwire::dispatch::Dispatcher dispatcher(bot, router);
  std::cout << "running as @" << bot->Self.UserName << "; Ctrl-C stops" << std::endl;
  const larkwire::Error err = dispatcher.Run();  // returns on SIGINT, SIGTERM or Stop()
  const auto figures = dispatcher.Figures();
  std::cout << "stopped: " << figures.Handled << " updates handled" << std::endl;
  if (err) {
    std::cerr << "stop: " << err << '\n';
    return 1;
  }
  return 0;
}
