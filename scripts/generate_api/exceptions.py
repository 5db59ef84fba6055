"""The exceptions table and the hand-kept shapes: every name, kind, use or shape of the generated API that the
rules of names.py and model.py do not give. A change of the schema that renames a key or reshapes a record the
library has kept by hand is met here."""

# The exceptions table: every name, kind or use that does not follow the rules above and below.
EXCEPTIONS = {
    # Members whose names are not their key's (type, key): today's records, and two keys that would give a
    # member its struct's name, which C++ does not allow.
    "members": {
        ("Chat", "all_members_are_administrators"): "AllMembersAreAdmins",
        ("InputTextMessageContent", "message_text"): "Text",
        ("ForceReply", "force_reply"): "Force",
        ("Gifts", "gifts"): "Items",
        ("Document", "thumb"): "Thumbnail",
        ("Sticker", "thumb"): "Thumbnail",
        ("Video", "thumb"): "Thumbnail",
        ("VideoNote", "thumb"): "Thumbnail",
    },
    # An inline query result's own link and sizes ("photo_url", "gif_width", "video_duration"...) are URL,
    # Width, Height and Duration, as in today's results.
    "inline_result_media_key": r"(photo|gif|mpeg4|video|audio|voice|document)_(url|width|height|duration)",
    # Struct names that are not their type's: today's InlineQueryResultGIF and InlineQueryResultMPEG4GIF, and
    # so the cached ones too.
    "struct_words": [(r"Mpeg4Gif(?![a-z])", "MPEG4GIF"), (r"Gif(?![a-z])", "GIF")],
    # Defaults other than a kind's zero or a field's constant: flags the service only takes as true.
    "defaults": {("ForceReply", "force_reply"): " = true"},
    # Fields whose kind is not their type's: the content an inline result sends is any record the library
    # writes (Encodable), as today's results hold it, rather than the InputMessageContent union.
    "kinds": {"input_message_content": "Encodable"},
    # Method parameters whose kind is not their types': an album's media is a list of the InputMedia union
    # rather than five lists of one kind each.
    "method_kinds": {("sendMediaGroup", "media"): "std::vector<larkwire::InputMedia>"},
    # Method parameters whose names are not their key's, in every method: "result" would take the name of the
    # config's Result.
    "param_keys": {"result": "Answer"},
    # Members of the library's original records under keys the service no longer uses, and what takes their
    # place (type, key); their comments say so. None is declared [[deprecated]]: GCC then warns wherever the
    # record is copied, also in programs that never name the member.
    "deprecated": {
        ("Message", "forward_from"): "ForwardOrigin",
        ("Message", "forward_from_chat"): "ForwardOrigin",
        ("Message", "forward_from_message_id"): "ForwardOrigin",
        ("Message", "forward_date"): "ForwardOrigin",
        ("Message", "new_chat_member"): "NewChatMembers",
        ("Chat", "all_members_are_administrators"): "the Permissions of getChat's ChatFullInfo",
        ("Animation", "thumb"): "Thumbnail",
        ("InputTextMessageContent", "disable_web_page_preview"): "LinkPreviewOptions",
        **{(t, "thumb_url"): "ThumbnailURL" for t in ["InlineQueryResultArticle", "InlineQueryResultPhoto",
                                                     "InlineQueryResultGif", "InlineQueryResultMpeg4Gif",
                                                     "InlineQueryResultVideo", "InlineQueryResultDocument",
                                                     "InlineQueryResultLocation"]},
        **{(t, "thumb_width"): "ThumbnailWidth" for t in ["InlineQueryResultArticle", "InlineQueryResultDocument",
                                                         "InlineQueryResultLocation"]},
        **{(t, "thumb_height"): "ThumbnailHeight" for t in ["InlineQueryResultArticle", "InlineQueryResultDocument",
                                                           "InlineQueryResultLocation"]},
        ("InlineQueryResultArticle", "hide_url"): None,
        ("InlineQueryResultPhoto", "mime_type"): None,
    },
    # Members of today's records whose kinds are not the rule's (model.py, API.kind), kept as callers and the
    # records' own tests rely on them; the generator fails on any other difference, and on an entry here that the
    # rule has come to meet.
    "kept_kinds": {
        # Required records held by pointer, as callers test and share them (message.Chat->ID, query.From->ID).
        ("Message", "chat"), ("CallbackQuery", "from"), ("InlineQuery", "from"), ("ChosenInlineResult", "from"),
        # A message that may be inaccessible held as the Message itself, as callers read it (message.PinnedMessage).
        ("Message", "pinned_message"), ("CallbackQuery", "message"),
        # Lists of a record the service sends that tell an absent list from an empty one (Message's tests pin it).
        ("Message", "entities"), ("Message", "photo"), ("Message", "new_chat_photo"),
        # An optional record held by value, as callers read it (game.Animation.FileID).
        ("Game", "animation"),
        # The rows of a keyboard, null while absent: the keyboard's written form.
        ("InlineKeyboardMarkup", "inline_keyboard"),
        # Written records whose forms are pinned byte for byte: their members are always written or left out
        # while empty, as they always were, rather than kept absent apart from zero.
        ("ReplyKeyboardRemove", "selective"), ("InputTextMessageContent", "parse_mode"),
        ("InlineQueryResultArticle", "url"), ("InlineQueryResultArticle", "description"),
        ("InlineQueryResultPhoto", "photo_width"), ("InlineQueryResultPhoto", "photo_height"), ("InlineQueryResultPhoto", "title"),
        ("InlineQueryResultPhoto", "description"), ("InlineQueryResultPhoto", "caption"),
        ("InlineQueryResultGIF", "gif_width"), ("InlineQueryResultGIF", "gif_height"),
        ("InlineQueryResultGIF", "title"), ("InlineQueryResultGIF", "caption"),
        ("InlineQueryResultMPEG4GIF", "mpeg4_width"), ("InlineQueryResultMPEG4GIF", "mpeg4_height"),
        ("InlineQueryResultMPEG4GIF", "title"), ("InlineQueryResultMPEG4GIF", "caption"),
        ("InlineQueryResultVideo", "caption"), ("InlineQueryResultVideo", "video_width"), ("InlineQueryResultVideo", "video_height"),
        ("InlineQueryResultVideo", "video_duration"), ("InlineQueryResultVideo", "description"),
        ("InlineQueryResultAudio", "caption"), ("InlineQueryResultAudio", "performer"),
        ("InlineQueryResultAudio", "audio_duration"),
        ("InlineQueryResultVoice", "caption"), ("InlineQueryResultVoice", "voice_duration"),
        ("InlineQueryResultDocument", "caption"), ("InlineQueryResultDocument", "description"),
    },
    # Update keeps the JSON text of an update of a kind this version does not model.
    "keep_unknown": {"Update": ("UnknownJSON", "the update's whole JSON text when it holds a kind this version does "
                                               "not model; empty otherwise")},
}


