#!/usr/bin/env python3
"""Writes updates100-modern.json: one getUpdates answer of 100 updates in the shape
today's service sends.

Beside updates100.json (the kinds and fields the first records read), this batch
has what a bot sees now: text in many scripts written as \\u escapes (emoji as
surrogate pairs), entities counted in UTF-16 units, replies, media groups, forum
topics, forward origins, link preview options, and the update kinds of chat
members, reactions, poll answers and join requests. Every object is checked
against the schema api/schema.cmake names (schema_check.py) before the file is written; the
output is the same on every run.

  make_updates100_modern.py          # check and write beside itself
  make_updates100_modern.py --check  # check; fail if the committed file differs
"""
import collections
import json
import os
import random
import sys

import schema_check

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "updates100-modern.json")

rng = random.Random(20261231)

B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"

PEOPLE = [  # first, last, language
    ("Anna", "Schmidt", "de"), ("Дмитрий", "Иванов", "ru"), ("Chloé", "Lefèvre", "fr"), ("健太", "佐藤", "ja"),
    ("Ines", "", "pt-br"), ("Grace", "O'Neil", "en"), ("Мария", "Кузнецова", "ru"), ("伟", "王", "zh-hans"),
    ("José", "Muñoz", "es"), ("Jürgen", "Weiß", "de"), ("Kofi", "Mensah", "en"), ("Zoë", "", "en"),
    ("Олена", "Шевченко", "uk"), ("Hiro", "Tanaka", "ja"), ("Søren", "Ødegård", "da"), ("Lena", "", "en"),
]
BOT = {"id": 7100000001, "is_bot": True, "first_name": "Lark Helper", "username": "lark_helper_bot"}

# Sentences by language; emoji and marks picked so that UTF-16 lengths differ from code points.
SENTENCES = {
    "en": ["The meeting moved to Thursday at ten, bring the notes from last week.",
           "Photo from the hotel terrace at sunset 🌅 with the old harbour lighthouse behind.",
           "Please check the link before sending it to the whole team 🙏",
           "We agreed on the plan; budget review is next 👨‍💻"],
    "de": ["Die Besprechung wurde auf Donnerstag verschoben, bitte Unterlagen mitbringen. Grüße!",
           "Schöne Aussicht vom Balkon — das Wetter ist großartig ☀️",
           "Könnt ihr den Entwurf bis Freitag prüfen? Danke 🇩🇪"],
    "ru": ["Встреча перенесена на четверг, в десять утра. Не забудьте заметки!",
           "Фото с террасы отеля на закате 😍 маяк виден справа.",
           "Проверьте, пожалуйста, ссылку перед отправкой всей команде 👍"],
    "uk": ["Зустріч перенесли на четвер, о десятій. Дякую всім! 💙💛"],
    "fr": ["Réunion déplacée à jeudi, à dix heures — apportez vos notes, s’il vous plaît.",
           "Très belle journée à la plage, l’eau était fraîche 🏖️",
           "Où en est le brouillon du rapport ? Merci d’avance 😊"],
    "es": ["¿Nos vemos mañana a las diez? Traigan el borrador del informe, por favor 🙌",
           "¡Qué vista tan bonita desde la montaña! Año increíble 🎉"],
    "pt-br": ["Reunião confirmada para quinta-feira às dez. Não esqueçam as anotações! 😉"],
    "da": ["Mødet er flyttet til torsdag kl. ti — husk noterne fra sidste uge. Hilsen Søren 🚲"],
    "ja": ["明日の会議は十時からです。資料を忘れずに持ってきてください。🙇",
           "ホテルのテラスから見た夕日です 🌇 とてもきれいでした！"],
    "zh-hans": ["我们明天上午十点开会，请带上上周的笔记。👌", "这是酒店露台的日落照片 😀 灯塔在后面。"],
}
EMOJI = ["😀", "👍", "🎉", "🔥", "❤️", "😂", "🙏", "👀", "💯", "🤝"]
HASHTAGS = ["#release", "#report", "#отчёт", "#旅行"]


