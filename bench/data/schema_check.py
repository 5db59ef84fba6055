#!/usr/bin/env python3
"""Checks JSON against the Bot API schema api/schema.cmake names.

An object is valid as a type when every key is a field of the type, every value
is of one of the field's types, every required field is present and every
field with a fixed value ("const") holds it. A union ("subtypes") is valid when
its member is: the one its discriminator names, else (the unions told apart by
the fields held) any member that fits. MaybeInaccessibleMessage is told by its
date: 0 is an InaccessibleMessage. Beyond the schema, the entities of a text
must lie within the text (offsets in UTF-16 code units).

  schema_check.py FILE TYPE           # FILE holds one value of TYPE, e.g. Update
  schema_check.py FILE TYPE --answer  # FILE is an answer {"ok":true,"result":<TYPE>}
  schema_check.py FILE --unions       # FILE is a union fixture (see check_union_fixture)
  schema_check.py --selftest          # the checker against a table of faults it must find

TYPE is a schema type name or "Array of ..."; exits 1 and lists every fault.
"""
import json
import os
import re
import sys

API_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "api")


def named_schema():
    """The schema file api/schema.cmake names."""
    with open(os.path.join(API_DIR, "schema.cmake"), encoding="utf-8") as f:
        return os.path.join(API_DIR, re.search(r"^set\(LARKWIRE_API_SCHEMA_FILE ([\w.-]+)\)$", f.read(), re.M).group(1))


SCHEMA_PATH = named_schema()


def utf16_len(s):
    return len(s.encode("utf-16-le")) // 2


