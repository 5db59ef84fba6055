#!/usr/bin/env python3
"""Writes answers whose records would take far more memory than their text, and
the nested and flat rich-text answers that showed union choice reading subtrees
again, into a folder (default: the current one), for decode_bench --decode-once:
  bench/data/make_hostile.py OUT_DIR [MIB]
Each getUpdates answer is about MIB MiB (default 64; the nested ones 8); each
posted-*.json is the same update alone, as a webhook receives it."""
import os
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "."
mib = int(sys.argv[2]) if len(sys.argv) > 2 else 64
os.makedirs(out, exist_ok=True)

HEAD = '{"update_id":7,"message":{"message_id":1,"date":0,"chat":{"id":1,"type":"private"},'


def items(item, size):
    n = size // (len(item) + 1)
    return "[" + ",".join([item] * n) + "]"


def write(name, update):
    with open(os.path.join(out, name + ".json"), "w") as f:
        f.write('{"ok":true,"result":[' + update + "]}")
    with open(os.path.join(out, "posted-" + name + ".json"), "w") as f:
        f.write(update)


size = mib << 20
write("photo", HEAD + '"photo":' + items("{}", size) + "}}")
write("buttons", HEAD + '"reply_markup":{"inline_keyboard":[' + items("{}", size) + "]}}}")
write("entities", HEAD + '"entities":' + items("{}", size) + "}}")
write("richlists", HEAD + '"rich_message":{"blocks":[{"type":"paragraph","text":' + items('""', size) + "}]}}}")

# 500 levels of rich text over a list nobody reads, and the same list under one level.
nested_size = min(size, 8 << 20)
inner = '{"type":"bold","skipped":' + items("0", nested_size) + "}"
for name, levels in (("nested", 500), ("flat", 1)):
    text = '{"type":"italic","text":' * levels + inner + "}" * levels
    write(name, HEAD + '"rich_message":{"blocks":[{"type":"paragraph","text":' + text + "}]}}}")
