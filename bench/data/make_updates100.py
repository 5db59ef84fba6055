#!/usr/bin/env python3
"""Writes updates100.json: one getUpdates answer of 100 mixed updates.

The batch is shaped as the service sends it (compact JSON, keys the records do
not read included) and is the same on every run: all choices come from a seeded
generator. Run it from anywhere; it writes beside itself.
"""
import json
import os
import random

rng = random.Random(20261230)

FIRST = ["Ann", "Bob", "Chloé", "Dmitri", "Eve", "Farid", "Grace", "Hiro", "Ines", "Jürgen", "Kofi", "Lena"]
LAST = ["Example", "Sample", "Tester", "Müller", "Иванов", "", "O'Neil"]
LANGS = ["en", "de", "ru", "fr", "ja", "pt-br", "es"]
WORDS = ("the meeting moved to thursday at ten bring notes from last week and draft of report "
         "please check link before sending it to whole team we agreed on plan budget review "
         "photo from hotel terrace at sunset with old harbour lighthouse behind").split()
EMOJI = ["😀", "👍", "🎉", "🔥", "❤️", "😂", "🙏"]
BOT = {"id": 5000000001, "is_bot": True, "first_name": "Standin", "username": "standin_bot"}


def user(uid):
    u = {"id": 100000000 + uid, "is_bot": False, "first_name": FIRST[uid % len(FIRST)]}
    last = LAST[uid % len(LAST)]
    if last:
        u["last_name"] = last
    if uid % 3 != 2:
        u["username"] = FIRST[uid % len(FIRST)].lower().encode("ascii", "ignore").decode() + "_" + str(uid)
    u["language_code"] = LANGS[uid % len(LANGS)]
    if uid % 5 == 0:
        u["is_premium"] = True
    return u


def private_chat(uid):
    u = user(uid)
    c = {"id": u["id"], "first_name": u["first_name"]}
    for k in ("last_name", "username"):
        if k in u:
            c[k] = u[k]
    c["type"] = "private"
    return c


def group_chat(gid):
    return {"id": -400000000 - gid, "title": "Team chat %d" % gid, "type": "group",
            "all_members_are_administrators": gid % 2 == 0}


def supergroup_chat(gid):
    return {"id": -1001200000000 - gid, "title": "Project “Lark” %d" % gid, "username": "lark_project_%d" % gid,
            "type": "supergroup"}


def channel_chat(cid):
    return {"id": -1001500000000 - cid, "title": "News channel %d" % cid, "username": "news_%d" % cid,
            "type": "channel"}


def any_chat(n):
    return [private_chat, group_chat, supergroup_chat][n % 3](n % 9)


def sentence(n):
    words = [rng.choice(WORDS) for _ in range(n)]
    if rng.random() < 0.4:
        words.insert(rng.randrange(len(words)), rng.choice(EMOJI))
    if rng.random() < 0.3:
        words.insert(rng.randrange(len(words)), '"quoted"')
    text = " ".join(words)
    return text[0].upper() + text[1:]


def utf16_len(s):
    return len(s.encode("utf-16-le")) // 2


def text_with_entities(uid):
    parts = []
    entities = []
    pos = 0

    def add(piece, kind=None, **extra):
        nonlocal pos
        if kind:
            e = {"offset": pos, "length": utf16_len(piece), "type": kind}
            e.update(extra)
            entities.append(e)
        parts.append(piece)
        pos += utf16_len(piece)

    if uid % 4 == 0:
        add("/start@standin_bot", "bot_command")
        add(" ")
    add(sentence(rng.randint(50, 76)) + " ")
    add("https://example.com/page?id=%d" % uid, "url")
    add(" and ")
    add("bold words", "bold")
    add(", ask ")
    add("@%s_%d" % ("grace", uid), "mention")
    if uid % 3 == 0:
        add(" or ")
        add("this person", "text_mention", user=user(uid + 1))
    if uid % 2 == 0:
        add(" – ")
        add("docs", "text_link", url="https://docs.example.com/start#%d" % uid)
    add("\n" + sentence(rng.randint(12, 24)) + ".")
    return "".join(parts), entities


