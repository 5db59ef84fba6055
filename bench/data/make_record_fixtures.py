#!/usr/bin/env python3
"""Writes the record tests' fixtures into larkwire/test/data/ and decoder seeds into
fuzz/corpus/decode_records/, each checked against the schema api/schema.cmake names first
(schema_check.py); nothing is written when a check fails.

  updates_every_kind.json   a getUpdates answer: one update of every kind Update has, in schema order
  union_members.json        per union of the schema: a common member, its type name, and an
                            object of the union that no member is ("unknown")
  update_unknown_kind.json  a getUpdates answer of 3 updates, the middle one of a kind 10.1 lacks

The seeds are one byte choosing the decoder of fuzz/decode_records.cpp (its index
in kDecoders, read from that file) and then the JSON text.

  make_record_fixtures.py          # check and write
  make_record_fixtures.py --check  # check; fail if a committed file differs
"""
import json
import os
import re
import sys

import schema_check

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
TEST_DATA = os.path.join(TOP, "larkwire", "test", "data")
SEEDS = os.path.join(TOP, "fuzz", "corpus", "decode_records")
FUZZER = os.path.join(TOP, "fuzz", "decode_records.cpp")

DATE = 1767180000

ANNA = {"id": 5123456789, "is_bot": False, "first_name": "Anna", "last_name": "Schmidt", "username": "anna_s",
        "language_code": "de", "is_premium": True}
DMITRI = {"id": 184467012, "is_bot": False, "first_name": "Дмитрий", "last_name": "Иванов", "language_code": "ru"}
KENTA = {"id": 6020304050, "is_bot": False, "first_name": "健太", "last_name": "佐藤", "username": "kenta_sato",
         "language_code": "ja"}
CHLOE = {"id": 401002003, "is_bot": False, "first_name": "Chloé", "username": "chloe_lf", "language_code": "fr"}
BOT = {"id": 7100000001, "is_bot": True, "first_name": "Lark Helper", "username": "lark_helper_bot"}
MANAGED = {"id": 7200000042, "is_bot": True, "first_name": "Lark Shop", "username": "lark_shop_bot"}


def private(u):
    c = {"id": u["id"], "first_name": u["first_name"]}
    for k in ("last_name", "username"):
        if k in u:
            c[k] = u[k]
    c["type"] = "private"
    return c


GROUP = {"id": -1001812345678, "title": "Projekt „Lerche“", "username": "lark_project", "type": "supergroup"}
FORUM = {"id": -1002100000042, "title": "Lark developers 開発", "username": "lark_dev", "is_forum": True,
         "type": "supergroup"}
CHANNEL = {"id": -1001500000101, "title": "Новости 📰", "username": "lark_news", "type": "channel"}


def utf16_len(s):
    return len(s.encode("utf-16-le")) // 2


def entity(text, piece, kind, **extra):
    """The entity of piece's first occurrence in text, at UTF-16 offsets."""
    at = text.index(piece)
    e = {"offset": utf16_len(text[:at]), "length": utf16_len(piece), "type": kind}
    e.update(extra)
    return e


def photo(prefix):
    return [{"file_id": "AgACAgIAAxkBAAIBs2dz%s%sAAMCAAN5AAc2BA" % (prefix, s), "file_unique_id": "AQADl3TG%s%s" % (prefix, s),
             "file_size": size, "width": w, "height": h}
            for s, (w, h, size) in zip("smxy", ((90, 67, 1490), (320, 240, 19020), (800, 600, 81250),
                                                (1280, 960, 164300)))]