def utf16_len(s):
    return len(s.encode("utf-16-le")) // 2


def token(n, prefix=""):
    return prefix + "".join(rng.choice(B64) for _ in range(n))


def digits(n, first="123456789"):
    return rng.choice(first) + "".join(rng.choice("0123456789") for _ in range(n - 1))


def user(uid):
    first, last, lang = PEOPLE[uid % len(PEOPLE)]
    u = {"id": 100000000 + uid * 7919 + (5000000000 if uid % 3 == 0 else 0), "is_bot": False, "first_name": first}
    if last:
        u["last_name"] = last
    if uid % 4 != 3:
        u["username"] = "user%d_%s" % (uid, "lark" if uid % 2 else "mail")
    u["language_code"] = lang
    if uid % 5 == 1:
        u["is_premium"] = True
    return u


def lang_of(uid):
    return PEOPLE[uid % len(PEOPLE)][2]


def private_chat(uid):
    u = user(uid)
    c = {"id": u["id"], "first_name": u["first_name"]}
    for k in ("last_name", "username"):
        if k in u:
            c[k] = u[k]
    c["type"] = "private"
    return c


def group_chat(gid):
    return {"id": -4000000000 - gid * 31, "title": "Семья и друзья %d" % gid, "type": "group"}


def supergroup_chat(gid):
    c = {"id": -1001800000000 - gid * 977, "title": "Projekt „Lerche“ %d" % gid}
    if gid % 2 == 0:
        c["username"] = "lark_project_%d" % gid
    c["type"] = "supergroup"
    return c


def forum_chat():
    return {"id": -1002100000042, "title": "Lark developers 開発", "username": "lark_dev", "is_forum": True,
            "type": "supergroup"}


def channel_chat(cid):
    return {"id": -1001500000000 - cid * 101, "title": "Новости канала %d 📰" % cid, "username": "news_%d" % cid,
            "type": "channel"}


def any_group(n):
    return group_chat(n % 3) if n % 3 == 0 else supergroup_chat(n % 5)


class Text:
    """A text built piece by piece, with entities at UTF-16 offsets."""

    def __init__(self):
        self.parts = []
        self.entities = []
        self.pos = 0

    def add(self, piece, kind=None, **extra):
        if kind:
            e = {"offset": self.pos, "length": utf16_len(piece), "type": kind}
            e.update(extra)
            self.entities.append(e)
        self.parts.append(piece)
        self.pos += utf16_len(piece)
        return self

    def text(self):
        return "".join(self.parts)


def custom_emoji_id():
    return digits(19, "5")


def chat_text(uid, mid, rich=True):
    """A chat message's text and entities in the sender's language."""
    t = Text()
    lang = lang_of(uid)
    pick = SENTENCES[lang]
    if rich and mid % 7 == 0:
        t.add("/start" if mid % 2 else "/report@lark_helper_bot", "bot_command").add(" ")
    t.add(rng.choice(pick))
    if not rich:
        return t
    style = mid % 6
    if style == 0:
        t.add(" ").add(rng.choice(["важно", "wichtig", "important", "重要"]), "bold")
        t.add(" → ").add("https://example.com/notes/%d?lang=%s" % (mid, lang), "url")
    elif style == 1:
        t.add(" ").add("@user%d_mail" % ((uid + 2) * 2), "mention").add(" ")
        t.add(rng.choice(EMOJI), "custom_emoji", custom_emoji_id=custom_emoji_id())
    elif style == 2:
        t.add("\n").add(rng.choice(["Подробнее", "Details", "詳細", "Détails"]), "text_link",
                        url="https://docs.example.com/guide#section-%d" % (mid % 9))
        t.add(" ").add(rng.choice(HASHTAGS), "hashtag")
    elif style == 3:
        t.add(" ").add(rng.choice(EMOJI) + rng.choice(EMOJI))
    elif style == 4:
        t.add("\n").add(rng.choice(pick), "italic")
        t.add(" ").add("#%d" % mid).add(" ").add("bold ünïcödé", "bold")
    return t


