#!/usr/bin/env python3
"""Writes updates100-scripts.json: one getUpdates answer of 100 updates whose text is
in non-Latin scripts, as the service sends it: every such character written as a
\\u escape, with entities at UTF-16 offsets, replies, callback queries (with the
message their button was on) and inline queries. Its people, chats and entities
come from make_updates100_modern.py; every object is checked against
api/botapi-10.1.json before the file is written; the output is the same on every run.

  make_updates100_scripts.py          # check and write beside itself
  make_updates100_scripts.py --check  # check; fail if the committed file differs
"""
import os
import random
import sys

import make_updates100_modern as modern
import schema_check

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "updates100-scripts.json")

modern.rng.seed(20270104)
rng = modern.rng

SCRIPTS = [
    "Завтра в десять встречаемся у главного входа, возьмите с собой документы и ноутбуки.",
    "Ми переносимо зустріч на п'ятницю; нагадайте, будь ласка, усім учасникам проєкту.",
    "明日の午後三時に駅の北口で待ち合わせましょう。資料は私が印刷して持っていきます。",
    "我们下周一上午十点开会，请大家提前准备好季度报告和预算表格，谢谢。",
    "내일 오전 열 시에 회의실에서 만나요. 발표 자료를 미리 확인해 주세요.",
    "سنلتقي غدًا في الساعة العاشرة صباحًا عند المدخل الرئيسي، لا تنسوا الوثائق.",
    "נפגש מחר בעשר בבוקר ליד הכניסה הראשית, אל תשכחו להביא את המסמכים.",
    "कल सुबह दस बजे मुख्य द्वार पर मिलते हैं, कृपया सभी दस्तावेज़ साथ लाएँ।",
    "Θα συναντηθούμε αύριο στις δέκα το πρωί στην κεντρική είσοδο, φέρτε τα έγγραφα.",
    "พรุ่งนี้เราจะพบกันตอนสิบโมงเช้าที่ทางเข้าหลัก อย่าลืมนำเอกสารมาด้วยนะครับ",
    "Ertaga soat o'nda asosiy kirish joyida uchrashamiz — Ташкент 🌇",
    "ვხვდებით ხვალ ათ საათზე მთავარ შესასვლელთან, არ დაგავიწყდეთ დოკუმენტები.",
]
WORDS = ["важно", "重要", "중요", "مهم", "חשוב", "ज़रूरी", "σημαντικό", "สำคัญ", "💡 идея", "📎 файл"]
QUERIES = ["погода Київ", "東京 天気", "서울 맛집", "قهوة قريبة", "מסעדה", "समाचार", "καφές", "ร้านกาแฟ"]


def script_text(n, entities=True):
    t = modern.Text()
    t.add(SCRIPTS[n % len(SCRIPTS)])
    if entities:
        t.add(" ").add(WORDS[n % len(WORDS)], "bold")
        if n % 3 == 0:
            t.add(" ").add("@user%d_mail" % (n % 16), "mention")
        if n % 4 == 1:
            t.add("\n").add(rng.choice(WORDS), "text_link", url="https://example.com/%d" % n)
        if n % 5 == 2:
            t.add(" ").add(rng.choice(modern.EMOJI), "custom_emoji", custom_emoji_id=modern.custom_emoji_id())
    return t


def chat_of(n):
    return modern.private_chat(n % 16) if n % 2 == 0 else modern.any_group(n)


def message(n, date, reply=False):
    uid = n % 16
    m = modern.message(4000 + n, date, chat_of(n), modern.user(uid))
    if reply:
        earlier = modern.message(3900 + n, date - 60 - n, m["chat"], modern.user((uid + 5) % 16))
        modern.with_text(earlier, script_text(n + 7, entities=n % 2 == 0))
        m["reply_to_message"] = earlier
    return modern.with_text(m, script_text(n))


def build():
    updates = []
    date = 1767225600
    for n in range(100):
        date += rng.randint(1, 40)
        u = {"update_id": 880000000 + n}
        kind = n % 10
        if kind in (0, 1, 2, 3):
            u["message"] = message(n, date)
        elif kind in (4, 5):
            u["message"] = message(n, date, reply=True)
        elif kind in (6, 7):
            on = message(n + 200, date - 120)
            on["from"] = modern.BOT
            on["reply_markup"] = modern.keyboard(n)
            u["callback_query"] = {"id": modern.digits(19), "from": modern.user(n % 16), "message": on,
                                   "chat_instance": "-" + modern.digits(19),
                                   "data": "vote:%s:%d" % ("yes" if n % 2 else "no", n)}
        elif kind == 8:
            u["inline_query"] = {"id": modern.digits(19), "from": modern.user(n % 16),
                                 "query": QUERIES[n % len(QUERIES)], "offset": "", "chat_type": "sender"}
        else:
            u["edited_message"] = dict(message(n, date - 300), edit_date=date)
        updates.append(u)
    return {"ok": True, "result": updates}


def main(argv):
    answer = build()
    faults = schema_check.Schema().check_answer(answer, "Array of Update")
    if not schema_check.report(OUT, faults):
        return 1
    text = modern.service_json(answer)
    if "--check" in argv:
        with open(OUT, encoding="ascii") as f:
            if f.read() != text:
                print("%s: differs from what the script makes; run it again" % OUT, file=sys.stderr)
                return 1
        print("%s: valid and current" % OUT)
        return 0
    with open(OUT, "w", encoding="ascii") as f:
        f.write(text)
    print("%s: %d bytes, valid against the schema, %d \\u escapes" % (OUT, len(text), text.count("\\u")))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
