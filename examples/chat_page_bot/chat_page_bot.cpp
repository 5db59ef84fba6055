// A bot to talk to on the stand-in's chat page: it shows what a chat can hold and answers
// what a person does there.
//   /start        a greeting in bold and italics, with a reply keyboard
//   Menu          a message with inline buttons: "Like" edits it, "Alert" answers with an alert
//   Poll          a poll to vote in
//   Where         a location and a contact
//   Hide keyboard removes the reply keyboard
//   /echo TEXT    sends TEXT back as it is, and on a button
//   /size         a keyboard that hides once a button of it is pressed
//   /forget       (as a reply) deletes the message it replies to, and itself
//   /topic NAME   (in the group) opens a forum topic and writes in it
//   a photo       reacts to it, resolves it with getFile and sends it back as an album
//   a document    tells its name and size
//   a member joining or leaving the group is greeted or seen off; anything else is quoted back.
//
// The token comes from LARKWIRE_BOT_TOKEN; LARKWIRE_API_URL and LARKWIRE_CA_FILE
// point the bot at another service (a local Bot API server or the stand-in).
// Stop it with Ctrl-C.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/environment.hpp"
#include "common/help.hpp"

namespace {

using larkwire::NewInlineKeyboardButtonData;

void report(const larkwire::Error& err, const char* what) {
  if (err) std::cerr << what << " failed: " << err << std::endl;
}

// A text to the message's chat, in its forum topic when it has one.
larkwire::MessageConfig answerTo(const larkwire::Message& message, std::string text) {
  auto config = larkwire::NewMessage(message.Chat->ID, std::move(text));
  if (message.MessageThreadID != 0) config.MessageThreadID = message.MessageThreadID;
  return config;
}

larkwire::ReplyKeyboardMarkup mainKeyboard() {
  auto button = [](const char* text) { return larkwire::KeyboardButton{.Text = text}; };
  return {.Keyboard = {{button("Menu"), button("Poll")}, {button("Where"), button("Hide keyboard")}},
          .ResizeKeyboard = true};
}

larkwire::InlineKeyboardMarkup menuKeyboard() {
  larkwire::InlineKeyboardButton docs{.Text = "Bot API"};
  docs.URL = "https://core.telegram.org/bots/api";
  return larkwire::NewInlineKeyboardMarkup(
      larkwire::NewInlineKeyboardRow(NewInlineKeyboardButtonData("Like", "like"),
                                     NewInlineKeyboardButtonData("Alert", "alert")),
      larkwire::NewInlineKeyboardRow(docs));
}

void start(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  const std::string name = message.From ? message.From->FirstName : "there";
  auto config = answerTo(message, "Hello, <b>" + name +
                                      "</b>! I am the <i>chat page</i> bot. Press a button below, send me a "
                                      "photo, or try <code>/echo text</code>.");
  config.ParseMode = "HTML";
  config.ReplyMarkup = mainKeyboard();
  report(bot.Call(config).error, "sending the greeting");
}

void menu(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  auto config = answerTo(message, "Pick one:");
  config.ReplyMarkup = menuKeyboard();
  report(bot.Call(config).error, "sending the menu");
}

void poll(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  larkwire::SendPollConfig config{.ChatID = message.Chat->ID, .Question = "Tea or coffee?"};
  config.Options = {{.Text = "Tea"}, {.Text = "Coffee"}};
  config.IsAnonymous = false;
  if (message.MessageThreadID != 0) config.MessageThreadID = message.MessageThreadID;
  report(bot.Call(config).error, "sending the poll");
}

void where(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  report(bot.Send(larkwire::NewLocation(message.Chat->ID, 51.5007, -0.1246)).error, "sending the location");
  report(bot.Send(larkwire::NewContact(message.Chat->ID, "+44 20 7946 0000", "Front desk")).error,
         "sending the contact");
}

void askSize(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  auto config = answerTo(message, "Pick a size:");
  config.ReplyMarkup = larkwire::ReplyKeyboardMarkup{
      .Keyboard = {{{.Text = "S"}, {.Text = "M"}, {.Text = "L"}}}, .ResizeKeyboard = true, .OneTimeKeyboard = true};
  report(bot.Call(config).error, "asking for a size");
}

void hideKeyboard(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  auto config = answerTo(message, "Keyboard hidden. /start brings it back.");
  config.ReplyMarkup = larkwire::ReplyKeyboardRemove{.RemoveKeyboard = true};
  report(bot.Call(config).error, "removing the keyboard");
}

// Sends the text back untouched: no parse mode, so markup in it stays text.
void echo(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  const std::string text = message.CommandArguments();
  if (text.empty()) {
    report(bot.Call(answerTo(message, "Usage: /echo TEXT")).error, "sending the usage");
    return;
  }
  auto config = answerTo(message, text);
  config.ReplyMarkup = larkwire::NewInlineKeyboardMarkup(
      larkwire::NewInlineKeyboardRow(NewInlineKeyboardButtonData(text.substr(0, 60), "echo")));
  report(bot.Call(config).error, "echoing");
}

void forget(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  if (!message.ReplyToMessage) {
    report(bot.Call(answerTo(message, "Reply with /forget to the message to delete.")).error, "sending the usage");
    return;
  }
  for (const std::int64_t id : {message.ReplyToMessage->MessageID, message.MessageID}) {
    larkwire::DeleteMessageConfig deletion;
    deletion.ChatID = message.Chat->ID;
    deletion.MessageID = id;
    report(bot.Call(deletion).error, "deleting");
  }
}

void topic(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  const std::string name = message.CommandArguments();
  if (message.Chat->Type != "supergroup" || name.empty()) {
    report(bot.Call(answerTo(message, "In the group: /topic NAME")).error, "sending the usage");
    return;
  }
  auto [created, err] = bot.Call(larkwire::CreateForumTopicConfig{.ChatID = message.Chat->ID, .Name = name});
  if (err) {
    report(err, "opening the topic");
    return;
  }
  auto config = larkwire::NewMessage(message.Chat->ID, "This is the topic " + created.Name + ".");
  config.MessageThreadID = created.MessageThreadID;
  report(bot.Call(config).error, "writing in the topic");
}

void photo(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  const larkwire::PhotoSize& largest = message.Photo->back();
  report(bot.Call(larkwire::SetMessageReactionConfig{
                      .ChatID = message.Chat->ID,
                      .MessageID = message.MessageID,
                      .Reaction = std::vector<larkwire::ReactionType>{larkwire::ReactionTypeEmoji{.Emoji = "👍"}}})
             .error,
         "reacting");
  auto [file, file_err] = bot.GetFile({.FileID = largest.FileID});
  if (file_err) {
    report(file_err, "resolving the photo");
    return;
  }
  larkwire::SendMediaGroupConfig album{.ChatID = message.Chat->ID};
  if (message.MessageThreadID != 0) album.MessageThreadID = message.MessageThreadID;
  larkwire::InputMediaPhoto first{.Media = largest.FileID};
  first.Caption = "Your photo (" + std::to_string(file.FileSize) + " bytes, " + std::to_string(largest.Width) + "x" +
                  std::to_string(largest.Height) + "), twice";
  album.Media.push_back(first);
  album.Media.push_back(larkwire::InputMediaPhoto{.Media = largest.FileID});
  auto [sent, err] = bot.Call(album);
  report(err, "sending the album");
  if (!err) std::cout << "sent an album of " << sent.size() << " photos" << std::endl;
}

void document(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  const larkwire::Document& doc = *message.Document;
  auto config = answerTo(message, "Got " + (doc.FileName.empty() ? std::string("a file") : doc.FileName) + ", " +
                                      std::to_string(doc.FileSize) + " bytes.");
  config.ReplyParameters = larkwire::ReplyParameters{.MessageID = message.MessageID};
  report(bot.Call(config).error, "answering the document");
}

void press(const larkwire::BotAPI& bot, const larkwire::CallbackQuery& query) {
  larkwire::AnswerCallbackQueryConfig answer{.CallbackQueryID = query.ID};
  if (query.Data == "like") {
    answer.Text = "Liked!";
  } else if (query.Data == "alert") {
    answer.Text = "This is an alert: it waits for OK.";
    answer.ShowAlert = true;
  } else {
    answer.Text = "Pressed: " + query.Data;
  }
  report(bot.Call(answer).error, "answering the press");
  if (query.Data == "like" && query.Message && query.Message->Chat) {
    auto edit = larkwire::NewEditMessageText(query.Message->Chat->ID, query.Message->MessageID,
                                             "You liked it, " + query.From->FirstName + ".");
    edit.ReplyMarkup = std::make_shared<const larkwire::InlineKeyboardMarkup>(menuKeyboard());
    report(bot.Send(edit).error, "editing the menu");
  }
}

void message(const larkwire::BotAPI& bot, const larkwire::Message& message) {
  if (!message.NewChatMembers.empty()) {
    for (const larkwire::User& user : message.NewChatMembers) {
      report(bot.Call(answerTo(message, "Welcome to the group, " + user.FirstName + "!")).error, "greeting");
    }
    return;
  }
  if (message.LeftChatMember) {
    report(bot.Call(answerTo(message, "Goodbye, " + message.LeftChatMember->FirstName + ".")).error, "seeing off");
    return;
  }
  if (message.Photo && !message.Photo->empty()) return photo(bot, message);
  if (message.Document) return document(bot, message);
  const std::string command = message.Command();
  if (command == "start") return start(bot, message);
  if (command == "echo") return echo(bot, message);
  if (command == "forget") return forget(bot, message);
  if (command == "size") return askSize(bot, message);
  if (message.Text == "S" || message.Text == "M" || message.Text == "L") {
    report(bot.Call(answerTo(message, "Size " + message.Text + " it is.")).error, "taking the size");
    return;
  }
  if (command == "topic") return topic(bot, message);
  if (message.Text == "Menu") return menu(bot, message);
  if (message.Text == "Poll") return poll(bot, message);
  if (message.Text == "Where") return where(bot, message);
  if (message.Text == "Hide keyboard") return hideKeyboard(bot, message);
  if (message.Text.empty()) return;
  auto config = answerTo(message, "You said: " + message.Text);
  config.ReplyParameters = larkwire::ReplyParameters{.MessageID = message.MessageID};
  report(bot.Call(config).error, "quoting");
}

}  // namespace

int main(int argc, char** argv) {
  if (example::answeredHelp(argc, argv, "chat_page_bot",
                            "A bot to talk to on the stand-in's chat page: /start, buttons, a poll, albums of the "
                            "photos\nit is sent, and greetings for the group's members.",
                            "")) {
    return 0;
  }
  auto bot = example::botFromEnvironment();
  if (!bot) return 1;
  auto config = larkwire::NewUpdate(0);
  config.Timeout = 30;
  config.AllowedUpdates =
      std::vector<std::string>{"message", "callback_query", "poll_answer", "message_reaction", "chat_member"};
  auto [updates, poll_err] = bot->GetUpdatesChan(config);
  if (poll_err) {
    std::cerr << "cannot start polling: " << poll_err << '\n';
    return 1;
  }
  std::cout << "polling as @" << bot->Self.UserName << std::endl;
  while (auto update = updates.Receive()) {
    if (update->CallbackQuery) {
      press(*bot, *update->CallbackQuery);
    } else if (update->Message && update->Message->Chat) {
      message(*bot, *update->Message);
    } else if (update->PollAnswer) {
      std::cout << "a vote in poll " << update->PollAnswer->PollID << std::endl;
    }
  }
  updates.Stop();
  return 0;
}
