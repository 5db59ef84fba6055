// The scenarios that drive the library against the service, and getBot, through
// which every one of them but the first gets its client.
#include "larkwire/bot.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "larkwire/helpers.hpp"
#include "runner.hpp"
#include "settings.hpp"
#include "table.hpp"

namespace larkwire::scenarios {
namespace {

// A new client for one scenario, from the token setting and the HTTP settings,
// with its debug log on. Every failure is recorded on t, which fails it.
Result<std::shared_ptr<BotAPI>> getBot(Context& t) {
  // Each step can fail on its own, so the order is token, HTTP settings, client, and the first
  // failure ends the attempt with a null client. Callers can therefore test the pointer alone and
  // return, because the error is already logged on t.
  auto [token, token_err] = textSetting(kBotToken);
  if (token_err) {
    t.reportError(token_err);
    t.markFailed();
    return {nullptr, token_err};
  }
  auto [options, options_err] = httpOptions();
  if (options_err) {
    t.reportError(options_err);
    t.markFailed();
    return {nullptr, options_err};
  }
  auto [bot, err] = NewBotAPIWithClient(std::move(token), std::make_shared<HttpClient>(std::move(options)));
  if (err) {
    t.reportError(err);
    t.markFailed();
    return {nullptr, err};
  }
  // Debug is a member of the finished client, so nothing done inside NewBotAPIWithClient runs
  // under this setting.
  bot->Debug = true;
  // The move is needed because a structured binding is not moved implicitly on return; without it
  // the shared pointer would be copied.
  return {std::move(bot), {}};
}

// The service must refuse an empty token. The client is made the way getBot
// makes one, so that it talks to the configured service, but with debug off.
void TestNewBotAPI_notoken(Context& t) {
  // The settings are checked first, so a failure here means broken configuration and says nothing
  // about how the service treats an empty token.
  auto [options, options_err] = httpOptions();
  if (options_err) {
    t.reportError(options_err);
    t.markFailed();
    return;
  }
  auto [bot, err] = NewBotAPIWithClient("", std::make_shared<HttpClient>(std::move(options)));
  if (!err) {
    t.reportError(err);
    t.markFailed();
  }
}

// What every sending scenario starts from: its client and the chat it writes to.
struct Live {
  std::shared_ptr<BotAPI> bot;
  std::int64_t chat = 0;
};

// Gets the client before the chat id and stops at the first one missing. It adds no failure of its
// own: the scenarios return silently on nullopt, which relies on getBot and requireID having
// recorded the reason on t.
std::optional<Live> live(Context& t) {
  auto [bot, err] = getBot(t);
  if (!bot) return std::nullopt;
  auto chat = requireID(t, kChatID);
  if (!chat) return std::nullopt;
  return Live{std::move(bot), *chat};
}

// The failure pattern of every checked call: log the error and mark the scenario failed.
void check(Context& t, const Error& err, std::source_location where = std::source_location::current()) {
  // The default for where is evaluated at the call, so the logged position is the line in the
  // scenario and not this helper. It does not end the scenario: the caller carries on after a
  // failure unless it returns itself.
  if (err) {
    t.reportError(err, where);
    t.markFailed();
  }
}

// Sends cfg; an error fails the scenario with the error's text in its log.
void send(Context& t, const Live& s, const Chattable& cfg,
          std::source_location where = std::source_location::current()) {
  // Passing where on matters: without it check would take its own default here, and each failed
  // send would be logged at this same line.
  check(t, s.bot->Send(cfg).error, where);
}

constexpr const char* kText = "A test message from the test library in larkwire-kit";
// This path, like the other sample files below, is relative, so the program has to be started in
// the directory that holds tests/.
constexpr const char* kImage = "tests/image.jpg";

// Shared by the two sticker scenarios that attach reply markup, so that the upload and the share
// send the same keyboard removal.
ReplyKeyboardRemove keyboardHide() { return {.RemoveKeyboard = true, .Selective = false}; }

// Reading updates needs no chat, so this uses getBot directly and runs even when the chat id is
// not set. Only the error is examined; an empty list of updates passes.
void TestGetUpdates(Context& t) {
  auto [bot, err] = getBot(t);
  if (!bot) return;
  check(t, bot->GetUpdates(NewUpdate(0)).error);
}

// The text holds no markup characters, so this shows that the parse mode is accepted and not how
// formatted text is rendered.
void TestSendWithMessage(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto cfg = NewMessage(s->chat, kText);
  cfg.ParseMode = "markdown";
  send(t, *s, cfg);
}

// Besides the chat it needs the id of an existing message to reply to. The setting is read before
// the message is built, so nothing is sent when it is missing.
void TestSendWithMessageReply(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto reply = requireID(t, kReplyMessageID);
  if (!reply) return;
  auto cfg = NewMessage(s->chat, kText);
  cfg.ReplyToMessageID = *reply;
  send(t, *s, cfg);
}

// The chat is both the destination and the source, so the message id must belong to that same
// chat. It shares its setting with the reply scenarios.
void TestSendWithMessageForward(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto message = requireID(t, kReplyMessageID);
  if (!message) return;
  send(t, *s, NewForward(s->chat, s->chat, *message));
}

// Passes the image as a path, leaving the opening and reading of the file to the library; the next
// two scenarios send the same image from memory and from a stream.
void TestSendWithNewPhoto(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto cfg = NewPhotoUpload(s->chat, kImage);
  cfg.Caption = "Test";
  send(t, *s, cfg);
}

void TestSendWithNewPhotoWithFileBytes(Context& t) {
  auto s = live(t);
  if (!s) return;
  // Whatever was read, possibly nothing, is sent; the service judges it.
  std::ifstream in(kImage, std::ios::binary);
  // Stream-buffer iterators copy the raw bytes without skipping whitespace, which formatted
  // extraction would drop and so damage the image. The braces also keep this from being parsed as
  // a function declaration.
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto cfg = NewPhotoUpload(s->chat, FileBytes{.Name = "image.jpg", .Bytes = std::move(bytes)});
  cfg.Caption = "Test";
  send(t, *s, cfg);
}

void TestSendWithNewPhotoWithFileReader(Context& t) {
  auto s = live(t);
  if (!s) return;
  // An unopened file is a reader whose every read fails; the upload reports it.
  std::ifstream in(kImage, std::ios::binary);
  // Reader is a plain pointer to the local stream, so the stream has to outlive the upload; it
  // does, because send finishes before this function returns. The length is not measured here, and
  // Size is given as -1.
  auto cfg = NewPhotoUpload(s->chat, FileReader{.Name = "image.jpg", .Reader = &in, .Size = -1});
  cfg.Caption = "Test";
  send(t, *s, cfg);
}

// Combines an upload with a reply: the message id must accompany the file in the same request. No
// caption is set, unlike in the other photo scenarios.
void TestSendWithNewPhotoReply(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto reply = requireID(t, kReplyMessageID);
  if (!reply) return;
  auto cfg = NewPhotoUpload(s->chat, kImage);
  cfg.ReplyToMessageID = *reply;
  send(t, *s, cfg);
}

// Sends a photo by its file id, so no local file is read. The id comes from a setting, which has
// to name a photo that this bot can use.
void TestSendWithExistingPhoto(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto id = requireText(t, kPhotoFileID);
  if (!id) return;
  auto cfg = NewPhotoShare(s->chat, *id);
  cfg.Caption = "Test";
  send(t, *s, cfg);
}

// Uploads the same image as the photo scenarios, but through the document constructor, so no
// separate sample file is needed.
void TestSendWithNewDocument(Context& t) {
  auto s = live(t);
  if (!s) return;
  send(t, *s, NewDocumentUpload(s->chat, kImage));
}

void TestSendWithExistingDocument(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto id = requireText(t, kDocumentFileID);
  if (!id) return;
  send(t, *s, NewDocumentShare(s->chat, *id));
}

// The title, duration, performer, type and size are fixed values set by hand, not read from the
// sample file. They exercise the optional fields of the request, so replacing the sample does not
// update them.
void TestSendWithNewAudio(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto cfg = NewAudioUpload(s->chat, "tests/audio.mp3");
  cfg.Title = "TEST";
  cfg.Duration = 10;
  cfg.Performer = "TEST";
  cfg.MimeType = "audio/mpeg";
  cfg.FileSize = 688;
  send(t, *s, cfg);
}

// Sets the descriptive fields as the upload does but leaves out MimeType and FileSize, since no
// file is sent along with an id.
void TestSendWithExistingAudio(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto id = requireText(t, kAudioFileID);
  if (!id) return;
  auto cfg = NewAudioShare(s->chat, *id);
  cfg.Title = "TEST";
  cfg.Duration = 10;
  cfg.Performer = "TEST";
  send(t, *s, cfg);
}

// Duration is the one optional field set here, and it is a fixed value that is not measured from
// the sample.
void TestSendWithNewVoice(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto cfg = NewVoiceUpload(s->chat, "tests/voice.ogg");
  cfg.Duration = 10;
  send(t, *s, cfg);
}

void TestSendWithExistingVoice(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto id = requireText(t, kVoiceFileID);
  if (!id) return;
  auto cfg = NewVoiceShare(s->chat, *id);
  cfg.Duration = 10;
  send(t, *s, cfg);
}

// A contact is plain data with no file and no extra setting, so beyond the client this scenario
// needs just the chat id.
void TestSendWithContact(Context& t) {
  auto s = live(t);
  if (!s) return;
  send(t, *s, NewContact(s->chat, "5551234567", "Test"));
}

// Both coordinates are 40.0, so this would not notice latitude and longitude being swapped; the
// in-memory location scenario uses two different values.
void TestSendWithLocation(Context& t) {
  auto s = live(t);
  if (!s) return;
  send(t, *s, NewLocation(s->chat, 40.0, 40.0));
}

void TestSendWithVenue(Context& t) {
  auto s = live(t);
  if (!s) return;
  send(t, *s, NewVenue(s->chat, "A Test Location", "123 Test Street", 40.0, 40.0));
}

void TestSendWithNewVideo(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto cfg = NewVideoUpload(s->chat, "tests/video.mp4");
  cfg.Duration = 10;
  cfg.Caption = "TEST";
  send(t, *s, cfg);
}

void TestSendWithExistingVideo(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto id = requireText(t, kVideoFileID);
  if (!id) return;
  auto cfg = NewVideoShare(s->chat, *id);
  cfg.Duration = 10;
  cfg.Caption = "TEST";
  send(t, *s, cfg);
}

// The constructor takes a number between the chat and the file, which the other upload
// constructors used here do not. The share below passes the same value.
void TestSendWithNewVideoNote(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto cfg = NewVideoNoteUpload(s->chat, 240, "tests/videonote.mp4");
  cfg.Duration = 10;
  send(t, *s, cfg);
}

void TestSendWithExistingVideoNote(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto id = requireText(t, kVideoNoteFileID);
  if (!id) return;
  auto cfg = NewVideoNoteShare(s->chat, 240, *id);
  cfg.Duration = 10;
  send(t, *s, cfg);
}

// Uses the image sample as the sticker too, so whether that format is acceptable is left to the
// service.
void TestSendWithNewSticker(Context& t) {
  auto s = live(t);
  if (!s) return;
  send(t, *s, NewStickerUpload(s->chat, kImage));
}

void TestSendWithExistingSticker(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto id = requireText(t, kStickerFileID);
  if (!id) return;
  send(t, *s, NewStickerShare(s->chat, *id));
}

// Checks that reply markup travels with a file upload. The next scenario attaches the same markup
// to a sticker sent by id, so the two cover both ways of naming the file.
void TestSendWithNewStickerAndKeyboardHide(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto cfg = NewStickerUpload(s->chat, kImage);
  cfg.ReplyMarkup = keyboardHide();
  send(t, *s, cfg);
}

void TestSendWithExistingStickerAndKeyboardHide(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto id = requireText(t, kStickerFileID);
  if (!id) return;
  auto cfg = NewStickerShare(s->chat, *id);
  cfg.ReplyMarkup = keyboardHide();
  send(t, *s, cfg);
}

// Looks up a file by the photo's id without writing to a chat, so it uses getBot and does not need
// the chat setting. The returned file description is dropped and only its error counts.
void TestGetFile(Context& t) {
  auto [bot, err] = getBot(t);
  if (!bot) return;
  auto id = requireText(t, kPhotoFileID);
  if (!id) return;
  check(t, bot->GetFile(FileConfig{.FileID = *id}).error);
}

// A chat action is not a message, yet it goes through the same Send path and is checked in the
// same way.
void TestSendChatConfig(Context& t) {
  auto s = live(t);
  if (!s) return;
  send(t, *s, NewChatAction(s->chat, "typing"));
}

// Works in two requests: it sends a message carrying an inline button, then replaces that
// message's text. The edit carries no keyboard of its own.
void TestSendEditMessage(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto test_msg = NewMessage(s->chat, "Testing editing.");
  auto test_btn = NewInlineKeyboardButtonData("Test", "testdata");
  test_msg.ReplyMarkup = NewInlineKeyboardMarkup(NewInlineKeyboardRow(test_btn));
  // Calls Send directly because the send helper drops the returned message, and its id is what the
  // edit has to address.
  auto [msg, err] = s->bot->Send(test_msg);
  check(t, err);
  EditMessageTextConfig edit;
  edit.ChatID = s->chat;
  edit.MessageID = msg.MessageID;
  edit.Text = "Updated text.";
  send(t, *s, edit);
}

// Creates its own message and deletes that one, so it needs no message id from the settings and
// leaves the configured messages alone.
void TestSendDeleteMessage(Context& t) {
  auto s = live(t);
  if (!s) return;
  auto [msg, err] = s->bot->Send(NewMessage(s->chat, "Testing deleting."));
  check(t, err);
  DeleteMessageConfig deletion;
  deletion.ChatID = s->chat;
  deletion.MessageID = msg.MessageID;
  send(t, *s, deletion);
}

// The chat id doubles as a user id here, so the configured chat should be a private chat with a
// user; an id of another kind of chat names no user.
void TestGetUserProfilePhotos(Context& t) {
  auto s = live(t);
  if (!s) return;
  check(t, s->bot->GetUserProfilePhotos(NewUserProfilePhotos(s->chat)).error);
}

// Sets the webhook that make builds, between two removals whose outcome does not matter.
template <class Make>
void webhookScenario(Context& t, Make make, std::source_location where = std::source_location::current()) {
  // No message is written, so a client is enough and the chat setting is not required.
  auto [bot, err] = getBot(t);
  if (!bot) return;
  // The host is read before anything touches the service, so a missing setting leaves the bot's
  // present webhook in place. The error is logged at where, which names the scenario that called
  // and not this template.
  auto host = webhookHost();
  if (host.error) {
    t.reportError(host.error, where);
    t.markFailed();
    return;
  }
  // Pacing, not synchronisation: nothing here waits for a state to change. The real service
  // refuses a bot that changes its webhook again too soon, so webhook changes keep apart.
  std::this_thread::sleep_for(std::chrono::seconds{2});
  static_cast<void>(bot->RemoveWebhook());  // only the registration itself is checked
  // The scheme and the path are added here, so the setting must hold a bare host. The token as the
  // last part makes the address differ from bot to bot.
  std::string link = "https://" + host.value + "/larkwire-test/" + bot->Token;
  check(t, bot->SetWebhook(make(link)).error, where);
  // Runs even when the registration failed, because check does not return, so a scenario normally
  // ends without a webhook for the ones that follow.
  static_cast<void>(bot->RemoveWebhook());
}

// The callback adds the certificate file to the link built by webhookScenario. The default for
// where is evaluated at this call, so a failure is logged under this scenario.
void TestSetWebhookWithCert(Context& t) {
  webhookScenario(t, [](const std::string& link) { return NewWebhookWithCert(link, "tests/cert.pem"); });
}

void TestSetWebhookWithoutCert(Context& t) {
  webhookScenario(t, [](const std::string& link) { return NewWebhook(link); });
}

// Its row is the last in kTable, and the runner keeps table order, so no other scenario of this
// table runs beside the poller. A new scenario that talks to the service belongs before it.
void TestUpdatesChan(Context& t) {
  auto [bot, err] = getBot(t);
  if (!bot) return;
  auto ucfg = NewUpdate(0);
  ucfg.Timeout = 60;
  // The poller keeps running after the scenario, until the process exits.
  check(t, bot->GetUpdatesChan(ucfg).error);
}

}  // namespace

// The table is static, so the returned span stays valid after the call. A scenario runs only if it
// has a row here, and its name must be unique across all the tables joined in main: the runner
// refuses a duplicate and runs nothing.
std::span<const Scenario> botScenarios() {
  static constexpr Scenario kTable[] = {
      {"TestNewBotAPI_notoken", &TestNewBotAPI_notoken},
      {"TestGetUpdates", &TestGetUpdates},
      {"TestSendWithMessage", &TestSendWithMessage},
      {"TestSendWithMessageReply", &TestSendWithMessageReply},
      {"TestSendWithMessageForward", &TestSendWithMessageForward},
      {"TestSendWithNewPhoto", &TestSendWithNewPhoto},
      {"TestSendWithNewPhotoWithFileBytes", &TestSendWithNewPhotoWithFileBytes},
      {"TestSendWithNewPhotoWithFileReader", &TestSendWithNewPhotoWithFileReader},
      {"TestSendWithNewPhotoReply", &TestSendWithNewPhotoReply},
      {"TestSendWithExistingPhoto", &TestSendWithExistingPhoto},
      {"TestSendWithNewDocument", &TestSendWithNewDocument},
      {"TestSendWithExistingDocument", &TestSendWithExistingDocument},
      {"TestSendWithNewAudio", &TestSendWithNewAudio},
      {"TestSendWithExistingAudio", &TestSendWithExistingAudio},
      {"TestSendWithNewVoice", &TestSendWithNewVoice},
      {"TestSendWithExistingVoice", &TestSendWithExistingVoice},
      {"TestSendWithContact", &TestSendWithContact},
      {"TestSendWithLocation", &TestSendWithLocation},
      {"TestSendWithVenue", &TestSendWithVenue},
      {"TestSendWithNewVideo", &TestSendWithNewVideo},
      {"TestSendWithExistingVideo", &TestSendWithExistingVideo},
      {"TestSendWithNewVideoNote", &TestSendWithNewVideoNote},
      {"TestSendWithExistingVideoNote", &TestSendWithExistingVideoNote},
      {"TestSendWithNewSticker", &TestSendWithNewSticker},
      {"TestSendWithExistingSticker", &TestSendWithExistingSticker},
      {"TestSendWithNewStickerAndKeyboardHide", &TestSendWithNewStickerAndKeyboardHide},
      {"TestSendWithExistingStickerAndKeyboardHide", &TestSendWithExistingStickerAndKeyboardHide},
      {"TestGetFile", &TestGetFile},
      {"TestSendChatConfig", &TestSendChatConfig},
      {"TestSendEditMessage", &TestSendEditMessage},
      {"TestSendDeleteMessage", &TestSendDeleteMessage},
      {"TestGetUserProfilePhotos", &TestGetUserProfilePhotos},
      {"TestSetWebhookWithCert", &TestSetWebhookWithCert},
      {"TestSetWebhookWithoutCert", &TestSetWebhookWithoutCert},
      {"TestUpdatesChan", &TestUpdatesChan},
  };
  return kTable;
}

}  // namespace larkwire::scenarios