def photo_sizes():
    base = token(44, "AgACAgIAAxkBAAI")
    unique = token(12, "AQAD")
    sizes = []
    for s, (w, h) in enumerate(((90, 67), (320, 240), (800, 600), (1280, 960))):
        sizes.append({"file_id": base + token(20) + "AAMC" + "smxy"[s] + "AAc2BA", "file_unique_id": unique + "smxy"[s],
                      "file_size": 1100 + (s + 1) ** 3 * rng.randint(900, 1400), "width": w, "height": h})
    return sizes


def thumbnail(w=320, h=180):
    return {"file_id": token(40, "AAMCAgADGQEAAg"), "file_unique_id": token(10, "AQAD"),
            "file_size": rng.randint(6000, 19000), "width": w, "height": h}


def video():
    return {"duration": rng.randint(4, 95), "width": 1280, "height": 720, "file_name": "IMG_%04d.MP4" % rng.randint(1000, 9999),
            "mime_type": "video/mp4", "thumbnail": thumbnail(320, 180), "file_id": token(48, "BAACAgIAAxkBAAI"),
            "file_unique_id": token(12, "AgAD"), "file_size": rng.randint(800000, 24000000)}


def message(mid, date, chat, sender=None, thread_id=None):
    m = {"message_id": mid}
    if thread_id is not None:
        m["message_thread_id"] = thread_id
    if sender is not None:
        m["from"] = sender
    m["chat"] = chat
    m["date"] = date
    return m


def with_text(m, t, preview=False):
    m["text"] = t.text()
    if t.entities:
        m["entities"] = t.entities
    if preview:
        urls = [e for e in t.entities if e["type"] == "url"]
        if urls:
            first = urls[0]
            url = m["text"].encode("utf-16-le")[2 * first["offset"]:2 * (first["offset"] + first["length"])]
            m["link_preview_options"] = {"url": url.decode("utf-16-le"), "prefer_large_media": True}
        else:
            m["link_preview_options"] = {"is_disabled": True}
    return m


def caption(m, uid, mid, entities=True):
    t = Text()
    t.add(rng.choice(SENTENCES[lang_of(uid)]))
    if entities:
        t.add(" ").add(rng.choice(HASHTAGS), "hashtag")
        if mid % 2:
            t.add(" ").add("📍 Lisboa", "bold")
    m["caption"] = t.text()
    if t.entities:
        m["caption_entities"] = t.entities
    return m


def keyboard(mid):
    return {"inline_keyboard": [[{"text": "👍 Да", "callback_data": "vote:yes:%d" % mid},
                                 {"text": "👎 Нет", "callback_data": "vote:no:%d" % mid}],
                                [{"text": "Открыть 🌐", "url": "https://example.com/poll/%d" % mid}]]}


def chat_member(status, who, chat_kind):
    if status == "member":
        return {"user": who, "status": "member"}
    if status == "left":
        return {"user": who, "status": "left"}
    if status == "kicked":
        return {"user": who, "status": "kicked", "until_date": 0}
    admin = {"user": who, "status": "administrator", "can_be_edited": False, "can_manage_chat": True,
             "can_change_info": True, "can_delete_messages": True, "can_invite_users": True,
             "can_restrict_members": True, "can_pin_messages": True, "can_manage_topics": False,
             "can_promote_members": False, "can_manage_video_chats": True, "can_post_stories": False,
             "can_edit_stories": False, "can_delete_stories": False, "is_anonymous": False}
    if chat_kind == "channel":
        del admin["can_pin_messages"], admin["can_manage_topics"]
        admin["can_post_messages"] = True
        admin["can_edit_messages"] = True
    return admin


