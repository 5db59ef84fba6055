"""The areas of the API. Each area of the types has one header of records (larkwire/records/<area>.hpp) and one
unit of descriptor tables (src/generated/tables_<area>.cpp); each area of the methods has one header of configs
(larkwire/methods/<area>.hpp) and one unit of parameter tables (src/generated/methods_<area>.cpp). The files are
named by their area alone, so a change of the schema touches only the areas it changes."""

# The areas of the types: the first whose pattern matches the whole type name takes the type.
AREAS = [
    ("updates", "updates, the webhook and the answers' hints", r"Update|WebhookInfo|ResponseParameters"),
    ("inline", "inline mode", r"InlineQuery\w*|Input\w*MessageContent|ChosenInlineResult|SentWebAppMessage|"
                              r"Prepared\w+"),
    ("rich", "rich messages: their texts and blocks", r"(Input)?Rich\w+"),
    ("passport", "Telegram Passport", r"(Encrypted)?Passport\w+|EncryptedCredentials"),
    ("payments", "payments and star transactions", r"LabeledPrice|Invoice|ShippingAddress|OrderInfo|Shipping\w+|"
                                                   r"\w*Payment|PreCheckoutQuery|PaidMediaPurchased|"
                                                   r"RevenueWithdrawal\w*|AffiliateInfo|TransactionPartner\w*|"
                                                   r"Star\w+|SuggestedPost\w+|\w+PriceChanged"),
    ("stories", "stories", r"Story\w*|InputStoryContent\w*|LocationAddress"),
    ("gifts", "gifts", r"(Unique|Owned)?Gifts?\w*|AcceptedGiftTypes"),
    ("stickers", "stickers", r"\w*Sticker\w*|MaskPosition"),
    ("games", "games", r"Game|CallbackGame|GameHighScore"),
    ("business", "business accounts", r"Business\w+"),
    ("bots", "bot settings: commands, names, menu buttons, managed bots, web apps",
     r"BotCommand\w*|Bot(Name|Description|ShortDescription|AccessSettings)|MenuButton\w*|ManagedBot\w+|WebApp\w+"),
    ("keyboards", "keyboards and buttons", r"(Reply|Inline)Keyboard\w+|KeyboardButton\w*|LoginUrl|"
                                           r"SwitchInlineQueryChosenChat|CopyTextButton|ForceReply|CallbackQuery"),
    ("polls", "polls and checklists", r"(Input)?Poll\w*|(Input)?Checklist\w*"),
    ("chats", "chats, users and members", r"Chat\w*|Users?\w*|SharedUser|Birthdate|ForumTopic\w*|"
                                          r"GeneralForumTopic\w+|DirectMessagesTopic|Reaction\w+|"
                                          r"MessageReaction\w+|Background\w+|VideoChat\w+"),
    ("text", "message texts: entities, quotes, link previews", r"MessageEntity|TextQuote|LinkPreviewOptions"),
    ("media", "media and files", r"PhotoSize|Animation|Audio|Document|LivePhoto|Video\w*|Voice|PaidMedia\w*|"
                                 r"Contact|Dice|Location|Venue|File|Input(File|Media\w*|PaidMedia\w*|ProfilePhoto\w*)"),
    ("messages", "messages and what they carry", r"\w+"),
]

# The areas of the methods, as for the types: the first whose pattern matches the whole method name.
METHOD_AREAS = [
    ("updates", "updates and the webhook", r"getUpdates|setWebhook|deleteWebhook|getWebhookInfo"),
    ("stickers", "stickers and sticker sets", r"\w*Sticker\w*|getCustomEmojiStickers"),
    ("inline", "inline mode and web apps", r"answerInlineQuery|answerWebAppQuery|savePrepared\w+|answerGuestQuery"),
    ("payments", "payments and stars", r"sendInvoice|createInvoiceLink|answer(Shipping|PreCheckout)Query|"
                                       r"\w*Star\w*|setPassportDataErrors|\w+SuggestedPost"),
    ("games", "games", r"sendGame|setGameScore|getGameHighScores"),
    ("business", "business accounts", r"\w*Business\w*"),
    ("gifts", "gifts and verification", r"\w*Gifts?\w*|giftPremiumSubscription|verify\w+|remove\w*Verification"),
    ("stories", "stories", r"\w+Story"),
    ("edits", "changing and deleting messages", r"edit(Message\w*)|stop(Poll|MessageLiveLocation)|"
                                               r"delete(Message|Messages|MessageReaction|AllMessageReactions)"),
    ("bots", "the bot itself: account, commands, names, managed bots",
     r"getMe|logOut|close|\w*My\w*|\w*ManagedBot\w*|\w*ChatMenuButton"),
    ("chats", "chats: members, invite links, settings, forum topics",
     r"\w*Chat\w*|\w*ForumTopic\w*|getUserChatBoosts|getUserPersonalChatMessages"),
    ("messages", "sending messages and the users' profiles", r"\w+"),
]

