"""The descriptor tables: src/generated/tables_<area>.cpp, one unit per area of the types, and descriptors.hpp."""

import textwrap

from .areas import AREAS
from .exceptions import EXCEPTIONS
from .model import ARRAY
from .text import BY_VALUE, banner, shared_signature


def table_lines(api, t):
    s = t.struct
    if t.union is not None:
        head = {"date": f"LARKWIRE_UNION_BY_DATE({s})", "fields": f"LARKWIRE_UNION_BY_FIELDS({s})"}
        lines = [head.get(t.how, f'LARKWIRE_UNION({s}, "{t.how}")')]
        records = [a for a in t.union if a in api.raw]
        for a in t.union:
            if a == "String":
                lines.append(f"LARKWIRE_MEMBER_TEXT({s})")
            elif a.startswith(ARRAY):
                lines.append(f"LARKWIRE_MEMBER_LIST({s})")
        for a, const in zip(records, t.consts):
            lines.append(f'LARKWIRE_MEMBER({s}, {api.types[a].struct}, "{const}")')
        return lines + [f"LARKWIRE_END_UNION({s})"]
    lines = [f"LARKWIRE_RECORD({s})"]
    lines += [f'LARKWIRE_{f.macro}({s}, {f.member}, "{f.key}")' for f in t.fields]
    lines += [f'LARKWIRE_ALIAS({s}, {f.member}, "{a}")' for f in t.fields for a in f.aliases]
    lines.append(f"LARKWIRE_END_RECORD({s})")
    if t.struct in EXCEPTIONS["keep_unknown"]:
        lines.append(f"LARKWIRE_KEEP_UNKNOWN({s}, {EXCEPTIONS['keep_unknown'][t.struct][0]})")
    return lines


def table_unit(api, area):
    title = next(title for a, title, _ in AREAS if a == area)
    types = api.order[area]
    about = (f"The descriptor tables of the records of {title} (larkwire/records/{area}.hpp), and the registration "
             f"of each record's use.")
    out = [banner(api)] + [f"// {line}" for line in textwrap.wrap(about, 117)] + [
           '#include "larkwire/types.hpp"', '#include "record_desc.hpp"', "", "namespace larkwire::detail {", "",
           "// clang-format off"]
    out.append("\n\n".join("\n".join(table_lines(api, t)) for t in types))
    out += ["// clang-format on", "", "}  // namespace larkwire::detail", ""]
    readers = [shared_reader(api, t, f) for t in types if t.union is not None for f in t.shared]
    if readers:
        out += ["namespace larkwire {", "", "// The members every kind of a union has.", "// clang-format off",
                "\n\n".join(readers), "// clang-format on", "", "}  // namespace larkwire", ""]
    out += ["namespace larkwire {", "", "// clang-format off"]
    macro = {"ReadInLists": "LARKWIRE_READ_IN_LISTS", "Read": "LARKWIRE_READ", "Written": "LARKWIRE_WRITTEN"}
    out += [f"{macro[t.use]}({t.struct})" for t in types]
    out += ["// clang-format on", "", "}  // namespace larkwire", ""]
    return "\n".join(out)


def shared_reader(api, t, f):
    """A union's reader of a member every kind has: the member of the alternative held, else its zero."""
    lines = [f"{shared_signature(f, t.struct + '::')} const noexcept {{"]
    if f.kind not in BY_VALUE:
        lines.append(f"  static const {f.kind} none{{}};")
    lines += ["  const variant& held = *this;", "  switch (held.index()) {"]
    for i, a in enumerate(t.union, start=1):  # 0 is UnknownMember
        if a in api.raw:
            lines.append(f"    case {i}: return std::get_if<{i}>(&held)->{f.member};")
    lines += [f"    default: return {'none' if f.kind not in BY_VALUE else '{}'};", "  }", "}"]
    return "\n".join(lines)


def descriptors_header(api, methods):
    out = [banner(api),
           "// The descriptor of every record and union, and of the bases of today's configs, declared before any",
           "// table takes its address, so that no translation unit uses one before its explicit specialization is",
           "// known (record_desc.hpp includes this).",
           "#pragma once", "", "// clang-format off", "namespace larkwire {"]
    out += [f"struct {o.struct};" for o in methods.options]
    out += ["}  // namespace larkwire", "// clang-format on", "", "namespace larkwire::detail {", "",
            "// clang-format off"]
    for area in api.areas:
        for t in api.order[area]:
            if t.union is not None:
                out.append(f"template <> const UnionDesc UnionDescOf<::larkwire::{t.struct}>::desc;")
            else:
                out.append(f"template <> RecordDesc RecordDescOf<::larkwire::{t.struct}>::desc;")
    out += [f"template <> RecordDesc RecordDescOf<::larkwire::{o.struct}>::desc;" for o in methods.options]
    out += ["// clang-format on", "", "}  // namespace larkwire::detail", ""]
    return "\n".join(out)