# The methods today's configs serve (larkwire/configs.hpp): they keep those configs, and get none generated. Each
# with the keys its own fields send; the schema's other parameters of the chat, file and edit configs are the
# members of a generated base of theirs, <Config>Options (larkwire/methods/options.hpp); the other four configs
# have them all by hand.
SEND = ["chat_id", "reply_markup", "disable_notification"]
EDIT = ["chat_id", "message_id", "inline_message_id", "reply_markup"]
TODAY_CONFIGS = {
    "sendMessage": ("MessageConfig", SEND + ["text", "parse_mode"]),
    "forwardMessage": ("ForwardConfig", SEND + ["from_chat_id", "message_id"]),
    "sendLocation": ("LocationConfig", SEND + ["latitude", "longitude"]),
    "sendVenue": ("VenueConfig", SEND + ["latitude", "longitude", "title", "address", "foursquare_id"]),
    "sendContact": ("ContactConfig", SEND + ["phone_number", "first_name", "last_name"]),
    "sendChatAction": ("ChatActionConfig", SEND + ["action"]),
    "sendPhoto": ("PhotoConfig", SEND + ["photo", "caption"]),
    "sendAudio": ("AudioConfig", SEND + ["audio", "caption", "duration", "performer", "title"]),
    "sendDocument": ("DocumentConfig", SEND + ["document", "caption"]),
    "sendSticker": ("StickerConfig", SEND + ["sticker"]),
    "sendVideo": ("VideoConfig", SEND + ["video", "duration", "caption"]),
    "sendVideoNote": ("VideoNoteConfig", SEND + ["video_note", "duration", "length"]),
    "sendVoice": ("VoiceConfig", SEND + ["voice", "caption", "duration"]),
    "editMessageText": ("EditMessageTextConfig", EDIT + ["text", "parse_mode"]),
    "editMessageCaption": ("EditMessageCaptionConfig", EDIT + ["caption"]),
    "editMessageReplyMarkup": ("EditMessageReplyMarkupConfig", EDIT),
    "deleteMessage": ("DeleteMessageConfig", ["chat_id", "message_id"]),
    "getUpdates": ("UpdateConfig", ["offset", "limit", "timeout", "allowed_updates"]),
    "setWebhook": ("WebhookConfig", ["url", "certificate", "ip_address", "max_connections", "allowed_updates",
                                     "drop_pending_updates", "secret_token"]),
    "getFile": ("FileConfig", ["file_id"]),
    "getUserProfilePhotos": ("UserProfilePhotosConfig", ["user_id", "offset", "limit"]),
}
# Today's configs that have every parameter by hand.
TODAY_BY_HAND = {"UpdateConfig", "WebhookConfig", "FileConfig", "UserProfilePhotosConfig"}
# The records whose texts may name a new file by "attach://<name>": a config holding any of them takes
# Attachments.
ATTACHING_TYPES = r"Input(Media|PaidMedia|ProfilePhoto|StoryContent)\w+|InputSticker"
# The members every config has besides its parameters.
CONFIG_MEMBERS = {"kMethod", "Result", "Attachments"}
MARKUPS = ["InlineKeyboardMarkup", "ReplyKeyboardMarkup", "ReplyKeyboardRemove", "ForceReply"]

