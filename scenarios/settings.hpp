// scenarios/settings.hpp: the scenario program's settings, read from the environment.
//
// A setting is read when a scenario needs it. An unset or empty variable gives
// an error naming it, which fails only the scenario that asked. Values are never
// quoted in error texts: the token is a secret, and the rest need not be echoed.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "larkwire/error.hpp"
#include "larkwire/http.hpp"
#include "runner.hpp"

namespace larkwire::scenarios {

/// The bot account's token.
inline constexpr std::string_view kBotToken = "LARKWIRE_BOT_TOKEN";
/// The private chat between the bot and one user; also that user's id.
inline constexpr std::string_view kChatID = "LARKWIRE_CHAT_ID";
/// A message already present in that chat.
inline constexpr std::string_view kReplyMessageID = "LARKWIRE_REPLY_MESSAGE_ID";
inline constexpr std::string_view kPhotoFileID = "LARKWIRE_PHOTO_FILE_ID";           ///< a stored photo
inline constexpr std::string_view kDocumentFileID = "LARKWIRE_DOCUMENT_FILE_ID";     ///< a stored document
inline constexpr std::string_view kAudioFileID = "LARKWIRE_AUDIO_FILE_ID";           ///< a stored audio file
inline constexpr std::string_view kVoiceFileID = "LARKWIRE_VOICE_FILE_ID";           ///< a stored voice note
inline constexpr std::string_view kVideoFileID = "LARKWIRE_VIDEO_FILE_ID";           ///< a stored video
inline constexpr std::string_view kVideoNoteFileID = "LARKWIRE_VIDEO_NOTE_FILE_ID";  ///< a stored video note
inline constexpr std::string_view kStickerFileID = "LARKWIRE_STICKER_FILE_ID";       ///< a stored sticker
/// Host part of the webhook URL; the service never has to reach it.
inline constexpr std::string_view kWebhookHost = "LARKWIRE_WEBHOOK_HOST";
/// Base URL of the service; unset means the real service.
inline constexpr std::string_view kAPIURL = "LARKWIRE_API_URL";
/// PEM file of a CA to trust instead of the system's.
inline constexpr std::string_view kCAFile = "LARKWIRE_CA_FILE";

/// One setting and what it holds, for the program's help.
struct SettingDoc {
  std::string_view Name;     ///< the environment variable
  std::string_view Meaning;  ///< one line on its value
};

/// Every setting the program reads, in the order its help lists them.
inline constexpr SettingDoc kSettingDocs[] = {
    {kBotToken, "the bot account's token (never printed); unset fails every scenario that needs the service"},
    {kChatID, "the private chat between the bot and one user; also that user's id"},
    {kReplyMessageID, "a message already present in that chat, to reply to and forward"},
    {kPhotoFileID, "the file id of a photo stored for the bot"},
    {kDocumentFileID, "the file id of a stored document"},
    {kAudioFileID, "the file id of a stored audio file"},
    {kVoiceFileID, "the file id of a stored voice note"},
    {kVideoFileID, "the file id of a stored video"},
    {kVideoNoteFileID, "the file id of a stored video note"},
    {kStickerFileID, "the file id of a stored sticker"},
    {kWebhookHost, "host[:port] for the webhook URLs; the service never has to reach it"},
    {kAPIURL, "base URL of the service (default https://api.telegram.org); plain http only on loopback"},
    {kCAFile, "PEM file of a CA to trust instead of the system's (for the stand-in)"},
};

/// The value of a setting; "setting NAME is not set" when unset or empty.
Result<std::string> textSetting(std::string_view name);

/// A setting that must be a positive decimal integer.
Result<std::int64_t> idSetting(std::string_view name);

/// The webhook host, checked to be a host name with an optional port.
Result<std::string> webhookHost();

/// HttpClient options from LARKWIRE_API_URL (checked, trailing "/" dropped) and
/// LARKWIRE_CA_FILE (checked to be readable); the defaults where unset. Plain
/// http is accepted only for a loopback host, where no token can leak.
Result<HttpOptions> httpOptions();

/// textSetting, recording its error on t (which fails t) and giving nullopt.
std::optional<std::string> requireText(Context& t, std::string_view name,
                                       std::source_location where = std::source_location::current());

/// idSetting, recording its error on t (which fails t) and giving nullopt.
std::optional<std::int64_t> requireID(Context& t, std::string_view name,
                                      std::source_location where = std::source_location::current());

}  // namespace larkwire::scenarios
