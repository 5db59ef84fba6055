// Answers any text message with a keyboard of three buttons under it. A press is
// answered (the user's app shows a short notice) and the message text is edited to
// show the choice; the keyboard stays for the next press.
//
// The token comes from LARKWIRE_BOT_TOKEN; LARKWIRE_API_URL and LARKWIRE_CA_FILE
// point the bot at another service (a local Bot API server or the stand-in).
// LARKWIRE_EXAMPLE_MAX_UPDATES=N ends it after N updates; otherwise stop it with Ctrl-C.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "common/environment.hpp"
#include "common/help.hpp"

namespace {

larkwire::InlineKeyboardMarkup colourKeyboard() {
  using larkwire::NewInlineKeyboardButtonData;
  return larkwire::NewInlineKeyboardMarkup(larkwire::NewInlineKeyboardRow(NewInlineKeyboardButtonData("Red", "red"),
                                                                          NewInlineKeyboardButtonData("Green", "green"),
                                                                          NewInlineKeyboardButtonData("Blue", "blue")));
}

void offerKeyboard(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  auto config = larkwire::NewMessage(message.Chat->ID, "Pick a colour:");
  config.ReplyMarkup = colourKeyboard();
  auto [sent, err] = bot.Send(config);
  if (err) {
    std::cerr << "send failed: " << err << '\n';
    return;
  }
  // Flushed at once, so a program watching the output sees each line as it happens.
  std::cout << "sent the keyboard as message " << sent.MessageID << std::endl;
}

void answerPress(const larkwire::BotAPI& bot, const larkwire::CallbackQuery& query) {
  // Every press must be answered, or the user's app keeps showing a progress indicator.
  // A failed answer is no reason to leave the choice unshown, so the edit goes ahead.
  if (auto [answered, err] = bot.Call(
          larkwire::AnswerCallbackQueryConfig{.CallbackQueryID = query.ID, .Text = "You picked " + query.Data});
      err) {
    std::cerr << "answering the press failed: " << err << '\n';
  }
  if (!query.Message || !query.Message->Chat) {
    return;  // a press on an inline message: nothing to edit
  }
  auto edit =
      larkwire::NewEditMessageText(query.Message->Chat->ID, query.Message->MessageID, "Your colour: " + query.Data);
  edit.ReplyMarkup = colourKeyboard();
  if (auto [edited, err] = bot.Send(edit); err) {
    std::cerr << "editing the message failed: " << err << '\n';
    return;
  }
  std::cout << "message " << query.Message->MessageID << " now reads: Your colour: " << query.Data << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  if (example::answeredHelp(
          argc, argv, "inline_keyboard",
          "Answers any text message with a keyboard of three buttons; answers each press and edits\nthe message to "
          "show the choice.",
          "  LARKWIRE_EXAMPLE_MAX_UPDATES  end after this many updates (default: run until Ctrl-C)\n")) {
    return 0;
  }
  auto bot = example::botFromEnvironment();
  if (!bot) return 1;
  const std::int64_t max_updates = example::maxUpdatesFromEnvironment();
  auto config = larkwire::NewUpdate(0);
  config.Timeout = 60;
  auto [updates, poll_err] = bot->GetUpdatesChan(config);
  if (poll_err) {
    std::cerr << "cannot start polling: " << poll_err << '\n';
    return 1;
  }
  std::int64_t handled = 0;
  while (auto update = updates.Receive()) {
    if (update->CallbackQuery) {
      answerPress(*bot, *update->CallbackQuery);
    } else if (update->Message && update->Message->Chat && !update->Message->Text.empty()) {
      offerKeyboard(*bot, *update->Message);
    }
    if (max_updates > 0 && ++handled >= max_updates) {
      break;
    }
  }
  updates.Stop();
  return 0;
}
