// The dispatch bot's handlers: a menu on /start, a keyboard whose press edits its message, a
// poll, an album, a greeting for new members, a two-step sign-up, and one error handler.
#include "dispatch_bot/handlers.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <tuple>

namespace example {

namespace {

using namespace larkwire;
using namespace larkwire::dispatch;

// The sign-up's steps, each naming the answer awaited: Begin sets Name, MoveTo sets Age, Finish
// ends it. The text handler treats whatever isn't Name as Age, so a further step needs its own
// branch there.
enum class Signup { Name, Age };

struct Person {
  std::string Name;
  std::int64_t Age = 0;
  // Pairs each member with its stored name. The name is given in one update and read back in a
  // later one, so a new member that must last between messages belongs in this tuple too.
  static auto Fields() { return std::tuple{Field("name", &Person::Name), Field("age", &Person::Age)}; }
};

}  // namespace

void AddHandlers(Router& router, StateStore& store, const std::string& photo_file_id) {
  router.OnCommand("start", [](Context& ctx) {
    auto menu = NewMessage(0, "Hello! What shall we do?");  // chat 0: Reply sends to the update's chat
    menu.ReplyMarkup =
        NewReplyKeyboard(NewKeyboardButtonRow(NewKeyboardButton("/colour"), NewKeyboardButton("/poll")),
                         NewKeyboardButtonRow(NewKeyboardButton("/album"), NewKeyboardButton("/signup")));
    return ctx.Reply(menu).error;
  });
  router.OnCommand("colour", [](Context& ctx) {
    auto ask = NewMessage(0, "Pick a colour:");
    ask.ReplyMarkup = NewInlineKeyboardMarkup(NewInlineKeyboardRow(
        NewInlineKeyboardButtonData("Red", "colour:red"), NewInlineKeyboardButtonData("Green", "colour:green")));
    return ctx.Reply(ask).error;
  });
  // The prefix match guarantees at least the 7 characters that substr(7) skips: "colour:red"
  // leaves "red".
  router.OnCallbackQuery(CallbackPrefix("colour:"), [](Context& ctx, const CallbackQuery& press) {
    // Ends the progress indicator on the pressed button; if this fails, the message is left
    // unedited.
    if (auto [answered, err] = ctx.AnswerCallback(); err) return err;
    return ctx.EditText("Your colour: " + press.Data.substr(7)).error;  // the press's message, edited
  });
  router.OnCommand("poll", [](Context& ctx) {
    return ctx.Reply(SendPollConfig{.Question = "Tea or coffee?", .Options = {{.Text = "Tea"}, {.Text = "Coffee"}}})
        .error;
  });
  // Captured by value, because the handler runs long after AddHandlers has returned.
  router.OnCommand("album", [photo_file_id](Context& ctx) {
    SendMediaGroupConfig album;
    for (const char* caption : {"one", "two"})
      album.Media.push_back(InputMediaPhoto{.Media = photo_file_id, .Caption = caption});
    return ctx.Call(album).error;
  });
  router.OnChatMember([](Context& ctx, const ChatMemberUpdated& change) -> Error {
    // Greets only on a change into "member": "left" to "member" passes, "member" to
    // "administrator" does not.
    if (change.NewChatMember.Status() != "member" || change.OldChatMember.Status() == "member") return {};
    return ctx.Reply("Welcome, " + change.NewChatMember.User().FirstName + "!").error;
  });

  const Conversation<Signup, Person> signup{store, "signup"};  // one per user in each chat
  router.OnCommand("signup", [signup](Context& ctx) -> Error {
    // When nothing was begun, the question isn't asked and err alone decides the outcome.
    if (auto [begun, err] = signup.Begin(ctx.Update(), Signup::Name); !begun) return err;
    return ctx.Reply("What is your name?").error;
  });
  router.OnMessage(Has(Content::Text), [signup](Context& ctx, const Message& message) -> Outcome {
    auto [talk, err] = signup.Load(ctx.Update());
    if (err) return err;
    if (!talk.Active()) return Outcome::Pass();  // not signing up: the fallback answers
    if (talk.State() == Signup::Name) {
      // Set before MoveTo, so that the name is kept along with the new step.
      talk.Data().Name = message.Text;
      if (auto [moved, move_err] = talk.MoveTo(Signup::Age); !moved) return move_err;  // false: a race lost
      return ctx.Reply("How old are you, " + message.Text + "?").error;
    }
    const std::string& text = message.Text;
    auto [end, bad] = std::from_chars(text.data(), text.data() + text.size(), talk.Data().Age);
    // The whole text must be a number: "30" passes, while "30 years" stops at the space and is
    // asked again, the step still being Age.
    if (bad != std::errc{} || end != text.data() + text.size()) return ctx.Reply("Your age in digits, please.").error;
    // Finishing comes before the reply, so an update that fails to end the sign-up sends no
    // closing message.
    if (auto [done, done_err] = talk.Finish(); !done) return done_err;
    return ctx.Reply("Nice to meet you, " + talk.Data().Name + " (" + text + ")!").error;
  });
  router.Fallback([](Context& ctx) { return ctx.Reply("Send /start to see what I can do.").error; });
  // Errors returned by the handlers above end up here; they are logged, not shown in the chat.
  router.OnError([](Context&, const Error& err) { Log(LogLevel::Error, "a handler failed: " + err.describe()); });
}

}  // namespace example