class Batch:
    def __init__(self):
        self.updates = []
        self.date = 1767170000
        self.mid = 48000
        self.kinds = collections.Counter()

    def next(self, kind, payload, label=None):
        self.date += rng.randint(1, 9)
        self.updates.append({"update_id": 912004000 + len(self.updates), kind: payload})
        self.kinds[label or kind] += 1

    def new_mid(self):
        self.mid += rng.randint(1, 4)
        return self.mid

    # The update shapes; each adds one update (a media group adds several).
    def private_text(self, uid):
        mid = self.new_mid()
        m = message(mid, self.date, private_chat(uid), user(uid))
        self.next("message", with_text(m, chat_text(uid, mid), preview=mid % 3 == 0), "message: private text")

    def group_reply(self, uid):
        mid = self.new_mid()
        chat = any_group(uid)
        m = message(mid, self.date, chat, user(uid))
        earlier = message(mid - rng.randint(2, 30), self.date - rng.randint(60, 4000), chat, user(uid + 1))
        with_text(earlier, chat_text(uid + 1, earlier["message_id"]))
        m["reply_to_message"] = earlier
        self.next("message", with_text(m, chat_text(uid, mid, rich=mid % 2 == 0)), "message: group reply")

    def forum_message(self, uid, thread):
        mid = self.new_mid()
        chat = forum_chat()
        m = message(mid, self.date, chat, user(uid), thread_id=thread)
        m["is_topic_message"] = True
        root = message(thread, 1766000000 + thread, chat, user(thread % 16), thread_id=thread)
        root["forum_topic_created"] = {"name": ["Релиз 2.0", "バグ報告", "Café ☕"][thread % 3],
                                       "icon_color": [7322096, 16766590, 13338331][thread % 3]}
        if thread % 3 == 2:
            root["forum_topic_created"]["icon_custom_emoji_id"] = custom_emoji_id()
        root["is_topic_message"] = True
        m["reply_to_message"] = root
        self.next("message", with_text(m, chat_text(uid, mid)), "message: forum topic")

    def forwarded(self, uid, n):
        mid = self.new_mid()
        m = message(mid, self.date, private_chat(uid), user(uid))
        origin_date = self.date - 86400 * (1 + n % 5)
        kind = ["user", "channel", "hidden_user", "chat", "channel", "user"][n % 6]
        if kind == "user":
            origin = {"type": "user", "sender_user": user(uid + 5), "date": origin_date}
        elif kind == "hidden_user":
            origin = {"type": "hidden_user", "sender_user_name": "Мария К.", "date": origin_date}
        elif kind == "chat":
            origin = {"type": "chat", "sender_chat": supergroup_chat(2), "date": origin_date,
                      "author_signature": "Admin"}
        else:
            origin = {"type": "channel", "chat": channel_chat(n % 3), "message_id": 900 + n, "date": origin_date}
            if n % 2:
                origin["author_signature"] = "Редакция"
        m["forward_origin"] = origin
        self.next("message", with_text(m, chat_text(uid + 5, mid), preview=n % 2 == 0), "message: forwarded")

    def photo(self, uid):
        mid = self.new_mid()
        chat = private_chat(uid) if mid % 2 else any_group(uid)
        m = message(mid, self.date, chat, user(uid))
        m["photo"] = photo_sizes()
        self.next("message", caption(m, uid, mid), "message: photo with caption")

    def media_group(self, uid, size):
        chat = any_group(uid)
        group = digits(17, "1")
        sender = user(uid)
        for i in range(size):
            mid = self.new_mid()
            m = message(mid, self.date, chat, sender)
            m["media_group_id"] = group
            if (i + uid) % 3 == 2:
                m["video"] = video()
            else:
                m["photo"] = photo_sizes()
            if i == 0:
                caption(m, uid, mid)
            self.next("message", m, "message: media group item")

    def sticker(self, uid):
        mid = self.new_mid()
        m = message(mid, self.date, private_chat(uid), user(uid))
        m["sticker"] = {"width": 512, "height": 512, "emoji": "😂", "set_name": "LarkFeelings",
                        "is_animated": False, "is_video": True, "type": "regular", "thumbnail": thumbnail(128, 128),
                        "file_id": token(56, "CAACAgIAAxkBAAI"), "file_unique_id": token(12, "AgAD"),
                        "file_size": 31245}
        self.next("message", m, "message: sticker")

    def edited(self, uid):
        mid = self.mid - rng.randint(5, 40)
        chat = private_chat(uid) if uid % 2 else any_group(uid)
        m = message(mid, self.date - rng.randint(30, 900), chat, user(uid))
        with_text(m, chat_text(uid, mid))
        m["edit_date"] = self.date
        self.next("edited_message", m)

    def channel_post(self, cid):
        mid = 3000 + cid * 17 + len(self.updates)
        chat = channel_chat(cid)
        m = message(mid, self.date, chat)
        m["sender_chat"] = chat
        if cid % 2:
            m["author_signature"] = "Редакция"
        if cid % 3 == 0:
            m["photo"] = photo_sizes()
            caption(m, 1, mid)
        else:
            with_text(m, chat_text(1 + cid * 5, mid), preview=True)
        self.next("channel_post", m)

    def callback(self, uid, n):
        mid = self.mid - rng.randint(1, 200)
        chat = private_chat(uid)
        if n % 4 == 3:  # a message too old for the service to show the bot: only its chat and id
            m = {"chat": chat, "message_id": mid, "date": 0}
        else:
            m = message(mid, self.date - rng.randint(10, 5000), chat, BOT)
            with_text(m, Text().add("Голосование: ").add("перенести встречу?", "bold").add(" 🗳"))
            if n % 2:
                m["edit_date"] = m["date"] + 20
            m["reply_markup"] = keyboard(mid)
        q = {"id": digits(19, "12345678"), "from": user(uid), "message": m, "chat_instance": "-" + digits(19, "5678"),
             "data": "vote:%s:%d" % (["yes", "no"][n % 2], mid)}
        self.next("callback_query", q)

    def inline(self, uid, n):
        q = {"id": digits(19, "12345678"), "from": user(uid), "chat_type": ["sender", "private", "supergroup"][n % 3],
             "query": ["кофе", "ramen 🍜", "café crème", "東京", ""][n % 5], "offset": "" if n % 2 else "20"}
        if n % 3 == 0:
            q["location"] = {"latitude": 38.722252, "longitude": -9.139337}
        self.next("inline_query", q)

    def my_chat_member(self, n):
        admin = user(n)
        kinds = [("left", "administrator", supergroup_chat(n)), ("member", "kicked", private_chat(n)),
                 ("kicked", "member", private_chat(n)), ("administrator", "left", channel_chat(n)),
                 ("left", "member", group_chat(n))][n % 5]
        old, new, chat = kinds
        u = {"chat": chat, "from": admin, "date": self.date,
             "old_chat_member": chat_member(old, BOT, chat["type"]),
             "new_chat_member": chat_member(new, BOT, chat["type"])}
        self.next("my_chat_member", u)

    def reaction(self, uid, n):
        chat = any_group(uid) if n % 3 else private_chat(uid)
        emoji = lambda e: {"type": "emoji", "emoji": e}  # noqa: E731
        custom = {"type": "custom_emoji", "custom_emoji_id": custom_emoji_id()}
        old, new = [([], [emoji("👍")]), ([emoji("👍")], [emoji("❤")]), ([], [emoji("🔥"), custom]),
                    ([emoji("🤝"), custom], []), ([], [emoji("😁")])][n % 5]
        r = {"chat": chat, "message_id": self.mid - rng.randint(1, 60)}
        if n % 5 == 4 and chat["type"] != "private":
            r["actor_chat"] = chat  # an anonymous administrator reacts as the chat
        else:
            r["user"] = user(uid)
        r.update({"date": self.date, "old_reaction": old, "new_reaction": new})
        self.next("message_reaction", r)

    def poll_answer(self, uid, n):
        a = {"poll_id": digits(19, "5")}
        if n == 2:
            a["voter_chat"] = channel_chat(1)
        else:
            a["user"] = user(uid)
        options = [[1], [0, 2], []][n % 3]
        a["option_ids"] = options
        a["option_persistent_ids"] = ["opt%s" % token(6) for _ in options]
        self.next("poll_answer", a)

    def join_request(self, uid, n):
        chat = supergroup_chat(n) if n % 2 else channel_chat(n)
        # Another administrator's link: the service elides its end.
        link = {"invite_link": "https://t.me/+" + token(6) + "\u2026", "creator": user(n + 30),
                "creates_join_request": True, "is_primary": False, "is_revoked": False,
                "name": ["Весенняя кампания", "Partners 2026", "フォーラム"][n % 3]}
        if n % 2:
            link["pending_join_request_count"] = 3 + n
        else:
            link["expire_date"] = self.date + 86400 * 7
        who = user(uid)
        r = {"chat": chat, "from": who, "user_chat_id": who["id"], "date": self.date}
        if n != 1:
            r["bio"] = ["Фотограф · Lisboa 📷", "Backend dev, 東京"][n % 2]
        r["invite_link"] = link
        self.next("chat_join_request", r)