class Schema:
    def __init__(self, path=SCHEMA_PATH):
        with open(path, encoding="utf-8") as f:
            self.types = json.load(f)["types"]

    def unions(self):
        """The union type names, in schema order."""
        return [n for n, t in self.types.items() if "subtypes" in t]

    def discriminator(self, member):
        """(key, value) of a member's fixed field, or None."""
        for f in self.types.get(member, {}).get("fields", []):
            if "const" in f:
                return f["name"], f["const"]
        return None

    def check(self, value, type_name, path="$"):
        """The faults of value as type_name: a list of "path: what" texts, empty when valid."""
        faults = []
        self._check(value, type_name, path, faults)
        return faults

    def member_of(self, value, union):
        """The member of union that value is valid as, or None."""
        for m in self._candidates(value, union):
            if not self.check(value, m):
                return m
        return None

    def _candidates(self, value, union):
        members = self.types[union]["subtypes"]
        if isinstance(value, str):
            return [m for m in members if m == "String"]
        if isinstance(value, list):
            return [m for m in members if m.startswith("Array of ")]
        if not isinstance(value, dict):
            return []
        objects = [m for m in members if m in self.types]
        if union == "MaybeInaccessibleMessage":
            return ["InaccessibleMessage" if value.get("date") == 0 else "Message"]
        keyed = [(m, self.discriminator(m)) for m in objects]
        if all(d is not None for _, d in keyed):
            return [m for m, (k, v) in keyed if value.get(k) == v]
        return objects

    def _check(self, value, type_name, path, faults):
        if type_name.startswith("Array of "):
            if not isinstance(value, list):
                faults.append("%s: %s expected, got %s" % (path, type_name, json.dumps(value)[:60]))
                return
            for i, item in enumerate(value):
                self._check(item, type_name[len("Array of "):], "%s[%d]" % (path, i), faults)
            return
        scalar = {
            "Integer": lambda v: isinstance(v, int) and not isinstance(v, bool),
            "Float": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
            "String": lambda v: isinstance(v, str),
            "Boolean": lambda v: isinstance(v, bool),
            "True": lambda v: v is True,
        }
        if type_name in scalar:
            if not scalar[type_name](value):
                faults.append("%s: %s expected, got %s" % (path, type_name, json.dumps(value)[:60]))
            return
        if type_name not in self.types:
            faults.append("%s: unknown type %s" % (path, type_name))
            return
        t = self.types[type_name]
        if "subtypes" in t:
            candidates = self._candidates(value, type_name)
            if not candidates:
                faults.append("%s: no member of %s fits %s" % (path, type_name, json.dumps(value)[:80]))
                return
            tried = []
            for m in candidates:
                member_faults = self.check(value, m, path)
                if not member_faults:
                    return
                tried.append(member_faults)
            faults.extend(min(tried, key=len))
            return
        if not isinstance(value, dict):
            faults.append("%s: %s object expected, got %s" % (path, type_name, json.dumps(value)[:60]))
            return
        fields = {f["name"]: f for f in t.get("fields", [])}
        for key in value:
            if key not in fields:
                faults.append("%s: %s has no field %s" % (path, type_name, key))
        for name, f in fields.items():
            where = "%s.%s" % (path, name)
            if name not in value:
                if f["required"]:
                    faults.append("%s: required field of %s missing" % (where, type_name))
                continue
            if "const" in f and value[name] != f["const"]:
                faults.append("%s: %s expected, got %s" % (where, json.dumps(f["const"]), json.dumps(value[name])))
            alternatives = []
            for option in f["types"]:
                option_faults = self.check(value[name], option, where)
                if not option_faults:
                    alternatives = []
                    break
                alternatives.append(option_faults)
            if alternatives:
                faults.extend(min(alternatives, key=len))
        for text_key, entities_key in (("text", "entities"), ("caption", "caption_entities"),
                                       ("question", "question_entities"), ("message_text", "entities")):
            if isinstance(value.get(text_key), str) and isinstance(value.get(entities_key), list):
                size = utf16_len(value[text_key])
                for i, e in enumerate(value[entities_key]):
                    if isinstance(e, dict) and isinstance(e.get("offset"), int) and isinstance(e.get("length"), int):
                        if e["offset"] < 0 or e["length"] <= 0 or e["offset"] + e["length"] > size:
                            faults.append("%s.%s[%d]: entity %d+%d outside %s of %d UTF-16 units" % (
                                path, entities_key, i, e["offset"], e["length"], text_key, size))

    def check_answer(self, answer, result_type):
        """The faults of a successful answer carrying a result of result_type."""
        if not isinstance(answer, dict) or answer.get("ok") is not True or set(answer) != {"ok", "result"}:
            return ['$: {"ok":true,"result":...} expected']
        return self.check(answer["result"], result_type, "$.result")

    def check_union_fixture(self, fixture):
        """The faults of a union fixture: one entry per union of the schema, keyed by its
        name, holding "member" (valid as the union, as the member named by
        "member_type"), optionally "member2"/"member3" with their "_type" likewise,
        and "unknown": an object that is no member of the union (a discriminator
        value no member has, or for unions told by fields, fields no member holds)."""
        faults = []
        unions = self.unions()
        if list(fixture) != unions:
            faults.append("$: keys are not the schema's unions in order: missing %s, extra %s" % (
                sorted(set(unions) - set(fixture)), sorted(set(fixture) - set(unions))))
        for union, entry in fixture.items():
            if union not in self.types:
                continue
            path = "$.%s" % union
            for key in ("member", "member2", "member3"):
                if key not in entry:
                    continue
                named = entry.get(key + "_type")
                if named not in self.types[union]["subtypes"]:
                    faults.append("%s.%s_type: %s is not a member of %s" % (path, key, named, union))
                    continue
                faults.extend(self.check(entry[key], named, "%s.%s" % (path, key)))
                faults.extend(self.check(entry[key], union, "%s.%s" % (path, key)))
                found = self.member_of(entry[key], union)
                if found is not None and found != named:
                    faults.append("%s.%s: reads as %s, not %s" % (path, key, found, named))
            unknown = entry.get("unknown")
            if not isinstance(unknown, dict):
                faults.append("%s.unknown: an object expected" % path)
            elif not self.check(unknown, union):
                faults.append("%s.unknown: is a valid %s" % (path, union))
            else:
                objects = [m for m in self.types[union]["subtypes"] if m in self.types]
                keys = {self.discriminator(m) and self.discriminator(m)[0] for m in objects} - {None}
                for k in keys:
                    if unknown.get(k) in {self.discriminator(m)[1] for m in objects}:
                        faults.append("%s.unknown.%s: %s is a member's value" % (path, k, unknown[k]))
            extra = set(entry) - {"member", "member_type", "member2", "member2_type", "member3", "member3_type",
                                  "unknown"}
            if extra:
                faults.append("%s: unexpected keys %s" % (path, sorted(extra)))
        return faults