def modern_message():
    """A forum topic message with a forwarded origin, entities over non-ASCII text and a link preview."""
    text = "/report@lark_helper_bot Встреча в четверг 👨‍💻 — détails: https://example.com/notes/48 @kenta_sato 🔥 東京"
    return {
        "message_id": 48213, "message_thread_id": 311,
        "from": ANNA, "chat": FORUM, "date": DATE,
        "forward_origin": {"type": "channel", "chat": CHANNEL, "message_id": 907, "date": DATE - 86400,
                           "author_signature": "Редакция"},
        "is_topic_message": True,
        "reply_to_message": {"message_id": 311, "message_thread_id": 311, "from": KENTA, "chat": FORUM,
                             "date": 1766000311, "forum_topic_created": {"name": "Релиз 2.0", "icon_color": 7322096},
                             "is_topic_message": True},
        "text": text,
        "entities": [entity(text, "/report@lark_helper_bot", "bot_command"),
                     entity(text, "четверг", "bold"),
                     entity(text, "https://example.com/notes/48", "url"),
                     entity(text, "@kenta_sato", "mention"),
                     entity(text, "🔥", "custom_emoji", custom_emoji_id="5368324170671202286"),
                     entity(text, "東京", "text_link", url="https://maps.example.com/?q=%E6%9D%B1%E4%BA%AC")],
        "link_preview_options": {"url": "https://example.com/notes/48", "prefer_large_media": True},
    }


def plain_message(mid, sender, chat, text, date=DATE):
    return {"message_id": mid, "from": sender, "chat": chat, "date": date, "text": text}


def admin_rights(user):
    return {"user": user, "status": "administrator", "can_be_edited": False, "is_anonymous": False,
            "can_manage_chat": True, "can_delete_messages": True, "can_manage_video_chats": True,
            "can_restrict_members": True, "can_promote_members": False, "can_change_info": True,
            "can_invite_users": True, "can_post_stories": False, "can_edit_stories": False,
            "can_delete_stories": False, "can_pin_messages": True, "can_manage_topics": False}


INVITE = {"invite_link": "https://t.me/+Xq3vB7kP\u2026", "creator": CHLOE, "creates_join_request": True,
          "is_primary": False, "is_revoked": False, "name": "Весенняя кампания", "pending_join_request_count": 4}