def build():
    b = Batch()
    # (shape, count): 100 updates in all; media groups of 3, 2, 4 and 3 make 12.
    plan = ([("private_text", 22), ("group_reply", 8), ("forum_message", 6), ("forwarded", 6), ("photo", 6),
             ("sticker", 1), ("edited", 6), ("channel_post", 4), ("callback", 8), ("inline", 5),
             ("my_chat_member", 5), ("reaction", 5), ("poll_answer", 3), ("join_request", 3)])
    slots = [(shape, n) for shape, count in plan for n in range(count)]
    slots += [("media_group", size) for size in (3, 2, 4, 3)]
    rng.shuffle(slots)
    for shape, n in slots:
        uid = rng.randrange(len(PEOPLE) * 2)
        if shape == "private_text":
            b.private_text(uid)
        elif shape == "group_reply":
            b.group_reply(uid)
        elif shape == "forum_message":
            b.forum_message(uid, [311, 312, 587][n % 3])
        elif shape == "forwarded":
            b.forwarded(uid, n)
        elif shape == "photo":
            b.photo(uid)
        elif shape == "media_group":
            b.media_group(uid, n)
        elif shape == "sticker":
            b.sticker(uid)
        elif shape == "edited":
            b.edited(uid)
        elif shape == "channel_post":
            b.channel_post(n)
        elif shape == "callback":
            b.callback(uid, n)
        elif shape == "inline":
            b.inline(uid, n)
        elif shape == "my_chat_member":
            b.my_chat_member(n)
        elif shape == "reaction":
            b.reaction(uid, n)
        elif shape == "poll_answer":
            b.poll_answer(uid, n)
        elif shape == "join_request":
            b.join_request(uid, n)
    assert len(b.updates) == 100, len(b.updates)
    return {"ok": True, "result": b.updates}, b.kinds


def service_json(value):
    """Compact JSON with every non-ASCII character as a \\u escape, as the service writes it."""
    return json.dumps(value, ensure_ascii=True, separators=(",", ":"))


def main(argv):
    if schema_check.selftest():
        return 1
    answer, kinds = build()
    faults = schema_check.Schema().check_answer(answer, "Array of Update")
    if not schema_check.report(OUT, faults):
        return 1
    text = service_json(answer)
    if "--check" in argv:
        with open(OUT, encoding="ascii") as f:
            if f.read() != text:
                print("%s: differs from what the script makes; run it again" % OUT, file=sys.stderr)
                return 1
        print("%s: valid and current" % OUT)
        return 0
    with open(OUT, "w", encoding="ascii") as f:
        f.write(text)
    print("%s: %d bytes, valid against the schema" % (OUT, len(text)))
    by_update = collections.Counter(next(k for k in u if k != "update_id") for u in answer["result"])
    for k, n in sorted(by_update.items(), key=lambda kv: -kv[1]):
        print("  %-22s %3d" % (k, n))
    for k, n in sorted(kinds.items()):
        if k.startswith("message: "):
            print("    %-30s %3d" % (k, n))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