# Today's records: their fields come first, in this order, with these kinds, keys and comments; their uses stay.
# A key the schema no longer has stays too. OMIT_WHEN_ABSENT marks the members left out of the JSON while
# absent (LARKWIRE_OPTIONAL); the others are always written (LARKWIRE_FIELD). Kinds name records unqualified.
# The fields the schema adds to them, and every optional field of the other records, are left out of the JSON
# and of the debug rendering while absent (LARKWIRE_QUIET), so today's forms stay as they are.
OMIT_WHEN_ABSENT = "omit"
EXISTING_RECORDS = {
    "User": ("ReadInLists", "A user or bot account.", [
        ("id", "std::int64_t", "the account's identifier"),
        ("first_name", "std::string", "first name"),
        ("last_name", "std::string", "last name; may be empty"),
        ("username", "std::string", "user name; may be empty"),
    ]),
    "Chat": ("ReadInLists", "A private chat, group, supergroup or channel.", [
        ("id", "std::int64_t", "the chat's identifier"),
        ("type", "std::string", "\"private\", \"group\", \"supergroup\" or \"channel\""),
        ("title", "std::string", "the chat's title"),
        ("username", "std::string", "the chat's user name"),
        ("first_name", "std::string", "first name"),
        ("last_name", "std::string", "last name"),
        ("all_members_are_administrators", "bool", "whether all members are administrators"),
    ]),
    "ResponseParameters": ("Read", "Hints the service attaches to some failures.", [
        ("migrate_to_chat_id", "std::int64_t", "the chat a group moved to"),
        ("retry_after", "std::int64_t", "seconds to wait before asking again"),
    ]),
    "MessageEntity": ("ReadInLists", "One special span of a message text: a command, a link, a mention.", [
        ("type", "std::string", "\"mention\", \"bot_command\", \"url\", \"text_link\", ..."),
        ("offset", "std::int64_t", "start, in UTF-16 code units"),
        ("length", "std::int64_t", "length, in UTF-16 code units"),
        ("url", "std::string", "the link of a \"text_link\""),
        ("user", "std::shared_ptr<const User>", "the user of a \"text_mention\""),
    ]),
    "PhotoSize": ("ReadInLists", "One size of a photo or a thumbnail.", [
        ("file_id", "std::string", "identifier of the stored file"),
        ("width", "std::int64_t", "width in pixels"),
        ("height", "std::int64_t", "height in pixels"),
        ("file_size", "std::int64_t", "size in bytes"),
    ]),
    "Audio": ("Read", "An audio file.", [
        ("file_id", "std::string", "identifier of the stored file"),
        ("duration", "std::int64_t", "playing time in seconds"),
        ("performer", "std::string", "performer"),
        ("title", "std::string", "title"),
        ("mime_type", "std::string", "MIME type"),
        ("file_size", "std::int64_t", "size in bytes"),
    ]),
    "Document": ("Read", "A general file.", [
        ("file_id", "std::string", "identifier of the stored file"),
        ("thumb", "std::shared_ptr<const PhotoSize>", "thumbnail, if any"),
        ("file_name", "std::string", "original file name"),
        ("mime_type", "std::string", "MIME type"),
        ("file_size", "std::int64_t", "size in bytes"),
    ]),
    "Animation": ("Read", "The animation of a game.", [
        ("file_id", "std::string", "identifier of the stored file"),
        ("thumb", "PhotoSize", "thumbnail"),
        ("file_name", "std::string", "original file name"),
        ("mime_type", "std::string", "MIME type"),
        ("file_size", "std::int64_t", "size in bytes"),
    ]),
    "Game": ("Read", "A game.", [
        ("title", "std::string", "title"),
        ("description", "std::string", "description"),
        ("photo", "std::vector<PhotoSize>", "the game's photo in several sizes"),
        ("text", "std::string", "text shown with the game"),
        ("text_entities", "std::vector<MessageEntity>", "special spans of Text"),
        ("animation", "Animation", "the game's animation"),
    ]),
    "Sticker": ("Read", "A sticker.", [
        ("file_id", "std::string", "identifier of the stored file"),
        ("width", "std::int64_t", "width in pixels"),
        ("height", "std::int64_t", "height in pixels"),
        ("thumb", "std::shared_ptr<const PhotoSize>", "thumbnail, if any"),
        ("emoji", "std::string", "emoji the sticker stands for"),
        ("file_size", "std::int64_t", "size in bytes"),
    ]),
    "Video": ("Read", "A video.", [
        ("file_id", "std::string", "identifier of the stored file"),
        ("width", "std::int64_t", "width in pixels"),
        ("height", "std::int64_t", "height in pixels"),
        ("duration", "std::int64_t", "playing time in seconds"),
        ("thumb", "std::shared_ptr<const PhotoSize>", "thumbnail, if any"),
        ("mime_type", "std::string", "MIME type"),
        ("file_size", "std::int64_t", "size in bytes"),
    ]),
    "VideoNote": ("Read", "A round video note.", [
        ("file_id", "std::string", "identifier of the stored file"),
        ("length", "std::int64_t", "width and height in pixels"),
        ("duration", "std::int64_t", "playing time in seconds"),
        ("thumb", "std::shared_ptr<const PhotoSize>", "thumbnail, if any"),
        ("file_size", "std::int64_t", "size in bytes"),
    ]),
    "Voice": ("Read", "A voice note.", [
        ("file_id", "std::string", "identifier of the stored file"),
        ("duration", "std::int64_t", "playing time in seconds"),
        ("mime_type", "std::string", "MIME type"),
        ("file_size", "std::int64_t", "size in bytes"),
    ]),
    "Contact": ("Read", "A phone contact.", [
        ("phone_number", "std::string", "phone number"),
        ("first_name", "std::string", "first name"),
        ("last_name", "std::string", "last name"),
        ("user_id", "std::int64_t", "the contact's account, 0 when unknown"),
    ]),
    "Location": ("Read", "A point on the map.", [
        ("longitude", "double", "longitude in degrees"),
        ("latitude", "double", "latitude in degrees"),
    ]),
    "Venue": ("Read", "A venue.", [
        ("location", "Location", "where it is"),
        ("title", "std::string", "name"),
        ("address", "std::string", "address"),
        ("foursquare_id", "std::string", "Foursquare identifier"),
    ]),
    "Message": ("ReadInLists", "One message in a chat.", [
        ("message_id", "std::int64_t", "identifier within the chat"),
        ("from", "std::shared_ptr<const User>", "sender; absent in channels"),
        ("date", "std::int64_t", "Unix time it was sent"),
        ("chat", "std::shared_ptr<const Chat>", "the chat it belongs to"),
        ("forward_from", "std::shared_ptr<const User>", "original sender of a forward"),
        ("forward_from_chat", "std::shared_ptr<const Chat>", "original channel of a forward"),
        ("forward_from_message_id", "std::int64_t", "message id in that channel"),
        ("forward_date", "std::int64_t", "Unix time of the original"),
        ("reply_to_message", "std::shared_ptr<const Message>", "the message this one answers"),
        ("edit_date", "std::int64_t", "Unix time of the last edit"),
        ("text", "std::string", "the text, UTF-8"),
        ("entities", "std::optional<std::vector<MessageEntity>>", "special spans of Text"),
        ("audio", "std::shared_ptr<const Audio>", "an audio file"),
        ("document", "std::shared_ptr<const Document>", "a general file"),
        ("game", "std::shared_ptr<const Game>", "a game"),
        ("photo", "std::optional<std::vector<PhotoSize>>", "a photo in several sizes"),
        ("sticker", "std::shared_ptr<const Sticker>", "a sticker"),
        ("video", "std::shared_ptr<const Video>", "a video"),
        ("video_note", "std::shared_ptr<const VideoNote>", "a video note"),
        ("voice", "std::shared_ptr<const Voice>", "a voice note"),
        ("caption", "std::string", "caption of a file"),
        ("contact", "std::shared_ptr<const Contact>", "a shared contact"),
        ("location", "std::shared_ptr<const Location>", "a shared location"),
        ("venue", "std::shared_ptr<const Venue>", "a shared venue"),
        ("new_chat_member", "std::shared_ptr<const User>", "a member who joined"),
        ("left_chat_member", "std::shared_ptr<const User>", "a member who left"),
        ("new_chat_title", "std::string", "the chat's new title"),
        ("new_chat_photo", "std::optional<std::vector<PhotoSize>>", "the chat's new photo"),
        ("delete_chat_photo", "bool", "the chat photo was deleted"),
        ("group_chat_created", "bool", "the group was created"),
        ("supergroup_chat_created", "bool", "the supergroup was created"),
        ("channel_chat_created", "bool", "the channel was created"),
        ("migrate_to_chat_id", "std::int64_t", "the group moved to this supergroup"),
        ("migrate_from_chat_id", "std::int64_t", "the supergroup came from this group"),
        ("pinned_message", "std::shared_ptr<const Message>", "the message that was pinned"),
    ]),
    "InlineQuery": ("Read", "An inline query addressed to the bot.", [
        ("id", "std::string", "the query's identifier"),
        ("from", "std::shared_ptr<const User>", "who asked"),
        ("location", "std::shared_ptr<const Location>", "where, when the user shares it"),
        ("query", "std::string", "the query text"),
        ("offset", "std::string", "the offset of results to return"),
    ]),
    "ChosenInlineResult": ("Read", "The inline result a user chose.", [
        ("result_id", "std::string", "the chosen result's identifier"),
        ("from", "std::shared_ptr<const User>", "who chose it"),
        ("location", "std::shared_ptr<const Location>", "where, when the user shares it"),
        ("inline_message_id", "std::string", "the message sent with it"),
        ("query", "std::string", "the query that produced it"),
    ]),
    "CallbackQuery": ("Read", "A press of an inline keyboard button.", [
        ("id", "std::string", "the query's identifier"),
        ("from", "std::shared_ptr<const User>", "who pressed"),
        ("message", "std::shared_ptr<const Message>", "the message the button was on"),
        ("inline_message_id", "std::string", "the inline message the button was on"),
        ("chat_instance", "std::string", "the chat the message was in, opaque"),
        ("data", "std::string", "the button's callback data"),
        ("game_short_name", "std::string", "the game to start"),
    ]),
    "Update": ("ReadInLists", "One event the service holds for the bot; test each part in turn.", [
        ("update_id", "std::int64_t", "sequence number"),
        ("message", "std::shared_ptr<const Message>", "a new message"),
        ("edited_message", "std::shared_ptr<const Message>", "an edited message"),
        ("channel_post", "std::shared_ptr<const Message>", "a new channel post"),
        ("edited_channel_post", "std::shared_ptr<const Message>", "an edited channel post"),
        ("inline_query", "std::shared_ptr<const InlineQuery>", "an inline query"),
        ("chosen_inline_result", "std::shared_ptr<const ChosenInlineResult>", "a chosen inline result"),
        ("callback_query", "std::shared_ptr<const CallbackQuery>", "a button press"),
    ]),
    "File": ("Read", "A stored file, resolved by \"getFile\".", [
        ("file_id", "std::string", "the file's identifier"),
        ("file_size", "std::int64_t", "size in bytes; 0 when unknown"),
        ("file_path", "std::string", "the path the download link ends with"),
    ]),
    "UserProfilePhotos": ("Read", "A user's profile pictures.", [
        ("total_count", "std::int64_t", "how many pictures in all"),
        ("photos", "std::vector<std::vector<PhotoSize>>", "each picture in its sizes"),
    ]),
    "CallbackGame": ("Written", "The empty record a button carries to start a game.", [
    ]),
    "InlineKeyboardButton": ("Written", "One button of an inline keyboard; the optional texts keep absent apart from empty.", [
        ("text", "std::string", "label"),
        ("url", "std::optional<std::string>", "link to open", OMIT_WHEN_ABSENT),
        ("callback_data", "std::optional<std::string>", "data sent back in a callback query", OMIT_WHEN_ABSENT),
        ("switch_inline_query", "std::optional<std::string>", "inline query to start in another chat", OMIT_WHEN_ABSENT),
        ("switch_inline_query_current_chat", "std::optional<std::string>", "inline query to start in this chat", OMIT_WHEN_ABSENT),
        ("callback_game", "std::shared_ptr<const CallbackGame>", "game to start", OMIT_WHEN_ABSENT),
    ]),
    "InlineKeyboardMarkup": ("Written", "A keyboard shown under a message.", [
        ("inline_keyboard", "std::optional<std::vector<InlineKeyboardRow>>", "the rows; null when absent"),
    ]),
    "ReplyKeyboardRemove": ("Written", "Asks the client to remove the custom keyboard.", [
        ("remove_keyboard", "bool", "remove it"),
        ("selective", "bool", "only for the users the message names"),
    ]),
    "InputTextMessageContent": ("Written", "The text message an inline result sends.", [
        ("message_text", "std::string", "the text"),
        ("parse_mode", "std::string", "\"Markdown\", \"HTML\" or \"\""),
        ("disable_web_page_preview", "bool", "no link previews"),
    ]),
    "InlineQueryResultArticle": ("Written", "An inline result that links to an article or sends a text.", [
        ("type", "std::string", "\"article\""),
        ("id", "std::string", "unique identifier of the result"),
        ("title", "std::string", "title"),
        ("input_message_content", "Encodable", "the message sent when chosen", OMIT_WHEN_ABSENT),
        ("reply_markup", "std::shared_ptr<const InlineKeyboardMarkup>", "keyboard under the sent message", OMIT_WHEN_ABSENT),
        ("url", "std::string", "link of the article"),
        ("hide_url", "bool", "do not show URL in the result"),
        ("description", "std::string", "short description"),
        ("thumb_url", "std::string", "link of a thumbnail"),
        ("thumb_width", "std::int64_t", "thumbnail width"),
        ("thumb_height", "std::int64_t", "thumbnail height"),
    ]),
    "InlineQueryResultPhoto": ("Written", "An inline result that sends a photo by link.", [
        ("type", "std::string", "\"photo\""),
        ("id", "std::string", "unique identifier of the result"),
        ("photo_url", "std::string", "link of the photo"),
        ("mime_type", "std::string", "MIME type"),
        ("photo_width", "std::int64_t", "width in pixels"),
        ("photo_height", "std::int64_t", "height in pixels"),
        ("thumb_url", "std::string", "link of a thumbnail"),
        ("title", "std::string", "title"),
        ("description", "std::string", "short description"),
        ("caption", "std::string", "caption"),
        ("reply_markup", "std::shared_ptr<const InlineKeyboardMarkup>", "keyboard under the sent message", OMIT_WHEN_ABSENT),
        ("input_message_content", "Encodable", "a message sent instead of the photo", OMIT_WHEN_ABSENT),
    ]),
    "InlineQueryResultGIF": ("Written", "An inline result that sends an animated GIF by link.", [
        ("type", "std::string", "\"gif\""),
        ("id", "std::string", "unique identifier of the result"),
        ("gif_url", "std::string", "link of the GIF"),
        ("gif_width", "std::int64_t", "width in pixels"),
        ("gif_height", "std::int64_t", "height in pixels"),
        ("thumb_url", "std::string", "link of a thumbnail"),
        ("title", "std::string", "title"),
        ("caption", "std::string", "caption"),
        ("reply_markup", "std::shared_ptr<const InlineKeyboardMarkup>", "keyboard under the sent message", OMIT_WHEN_ABSENT),
        ("input_message_content", "Encodable", "a message sent instead of the GIF", OMIT_WHEN_ABSENT),
    ]),
    "InlineQueryResultMPEG4GIF": ("Written", "An inline result that sends a silent MPEG-4 animation by link.", [
        ("type", "std::string", "\"mpeg4_gif\""),
        ("id", "std::string", "unique identifier of the result"),
        ("mpeg4_url", "std::string", "link of the MPEG-4 file"),
        ("mpeg4_width", "std::int64_t", "width in pixels"),
        ("mpeg4_height", "std::int64_t", "height in pixels"),
        ("thumb_url", "std::string", "link of a thumbnail"),
        ("title", "std::string", "title"),
        ("caption", "std::string", "caption"),
        ("reply_markup", "std::shared_ptr<const InlineKeyboardMarkup>", "keyboard under the sent message", OMIT_WHEN_ABSENT),
        ("input_message_content", "Encodable", "a message sent instead of the animation", OMIT_WHEN_ABSENT),
    ]),
    "InlineQueryResultVideo": ("Written", "An inline result that sends a video or a page with one, by link.", [
        ("type", "std::string", "\"video\""),
        ("id", "std::string", "unique identifier of the result"),
        ("video_url", "std::string", "link of the video or its page"),
        ("mime_type", "std::string", "\"text/html\" or \"video/mp4\""),
        ("thumb_url", "std::string", "link of a thumbnail"),
        ("title", "std::string", "title"),
        ("caption", "std::string", "caption"),
        ("video_width", "std::int64_t", "width in pixels"),
        ("video_height", "std::int64_t", "height in pixels"),
        ("video_duration", "std::int64_t", "playing time in seconds"),
        ("description", "std::string", "short description"),
        ("reply_markup", "std::shared_ptr<const InlineKeyboardMarkup>", "keyboard under the sent message", OMIT_WHEN_ABSENT),
        ("input_message_content", "Encodable", "a message sent instead of the video", OMIT_WHEN_ABSENT),
    ]),
    "InlineQueryResultAudio": ("Written", "An inline result that sends an audio file by link.", [
        ("type", "std::string", "\"audio\""),
        ("id", "std::string", "unique identifier of the result"),
        ("audio_url", "std::string", "link of the audio file"),
        ("title", "std::string", "title"),
        ("caption", "std::string", "caption"),
        ("performer", "std::string", "performer"),
        ("audio_duration", "std::int64_t", "playing time in seconds"),
        ("reply_markup", "std::shared_ptr<const InlineKeyboardMarkup>", "keyboard under the sent message", OMIT_WHEN_ABSENT),
        ("input_message_content", "Encodable", "a message sent instead of the audio", OMIT_WHEN_ABSENT),
    ]),
    "InlineQueryResultVoice": ("Written", "An inline result that sends a voice note by link.", [
        ("type", "std::string", "\"voice\""),
        ("id", "std::string", "unique identifier of the result"),
        ("voice_url", "std::string", "link of the voice note"),
        ("title", "std::string", "title"),
        ("caption", "std::string", "caption"),
        ("voice_duration", "std::int64_t", "playing time in seconds"),
        ("reply_markup", "std::shared_ptr<const InlineKeyboardMarkup>", "keyboard under the sent message", OMIT_WHEN_ABSENT),
        ("input_message_content", "Encodable", "a message sent instead of the voice note", OMIT_WHEN_ABSENT),
    ]),
    "InlineQueryResultDocument": ("Written", "An inline result that sends a document by link.", [
        ("type", "std::string", "\"document\""),
        ("id", "std::string", "unique identifier of the result"),
        ("title", "std::string", "title"),
        ("caption", "std::string", "caption"),
        ("document_url", "std::string", "link of the file"),
        ("mime_type", "std::string", "\"application/pdf\" or \"application/zip\""),
        ("description", "std::string", "short description"),
        ("reply_markup", "std::shared_ptr<const InlineKeyboardMarkup>", "keyboard under the sent message", OMIT_WHEN_ABSENT),
        ("input_message_content", "Encodable", "a message sent instead of the file", OMIT_WHEN_ABSENT),
        ("thumb_url", "std::string", "link of a thumbnail"),
        ("thumb_width", "std::int64_t", "thumbnail width"),
        ("thumb_height", "std::int64_t", "thumbnail height"),
    ]),
    "InlineQueryResultLocation": ("Written", "An inline result that sends a point on the map.", [
        ("type", "std::string", "\"location\""),
        ("id", "std::string", "unique identifier of the result"),
        ("latitude", "double", "latitude in degrees"),
        ("longitude", "double", "longitude in degrees"),
        ("title", "std::string", "title"),
        ("reply_markup", "std::shared_ptr<const InlineKeyboardMarkup>", "keyboard under the sent message", OMIT_WHEN_ABSENT),
        ("input_message_content", "Encodable", "a message sent instead of the location", OMIT_WHEN_ABSENT),
        ("thumb_url", "std::string", "link of a thumbnail"),
        ("thumb_width", "std::int64_t", "thumbnail width"),
        ("thumb_height", "std::int64_t", "thumbnail height"),
    ]),
}