def every_kind():
    """One update of each Update kind, keyed by the kind."""
    edited = plain_message(48190, DMITRI, GROUP, "Исправлено: встреча в 10:30, не в 10:00 ✅", DATE - 600)
    edited["edit_date"] = DATE + 5
    post_text = "Выпуск 2.0 уже здесь 🎉 Подробности по ссылке."
    post = {"message_id": 907, "sender_chat": CHANNEL, "chat": CHANNEL, "date": DATE + 10,
            "author_signature": "Редакция", "text": post_text,
            "entities": [entity(post_text, "Подробности", "text_link", url="https://example.com/release/2.0")],
            "link_preview_options": {"is_disabled": True}}
    post_caption = "Новый логотип 🐦 #release"
    edited_post = {"message_id": 905, "sender_chat": CHANNEL, "chat": CHANNEL, "date": DATE - 3000,
                   "edit_date": DATE + 12, "photo": photo("ch"), "caption": post_caption,
                   "caption_entities": [entity(post_caption, "#release", "hashtag")]}
    business_text = "Guten Tag! Ist der Tisch für Freitag noch frei? 🍽️"
    business = {"message_id": 1201, "from": ANNA, "chat": private(ANNA), "date": DATE + 20,
                "business_connection_id": "AbCdEf0123456789xyz", "text": business_text}
    edited_business = {"message_id": 1199, "from": KENTA, "sender_business_bot": BOT, "chat": private(DMITRI),
                       "date": DATE - 90, "business_connection_id": "AbCdEf0123456789xyz", "edit_date": DATE + 21,
                       "text": "Ja, der Tisch ist reserviert ✔️"}
    guest_text = "@lark_helper_bot переведи: お疲れさまです"
    guest = {"message_id": 52007, "from": DMITRI, "chat": GROUP, "date": DATE + 25,
             "guest_query_id": "AAFq1xwYAAAAAKrXHBkq2Xr1", "guest_bot_caller_user": DMITRI,
             "guest_bot_caller_chat": GROUP, "text": guest_text,
             "entities": [entity(guest_text, "@lark_helper_bot", "mention")]}
    callback_message = {"message_id": 48170, "from": BOT, "chat": private(CHLOE), "date": DATE - 400,
                        "text": "Voulez-vous déplacer la réunion ?",
                        "reply_markup": {"inline_keyboard": [[{"text": "Oui 👍", "callback_data": "move:yes"},
                                                              {"text": "Non", "callback_data": "move:no"}]]}}
    return [
        ("message", modern_message()),
        ("edited_message", edited),
        ("channel_post", post),
        ("edited_channel_post", edited_post),
        ("business_connection", {"id": "AbCdEf0123456789xyz", "user": ANNA, "user_chat_id": ANNA["id"],
                                 "date": DATE + 15, "rights": {"can_reply": True, "can_read_messages": True,
                                                               "can_delete_sent_messages": True},
                                 "is_enabled": True}),
        ("business_message", business),
        ("edited_business_message", edited_business),
        ("deleted_business_messages", {"business_connection_id": "AbCdEf0123456789xyz", "chat": private(ANNA),
                                       "message_ids": [1195, 1196, 1198]}),
        ("guest_message", guest),
        ("message_reaction", {"chat": GROUP, "message_id": 48190, "user": KENTA, "date": DATE + 30,
                              "old_reaction": [{"type": "emoji", "emoji": "👍"}],
                              "new_reaction": [{"type": "emoji", "emoji": "❤"},
                                               {"type": "custom_emoji", "custom_emoji_id": "5368324170671202286"}]}),
        ("message_reaction_count", {"chat": CHANNEL, "message_id": 907, "date": DATE + 300,
                                    "reactions": [{"type": {"type": "emoji", "emoji": "🎉"}, "total_count": 42},
                                                  {"type": {"type": "custom_emoji",
                                                            "custom_emoji_id": "5379748062124056162"},
                                                   "total_count": 7},
                                                  {"type": {"type": "paid"}, "total_count": 3}]}),
        ("inline_query", {"id": "2870134509832214563", "from": KENTA, "chat_type": "sender", "query": "ramen 🍜",
                          "offset": "", "location": {"latitude": 35.689487, "longitude": 139.691711}}),
        ("chosen_inline_result", {"result_id": "article-ramen-3", "from": KENTA,
                                  "inline_message_id": "AgAAAMKdAQBsdXhfAAAAAKqYkRU", "query": "ramen 🍜"}),
        ("callback_query", {"id": "1722409584520119043", "from": CHLOE, "message": callback_message,
                            "chat_instance": "-5814326771055902012", "data": "move:yes"}),
        ("shipping_query", {"id": "4410239018877221", "from": CHLOE, "invoice_payload": "order-7781",
                            "shipping_address": {"country_code": "FR", "state": "", "city": "Lyon",
                                                 "street_line1": "12 rue de la République", "street_line2": "",
                                                 "post_code": "69002"}}),
        ("pre_checkout_query", {"id": "4410239018877222", "from": CHLOE, "currency": "EUR", "total_amount": 2490,
                                "invoice_payload": "order-7781", "shipping_option_id": "colissimo",
                                "order_info": {"name": "Chloé Lefèvre", "email": "chloe@example.com"}}),
        ("purchased_paid_media", {"from": DMITRI, "paid_media_payload": "album-2026-12"}),
        ("poll", {"id": "5467218839012874753", "question": "Когда встречаемся? 🗓",
                  "options": [{"persistent_id": "optThu", "text": "Четверг", "voter_count": 5},
                              {"persistent_id": "optFri", "text": "Пятница", "voter_count": 2}],
                  "total_voter_count": 7, "is_closed": True, "is_anonymous": True, "type": "regular",
                  "allows_multiple_answers": False, "allows_revoting": True, "members_only": False}),
        ("poll_answer", {"poll_id": "5467218839012874754", "user": ANNA, "option_ids": [0, 2],
                         "option_persistent_ids": ["optThu", "optSat"]}),
        ("my_chat_member", {"chat": GROUP, "from": ANNA, "date": DATE + 40,
                            "old_chat_member": {"user": BOT, "status": "left"},
                            "new_chat_member": admin_rights(BOT)}),
        ("chat_member", {"chat": GROUP, "from": KENTA, "date": DATE + 41,
                         "old_chat_member": {"user": KENTA, "status": "left"},
                         "new_chat_member": {"user": KENTA, "status": "member"},
                         "invite_link": INVITE, "via_join_request": True}),
        ("chat_join_request", {"chat": GROUP, "from": KENTA, "user_chat_id": KENTA["id"], "date": DATE + 38,
                               "bio": "Backend dev, 東京 🗼", "invite_link": INVITE}),
        ("chat_boost", {"chat": CHANNEL, "boost": {"boost_id": "dGhpcyBpcyBhIGJvb3N0", "add_date": DATE + 50,
                                                   "expiration_date": DATE + 50 + 86400 * 30,
                                                   "source": {"source": "premium", "user": ANNA}}}),
        ("removed_chat_boost", {"chat": CHANNEL, "boost_id": "b2xkIGJvb3N0IGdvbmU", "remove_date": DATE + 55,
                                "source": {"source": "gift_code", "user": DMITRI}}),
        ("managed_bot", {"user": ANNA, "bot": MANAGED}),
    ]