def photo_sizes(seed):
    sizes = []
    for s, side in enumerate((90, 320, 800, 1280)):
        sizes.append({"file_id": "AgACAgIAAxkBAAIC%05dXb8y5QABHxGmZk1v0tXW-oAAqfMMRuQ3VFLbqH1cT1x0AQADAgADeAAD%dQQ" % (seed, s),
                      "file_unique_id": "AQADp8wxG5DdUUt9%d%03d" % (s, seed % 1000),
                      "file_size": 1200 * (s + 1) * (s + 1) + seed % 97,
                      "width": side, "height": side * 3 // 4})
    return sizes


def thumb(seed):
    return {"file_id": "AAMCAgADGQEAAgI%05dZb8y5wQAB-thumb-QADAgADbQADNAQ" % seed,
            "file_unique_id": "AQADthumb%04d" % (seed % 10000), "file_size": 4000 + seed % 500,
            "width": 320, "height": 180}


def base_message(mid, date, chat, sender=None):
    m = {"message_id": mid}
    if sender is not None:
        m["from"] = sender
    m["chat"] = chat
    m["date"] = date
    return m


def text_message(mid, date, uid, chat=None):
    m = base_message(mid, date, chat or private_chat(uid), user(uid))
    text, entities = text_with_entities(uid)
    m["text"] = text
    m["entities"] = entities
    return m


def content_message(kind, mid, date, uid):
    chat = any_chat(uid)
    m = base_message(mid, date, chat, user(uid))
    if kind == "photo":
        m["photo"] = photo_sizes(mid)
        m["caption"] = sentence(rng.randint(10, 24))
        if mid % 2 == 0:
            m["caption_entities"] = [{"offset": 0, "length": 4, "type": "italic"}]
    elif kind == "document":
        m["document"] = {"file_name": "report-%d.pdf" % mid, "mime_type": "application/pdf",
                         "thumbnail": thumb(mid), "thumb": thumb(mid),
                         "file_id": "BQACAgIAAxkBAAIC%05dZb8y6AABmZk1v0tXW-oAAq7MMRuQ3VFLdoc" % mid,
                         "file_unique_id": "AgADrswxG5DdUUs%03d" % (mid % 1000), "file_size": 180000 + mid}
        m["caption"] = "Quarterly report, page %d" % (mid % 40)
    elif kind == "sticker":
        m["sticker"] = {"width": 512, "height": 512, "emoji": rng.choice(EMOJI), "set_name": "LarkStickers",
                        "is_animated": False, "is_video": mid % 2 == 0, "type": "regular",
                        "thumbnail": thumb(mid), "thumb": thumb(mid),
                        "file_id": "CAACAgIAAxkBAAIC%05dZb8y7QABsticker-QADAgADbQADNAQ" % mid,
                        "file_unique_id": "AgADsticker%04d" % (mid % 10000), "file_size": 24000 + mid % 1000}
    elif kind == "location":
        m["location"] = {"latitude": round(rng.uniform(-60, 60), 6), "longitude": round(rng.uniform(-180, 180), 6)}
        if mid % 2 == 0:
            m["location"]["horizontal_accuracy"] = 12.5
    return m


def forwarded_message(mid, date, uid):
    m = text_message(mid, date, uid)
    if uid % 2 == 0:
        m["forward_from"] = user(uid + 3)
    else:
        m["forward_from_chat"] = channel_chat(uid % 4)
        m["forward_from_message_id"] = 700 + uid
        m["forward_signature"] = "Editor"
    m["forward_date"] = date - 86400 * (1 + uid % 5)
    return m


def keyboard(mid):
    return {"inline_keyboard": [[{"text": "Yes 👍", "callback_data": "vote:yes:%d" % mid},
                                 {"text": "No", "callback_data": "vote:no:%d" % mid}],
                                [{"text": "Open", "url": "https://example.com/poll/%d" % mid}]]}


def update(i):
    uid = rng.randint(0, 40)
    uid_date = 1767000000 + i * 17
    mid = 2000 + i
    u = {"update_id": 873000000 + i}
    kind = i % 16
    if kind in (0, 1):
        u["message"] = text_message(mid, uid_date, uid, any_chat(uid) if kind == 1 else None)
    elif kind == 2:
        m = text_message(mid, uid_date, uid)
        m["reply_to_message"] = text_message(mid - 7, uid_date - 300, uid + 1)
        u["message"] = m
    elif kind == 3:
        m = content_message("photo", mid, uid_date, uid)
        m["reply_to_message"] = content_message("photo", mid - 3, uid_date - 120, uid + 2)
        u["message"] = m
    elif kind in (4, 5):
        u["message"] = content_message(["photo", "document"][kind - 4], mid, uid_date, uid)
    elif kind == 6:
        u["message"] = content_message("sticker", mid, uid_date, uid)
    elif kind == 7:
        u["message"] = content_message("location", mid, uid_date, uid)
    elif kind == 8:
        m = text_message(mid - 30, uid_date - 600, uid)
        m["edit_date"] = uid_date
        u["edited_message"] = m
    elif kind == 9:
        m = base_message(mid, uid_date, private_chat(uid), BOT)
        m["text"] = "Do you agree? " + sentence(rng.randint(4, 8))
        m["reply_markup"] = keyboard(mid)
        u["callback_query"] = {"id": "%d" % (4300000000000000000 + i * 7919), "from": user(uid), "message": m,
                               "chat_instance": "-%d" % (8000000000000000000 + i * 104729),
                               "data": "vote:yes:%d" % mid}
    elif kind == 10:
        q = {"id": "%d" % (5100000000000000000 + i * 6133), "from": user(uid), "chat_type": "sender",
             "query": sentence(rng.randint(1, 4)).lower(), "offset": "" if i % 2 else "20"}
        if i % 3 == 0:
            q["location"] = {"latitude": 52.520008, "longitude": 13.404954}
        u["inline_query"] = q
    elif kind == 11:
        u["chosen_inline_result"] = {"result_id": "article-%d" % i, "from": user(uid),
                                     "query": sentence(2).lower(),
                                     "inline_message_id": "AgAAAAAA%dBBBBcccc" % (i * 31)}
        if i % 2 == 0:
            u["chosen_inline_result"]["location"] = {"latitude": 48.8566, "longitude": 2.3522}
    elif kind == 12:
        chat = channel_chat(uid % 4)
        m = base_message(mid, uid_date, chat)
        m["sender_chat"] = chat
        m["author_signature"] = "Editor"
        text, entities = text_with_entities(uid)
        m["text"] = text
        m["entities"] = entities
        u["channel_post"] = m
    elif kind == 13:
        chat = channel_chat(uid % 4)
        m = content_message("photo", mid, uid_date, uid)
        del m["from"]
        m["chat"] = chat
        m["sender_chat"] = chat
        m["edit_date"] = uid_date + 40
        u["edited_channel_post"] = m
    elif kind == 14:
        u["message"] = forwarded_message(mid, uid_date, uid)
    else:
        m = text_message(mid, uid_date, uid, supergroup_chat(uid % 9))
        m["reply_to_message"] = content_message("sticker", mid - 2, uid_date - 50, uid + 4)
        m["reply_to_message"]["chat"] = m["chat"]
        u["message"] = m
    return u


def main():
    answer = {"ok": True, "result": [update(i) for i in range(100)]}
    text = json.dumps(answer, ensure_ascii=False, separators=(",", ":"))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "updates100.json")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    print("%s: %d bytes" % (path, len(text.encode("utf-8"))))


if __name__ == "__main__":
    main()