# The hand-written member functions (defined in types.cpp), declared inside their structs: (comment, declaration).
# A struct with any is exported from the shared library.
FUNCTIONS = {
    "User": [
        (["The display text: UserName when set, else FirstName and LastName."], "std::string String() const;"),
    ],
    "Chat": [
        (["True when Type is \"private\"."], "bool IsPrivate() const noexcept;"),
        (["True when Type is \"group\"."], "bool IsGroup() const noexcept;"),
        (["True when Type is \"supergroup\"."], "bool IsSuperGroup() const noexcept;"),
        (["True when Type is \"channel\"."], "bool IsChannel() const noexcept;"),
    ],
    "MessageEntity": [
        (["Parses URL; fails with \"bad or empty url\" when it is empty."], "Result<larkwire::URL> ParseURL() const;"),
    ],
    "Message": [
        (["The moment Date names, in the process's local time zone."], "LocalTime Time() const;"),
        (["True when Text starts with \"/\"."], "bool IsCommand() const noexcept;"),
        (["The command word without \"/\" and without any \"@botname\"; \"\" when not a command."], "std::string Command() const;"),
        (["Everything after the first space of a command; \"\" when none."], "std::string CommandArguments() const;"),
    ],
    "File": [
        (["The download link: base_url (pass the client's BaseURL for another service),", "\"/file/bot\", token, \"/\", FilePath, unescaped. It holds the token: never log it."], "std::string Link(std::string_view token, std::string_view base_url = ServiceBaseURL) const;"),
        (["True when FilePath is an absolute local path, as a local Bot API server", "gives it; such a file is read from disk, not fetched from Link."], "bool IsLocalPath() const;"),
        (["FilePath when it is an absolute local path without \".\" or \"..\" segments", "or NUL bytes, else \"\": safe to open as it stands."], "std::string LocalPath() const;"),
    ],
}

# The library headers the hand-written member functions need, by a name they use.
FUNCTION_HEADERS = {"larkwire/url.hpp": "larkwire::URL>", "larkwire/http.hpp": "ServiceBaseURL"}