def every_kind_answer(schema):
    order = [f["name"] for f in schema.types["Update"]["fields"] if f["name"] != "update_id"]
    kinds = every_kind()
    assert [k for k, _ in kinds] == order, "not one update per kind in schema order"
    return {"ok": True, "result": [{"update_id": 912100000 + i, k: v} for i, (k, v) in enumerate(kinds)]}


def unknown_kind_answer():
    return {"ok": True, "result": [
        {"update_id": 912200000, "message": plain_message(48300, DMITRI, GROUP, "До завтра 👋")},
        {"update_id": 912200001, "story_reaction": {"story": {"chat": CHANNEL, "id": 17}, "user": CHLOE,
                                                    "date": DATE + 61, "reaction": {"type": "emoji", "emoji": "🔥"}}},
        {"update_id": 912200002, "message": plain_message(48301, KENTA, private(KENTA), "また明日！", DATE + 62)},
    ]}


STICKER = {"width": 512, "height": 512, "emoji": "🎁", "is_animated": True, "is_video": False, "type": "regular",
           "file_id": "CAACAgIAAxUAAWdzGiftStickerAAFQ4AAgT", "file_unique_id": "AgADgiftStick", "file_size": 29804}


def union_members():
    """Per union, in schema order: its common member, that member's type and an unknown object of the union."""
    hologram = {"type": "hologram", "hologram_id": "h-01", "depth": 3}
    rich_array = ["Hello, ", {"type": "bold", "text": "мир"}, " — ",
                  {"type": "url", "text": "docs", "url": "https://example.com/docs"}, " 😀"]
    return {
        "MaybeInaccessibleMessage": {
            "member": {"chat": private(CHLOE), "message_id": 48002, "date": 0},
            "member_type": "InaccessibleMessage",
            "member2": plain_message(48170, BOT, private(CHLOE), "Voulez-vous déplacer la réunion ?"),
            "member2_type": "Message",
            # Told by the date, so an object without one is neither member.
            "unknown": {"chat": private(CHLOE), "message_id": 48003, "hologram_id": "h-01"}},
        "MessageOrigin": {"member": {"type": "user", "sender_user": DMITRI, "date": DATE - 7200},
                          "member_type": "MessageOriginUser",
                          "unknown": {"type": "hologram", "date": DATE - 7200, "projector": "Lab 3"}},
        "PaidMedia": {"member": {"type": "photo", "photo": photo("pm")}, "member_type": "PaidMediaPhoto",
                      "unknown": hologram},
        "InputPollMedia": {"member": {"type": "photo", "media": "attach://photo1", "caption": "Вариант A 🅰️"},
                           "member_type": "InputMediaPhoto", "unknown": {"type": "hologram", "media": "attach://h1"}},
        "InputPollOptionMedia": {"member": {"type": "photo", "media": "https://example.com/a.jpg"},
                                 "member_type": "InputMediaPhoto",
                                 "unknown": {"type": "hologram", "media": "attach://h1"}},
        "BackgroundFill": {"member": {"type": "solid", "color": 16777130}, "member_type": "BackgroundFillSolid",
                           "unknown": {"type": "hologram", "color": 255}},
        "BackgroundType": {"member": {"type": "fill", "fill": {"type": "gradient", "top_color": 9498256,
                                                               "bottom_color": 5814944, "rotation_angle": 45},
                                      "dark_theme_dimming": 20},
                           "member_type": "BackgroundTypeFill",
                           "unknown": {"type": "hologram", "dark_theme_dimming": 20}},
        "ChatMember": {"member": {"user": KENTA, "status": "member"}, "member_type": "ChatMemberMember",
                       "unknown": {"user": KENTA, "status": "hologram", "until_date": 0}},
        "StoryAreaType": {"member": {"type": "location", "latitude": 48.137154, "longitude": 11.576124,
                                     "address": {"country_code": "DE", "state": "Bayern", "city": "München",
                                                 "street": "Marienplatz 1"}},
                          "member_type": "StoryAreaTypeLocation", "unknown": hologram},
        "ReactionType": {"member": {"type": "emoji", "emoji": "👍"}, "member_type": "ReactionTypeEmoji",
                         "unknown": {"type": "hologram", "emoji": "👍"}},
        "OwnedGift": {"member": {"type": "regular", "gift": {"id": "5170145012310081615", "sticker": STICKER,
                                                             "star_count": 15},
                                 "owned_gift_id": "ogid-77", "sender_user": ANNA, "send_date": DATE - 500,
                                 "text": "С Новым годом! 🎄", "is_saved": True, "convert_star_count": 13},
                      "member_type": "OwnedGiftRegular",
                      "unknown": {"type": "hologram", "send_date": DATE - 500}},
        "BotCommandScope": {"member": {"type": "chat", "chat_id": -1001812345678},
                            "member_type": "BotCommandScopeChat",
                            "unknown": {"type": "hologram", "chat_id": -1001812345678}},
        "MenuButton": {"member": {"type": "web_app", "text": "Открыть магазин 🛍",
                                  "web_app": {"url": "https://shop.example.com/app"}},
                       "member_type": "MenuButtonWebApp", "unknown": {"type": "hologram", "text": "3D"}},
        "ChatBoostSource": {"member": {"source": "premium", "user": ANNA}, "member_type": "ChatBoostSourcePremium",
                            "unknown": {"source": "hologram", "user": ANNA}},
        "InputMedia": {"member": {"type": "photo", "media": "attach://photo1", "caption": "Фото с террасы 🌅",
                                  "caption_entities": [{"offset": 0, "length": 4, "type": "bold"}]},
                       "member_type": "InputMediaPhoto", "unknown": {"type": "hologram", "media": "attach://h1"}},
        "InputPaidMedia": {"member": {"type": "photo", "media": "attach://paid1"},
                           "member_type": "InputPaidMediaPhoto",
                           "unknown": {"type": "hologram", "media": "attach://h1"}},
        "InputProfilePhoto": {"member": {"type": "static", "photo": "attach://avatar"},
                              "member_type": "InputProfilePhotoStatic",
                              "unknown": {"type": "hologram", "photo": "attach://h1"}},
        "InputStoryContent": {"member": {"type": "photo", "photo": "attach://story1"},
                              "member_type": "InputStoryContentPhoto",
                              "unknown": {"type": "hologram", "photo": "attach://h1"}},
        "RichText": {"member": {"type": "bold", "text": "Wichtige Änderung"}, "member_type": "RichTextBold",
                     "member2": "Plain text — 日本語 😀", "member2_type": "String",
                     "member3": rich_array, "member3_type": "Array of RichText",
                     "unknown": {"type": "hologram", "text": "3D"}},
        "RichBlock": {"member": {"type": "paragraph", "text": rich_array}, "member_type": "RichBlockParagraph",
                      "unknown": {"type": "hologram", "text": "3D"}},
        "InlineQueryResult": {"member": {"type": "article", "id": "article-ramen-3", "title": "Ramen 🍜 Tokyo",
                                         "input_message_content": {"message_text": "Best ramen: 一蘭, 渋谷"},
                                         "description": "Top spots near you"},
                              "member_type": "InlineQueryResultArticle",
                              "unknown": {"type": "hologram", "id": "h-1", "title": "3D"}},
        # Told by the fields held: the unknown one holds fields no member has.
        "InputMessageContent": {"member": {"latitude": 48.858844, "longitude": 2.294351, "title": "Tour Eiffel",
                                           "address": "Champ de Mars, 5 Av. Anatole France, 75007 Paris",
                                           "google_place_id": "ChIJLU7jZClu5kcR4PcOOO6p3I0"},
                                "member_type": "InputVenueMessageContent",
                                "unknown": {"hologram_url": "https://example.com/h.glb", "projection": "volumetric"}},
        "RevenueWithdrawalState": {"member": {"type": "succeeded", "date": DATE - 86400,
                                              "url": "https://fragment.com/tx/7f3a"},
                                   "member_type": "RevenueWithdrawalStateSucceeded", "unknown": hologram},
        "TransactionPartner": {"member": {"type": "user", "transaction_type": "invoice_payment", "user": CHLOE,
                                          "invoice_payload": "order-7781"},
                               "member_type": "TransactionPartnerUser",
                               "unknown": {"type": "hologram", "user": CHLOE}},
        "PassportElementError": {"member": {"source": "data", "type": "passport", "field_name": "document_no",
                                            "data_hash": "q6vbg7e8QnJ3Yg4x9c4UpQ==",
                                            "message": "Номер документа не читается"},
                                 "member_type": "PassportElementErrorDataField",
                                 "unknown": {"source": "hologram", "type": "passport", "message": "3D"}},
    }


