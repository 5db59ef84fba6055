// A bot that uses the typed calls: it drops what waited while it was away, sets its
// command menu, and then answers
//   /album   with an album of the photos given on the command line, uploaded in one request,
//   /member  with the sender's membership status in the chat,
//   anything else with a menu of buttons, whose presses it answers.
//
//   modern_bot photo1.jpg photo2.jpg ...
//
// The token comes from LARKWIRE_BOT_TOKEN; LARKWIRE_API_URL and LARKWIRE_CA_FILE
// point the bot at another service (a local Bot API server or the stand-in).
// LARKWIRE_EXAMPLE_MAX_UPDATES=N ends it after N updates; otherwise stop it with Ctrl-C.
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "common/environment.hpp"
#include "common/help.hpp"

namespace {

void sendAlbum(const larkwire::BotAPI& bot, std::int64_t chat, const std::vector<std::string>& photos) {
  if (photos.empty()) {
    static_cast<void>(bot.Call(larkwire::NewMessage(chat, "No photos were given to this bot.")));
    return;
  }
  // Each photo is a part of the one upload, named by the "attach://" its record carries.
  larkwire::SendMediaGroupConfig album{.ChatID = chat};
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const std::string name = "photo" + std::to_string(i);
    album.Media.push_back(larkwire::InputMediaPhoto{.Type = "photo", .Media = larkwire::Attach(name)});
    album.Attachments.push_back({name, larkwire::FilePath{photos[i]}});
  }
  auto [messages, err] = bot.Call(album);
  if (err) {
    std::cerr << "sending the album failed: " << err << '\n';
    return;
  }
  std::cout << "sent an album of " << messages.size() << " photos" << std::endl;
}

void tellMembership(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  if (!message.From) return;
  auto [member, err] = bot.Call(larkwire::GetChatMemberConfig{.ChatID = message.Chat->ID, .UserID = message.From->ID});
  if (err) {
    std::cerr << "asking for the membership failed: " << err << '\n';
    return;
  }
  // Every kind of member carries its status; a kind newer than this library reads as "".
  const std::string status = member.Status().empty() ? "unknown" : member.Status();
  static_cast<void>(bot.Call(larkwire::NewMessage(message.Chat->ID, "You are: " + status)));
  std::cout << "membership: " << status << std::endl;
}

void sendMenu(const larkwire::BotAPI& bot, std::int64_t chat) {
  auto config = larkwire::NewMessage(chat, "Pick one:");
  config.ReplyMarkup = larkwire::NewInlineKeyboardMarkup(larkwire::NewInlineKeyboardRow(
      larkwire::NewInlineKeyboardButtonData("Tea", "tea"), larkwire::NewInlineKeyboardButtonData("Coffee", "coffee")));
  if (auto [sent, err] = bot.Call(config); err) {
    std::cerr << "sending the menu failed: " << err << '\n';
  } else {
    std::cout << "sent the menu as message " << sent.MessageID << std::endl;
  }
}

void answerPress(const larkwire::BotAPI& bot, const larkwire::CallbackQuery& query) {
  auto [answered, err] =
      bot.Call(larkwire::AnswerCallbackQueryConfig{.CallbackQueryID = query.ID, .Text = "You picked " + query.Data});
  if (err) {
    std::cerr << "answering the press failed: " << err << '\n';
    return;
  }
  std::cout << "answered the press of " << query.Data << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  if (example::answeredHelp(
          argc, argv, "modern_bot PHOTO...",
          "Drops pending updates, sets its command menu, then answers /album with an album of the\nPHOTOs, /member "
          "with the sender's membership, and anything else with a menu of buttons.",
          "  LARKWIRE_EXAMPLE_MAX_UPDATES  end after this many updates (default: run until Ctrl-C)\n")) {
    return 0;
  }
  auto bot = example::botFromEnvironment();
  if (!bot) return 1;
  const std::vector<std::string> photos(argv + 1, argv + argc);
  const std::int64_t max_updates = example::maxUpdatesFromEnvironment();

  // Polling needs no webhook; what waited while the bot was away is dropped.
  if (auto [ok, err] = bot->Call(larkwire::DeleteWebhookConfig{.DropPendingUpdates = true}); err) {
    std::cerr << "deleting the webhook failed: " << err << '\n';
    return 1;
  }
  std::cout << "dropped the pending updates" << std::endl;
  const larkwire::SetMyCommandsConfig commands{.Commands = {{.Command = "album", .Description = "an album of photos"},
                                                            {.Command = "member", .Description = "your membership"}}};
  if (auto [ok, err] = bot->Call(commands); err) {
    std::cerr << "setting the command menu failed: " << err << '\n';
    return 1;
  }
  std::cout << "set the command menu" << std::endl;

  auto config = larkwire::NewUpdate(0);
  config.Timeout = 60;
  config.AllowedUpdates = std::vector<std::string>{"message", "callback_query"};
  auto [updates, poll_err] = bot->GetUpdatesChan(config);
  if (poll_err) {
    std::cerr << "cannot start polling: " << poll_err << '\n';
    return 1;
  }
  std::int64_t handled = 0;
  while (auto update = updates.Receive()) {
    if (update->CallbackQuery) {
      answerPress(*bot, *update->CallbackQuery);
    } else if (update->Message && update->Message->Chat) {
      const larkwire::Message& message = *update->Message;
      if (message.Command() == "album") {
        sendAlbum(*bot, message.Chat->ID, photos);
      } else if (message.Command() == "member") {
        tellMembership(*bot, message);
      } else {
        sendMenu(*bot, message.Chat->ID);
      }
    }
    if (max_updates > 0 && ++handled >= max_updates) break;
  }
  updates.Stop();
  return 0;
}
