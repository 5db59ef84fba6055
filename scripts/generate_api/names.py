"""Names: a member's name comes from its JSON key, the words between "_" in PascalCase with initialisms in
capitals ("user_id" -> UserID, "thumbnail_url" -> ThumbnailURL); a struct takes its type's name, a config its
method's."""

import re

from .exceptions import EXCEPTIONS

INITIALISMS = {"id": "ID", "ids": "IDs", "url": "URL", "gif": "GIF", "html": "HTML", "ip": "IP", "mpeg4": "MPEG4",
               "rtl": "RTL"}
# Words the records spell as two ("username" -> UserName), everywhere.
WORDS = {"username": "UserName", "usernames": "UserNames", "supergroup": "SuperGroup"}


def word_name(word):
    return WORDS.get(word) or INITIALISMS.get(word) or word[:1].upper() + word[1:]


def member_name(type_name, key):
    special = EXCEPTIONS["members"].get((type_name, key))
    if special:
        return special
    media = re.fullmatch(EXCEPTIONS["inline_result_media_key"], key)
    if media and type_name.startswith("InlineQueryResult"):
        return word_name(media.group(2))
    return "".join(word_name(w) for w in key.split("_"))


def struct_name(type_name):
    for pattern, replacement in EXCEPTIONS["struct_words"]:
        type_name = re.sub(pattern, replacement, type_name)
    return type_name


def method_struct(name):
    """sendMediaGroup -> SendMediaGroupConfig: the words of the camel-case name, initialisms in capitals."""
    words = re.findall(r"[A-Z]?[a-z0-9]+|[A-Z]+(?![a-z])", name)
    return "".join(word_name(w.lower()) if w.lower() in INITIALISMS else w[:1].upper() + w[1:]
                   for w in words) + "Config"