def report(path, faults):
    if faults:
        for f in faults[:50]:
            print("%s: %s" % (path, f), file=sys.stderr)
        if len(faults) > 50:
            print("%s: ... %d faults in all" % (path, len(faults)), file=sys.stderr)
        return False
    return True


USER = {"id": 1, "is_bot": False, "first_name": "A"}
CHAT = {"id": 1, "type": "private"}
# (type, value, a text the first fault holds, or None for a valid value)
SELFTEST = [
    ("User", USER, None),
    ("User", dict(USER, is_bot=0), "is_bot: Boolean expected"),
    ("User", dict(USER, id="1"), "id: Integer expected"),
    ("User", {"id": 1, "is_bot": False}, "first_name: required field"),
    ("User", dict(USER, nickname="a"), "User has no field nickname"),
    ("Location", {"latitude": 1, "longitude": 2.5}, None),
    ("Message", {"message_id": 1, "date": 1, "chat": CHAT, "text": "\U0001F600a",
                 "entities": [{"type": "bold", "offset": 2, "length": 1}]}, None),
    ("Message", {"message_id": 1, "date": 1, "chat": CHAT, "text": "\U0001F600a",
                 "entities": [{"type": "bold", "offset": 2, "length": 2}]}, "outside text of 3 UTF-16 units"),
    ("ReactionType", {"type": "emoji", "emoji": "x"}, None),
    ("ReactionType", {"type": "hologram", "emoji": "x"}, "no member of ReactionType fits"),
    ("ChatMember", {"status": "left", "user": USER, "until_date": 0}, "ChatMemberLeft has no field until_date"),
    ("MaybeInaccessibleMessage", {"chat": CHAT, "message_id": 1, "date": 0}, None),
    ("MaybeInaccessibleMessage", {"chat": CHAT, "message_id": 1, "date": 0, "text": "a"},
     "InaccessibleMessage has no field text"),
    ("InlineQueryResult", {"type": "audio", "id": "1", "audio_file_id": "f"}, None),
    ("InlineQueryResult", {"type": "audio", "id": "1", "audio_url": "u", "title": "t"}, None),
    ("InputMessageContent", {"phone_number": "1", "first_name": "A"}, None),
    ("InputMessageContent", {"phone": "1"}, "has no field phone"),
    ("RichText", ["a", {"type": "bold", "text": ["b"]}], None),
    ("RichText", 5, "no member of RichText fits"),
    ("ReplyParameters", {"message_id": 1, "chat_id": "@chan"}, None),
    ("ReplyParameters", {"message_id": 1, "chat_id": 1.5}, "chat_id: Integer expected"),
    ("Array of Array of PhotoSize", [[{"file_id": "a", "file_unique_id": "b", "width": 1, "height": 1}], []], None),
]


def selftest():
    schema = Schema()
    failed = 0
    for type_name, value, expected in SELFTEST:
        faults = schema.check(value, type_name)
        good = not faults if expected is None else bool(faults) and expected in faults[0]
        if not good:
            failed += 1
            print("selftest: %s %s: expected %s, got %s" % (type_name, json.dumps(value), expected or "valid",
                                                           faults or "valid"), file=sys.stderr)
    print("selftest: %d of %d cases as expected" % (len(SELFTEST) - failed, len(SELFTEST)))
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--selftest"]:
        return selftest()
    if len(argv) < 3 or (argv[2] != "--unions" and len(argv) > 4):
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        value = json.load(f)
    schema = Schema()
    if argv[2] == "--unions":
        faults = schema.check_union_fixture(value)
    elif len(argv) == 4 and argv[3] == "--answer":
        faults = schema.check_answer(value, argv[2])
    else:
        faults = schema.check(value, argv[2])
    if not report(argv[1], faults):
        return 1
    print("%s: valid" % argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