def decoder_index(decoder):
    """The index of decoder (e.g. "decodeOne<larkwire::Update>") in kDecoders of the fuzzer."""
    with open(FUZZER, encoding="utf-8") as f:
        text = f.read()
    body = re.search(r"kDecoders\[\]\s*=\s*\{(.*?)\};", text, re.S).group(1)
    names = [n.strip() for n in body.split(",\n") if n.strip()]
    names = [re.sub(r"\s+", "", n).rstrip(",") for n in names]
    return names.index(decoder)


def compact(value):
    return json.dumps(value, ensure_ascii=True, separators=(",", ":"))


def pretty(value):
    return json.dumps(value, ensure_ascii=True, indent=1) + "\n"


def build():
    """(path, bytes, faults) of every file this script writes."""
    schema = schema_check.Schema()
    out = []
    every = every_kind_answer(schema)
    out.append((os.path.join(TEST_DATA, "updates_every_kind.json"), pretty(every).encode(),
                schema.check_answer(every, "Array of Update")))
    unions = union_members()
    out.append((os.path.join(TEST_DATA, "union_members.json"), pretty(unions).encode(),
                schema.check_union_fixture(unions)))
    unknown = unknown_kind_answer()
    faults = schema.check_answer({"ok": True, "result": unknown["result"][::2]}, "Array of Update")
    # The middle update is an Update but for its one kind the schema lacks.
    middle = schema.check(unknown["result"][1], "Update", "$.result[1]")
    if middle != ["$.result[1]: Update has no field story_reaction"]:
        faults += ["$.result[1]: not an Update with one unknown kind: %s" % middle]
    out.append((os.path.join(TEST_DATA, "update_unknown_kind.json"), pretty(unknown).encode(), faults))

    kinds = dict((k, v) for k, v in every_kind())
    seeds = [
        ("modern_message", "decodeOne<larkwire::Message>", kinds["message"], "Message"),
        ("update_chat_member", "decodeOne<larkwire::Update>",
         {"update_id": 912100019, "my_chat_member": kinds["my_chat_member"]}, "Update"),
        ("update_reaction", "decodeOne<larkwire::Update>",
         {"update_id": 912100009, "message_reaction": kinds["message_reaction"]}, "Update"),
        ("answer_every_kind", "decodeAnswerOf<detail::UpdateBatch>", every, None),
        ("answer_unknown_kind", "decodeAnswerOf<detail::UpdateBatch>", unknown, None),
    ]
    for name, decoder, value, type_name in seeds:
        faults = schema.check(value, type_name) if type_name else []
        data = bytes([decoder_index(decoder)]) + compact(value).encode()
        out.append((os.path.join(SEEDS, name), data, faults))
    return out


def main(argv):
    if schema_check.selftest():
        return 1
    files = build()
    ok = True
    for path, _, faults in files:
        ok = schema_check.report(os.path.relpath(path, TOP), faults) and ok
    if not ok:
        return 1
    for path, data, _ in files:
        rel = os.path.relpath(path, TOP)
        if "--check" in argv:
            with open(path, "rb") as f:
                if f.read() != data:
                    print("%s: differs from what the script makes; run it again" % rel, file=sys.stderr)
                    ok = False
                    continue
            print("%s: valid and current" % rel)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            print("%s: %d bytes, valid against the schema" % (rel, len(data)))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
