"""The record headers: larkwire/records/<area>.hpp, forward.hpp (every record declared, with its use) and
all.hpp."""

from .exceptions import FUNCTION_HEADERS
from .model import ARRAY, RECORD_LISTS, USE_TITLES, USES, default_init
from .text import aligned, banner, shared_signature, std_headers, zero_text


def struct_text(api, t):
    lines = [f"/// {t.doc.rstrip('.')}." if t.doc else None, f"/// See {t.href}"]
    lines = [line for line in lines if line]
    if t.union is not None:
        alts = ["UnknownMember"]
        for a in t.union:
            if a == "String":
                alts.append("std::string")
            elif a.startswith(ARRAY):
                alts.append(f"std::vector<larkwire::{t.struct}>")
            else:
                alts.append(f"larkwire::{api.types[a].struct}")
        export = "LARKWIRE_EXPORT " if t.shared else ""
        head = f"struct {export}{t.struct} : std::variant<"
        pad = " " * len(head)
        lines.append(head + (",\n" + pad).join(alts) + "> {")
        lines += ["  using variant::variant;", "  using variant::operator=;"]
        for f in t.shared:
            lines += [f'  /// "{f.key}", which every kind has; {zero_text(f.kind)} for a kind this version does not know.',
                      f"  {shared_signature(f)} const noexcept;"]
        lines.append("};")
        return "\n".join(lines)
    export = "LARKWIRE_EXPORT " if t.functions else ""
    if not t.fields and not t.extra:
        lines.append(f"struct {export}{t.struct} {{}};")
        return "\n".join(lines)
    lines.append(f"struct {export}{t.struct} {{")
    rows = [(f"{f.kind} {f.member}{default_init(f.kind) if f.init is None else f.init};", f.comment)
            for f in t.fields] + t.extra
    lines += aligned(rows)
    if t.functions:
        lines.append("")
    for doc, decl in t.functions:
        lines += [f"  /// {line}" for line in doc]
        lines.append(f"  {decl}")
    lines.append("};")
    return "\n".join(lines)


def area_header(api, area, title):
    structs = [struct_text(api, t) for t in api.order[area]]
    includes = sorted(["larkwire/record_support.hpp", "larkwire/records/forward.hpp"]
                      + [f"larkwire/records/{d}.hpp" for d in api.area_deps[area]]
                      + [h for h, name in FUNCTION_HEADERS.items() if name in "\n".join(structs)])
    out = [banner(api), f"// larkwire/records/{area}.hpp: the records of {title}.", "#pragma once", ""]
    out += std_headers(structs) + [""] + [f'#include "{i}"' for i in includes] + [""]
    out += ["namespace larkwire {", "", "// clang-format off", "\n\n".join(structs), "// clang-format on", "",
            "}  // namespace larkwire", ""]
    return "\n".join(out)


def forward_header(api):
    out = [banner(api),
           "// larkwire/records/forward.hpp: every record of the Bot API, declared, and its use (what the library",
           "// does with it: detail::RecordUse).",
           "#pragma once", "", "#include <optional>", "#include <vector>", "",
           '#include "larkwire/record_support.hpp"', "", "namespace larkwire {", "", "// clang-format off"]
    for area in api.areas:
        out += [f"// {area}"] + [f"struct {t.struct};" for t in api.order[area]]
    out += ["// clang-format on", ""]
    for name, item in RECORD_LISTS.items():
        out += [f"/// One row of buttons; an absent row is written as null.",
                f"using {name} = std::optional<std::vector<{item}>>;", ""]
    out += ["namespace detail {", "// clang-format off"]
    every = [t for area in api.areas for t in api.order[area]]
    for use in USES:
        out.append(f"// {USE_TITLES[use]}")
        out += [f"template <> inline constexpr RecordUse kRecordUse<{t.struct}> = RecordUse::{use};"
                for t in every if t.use == use]
    out += ["// clang-format on", "}  // namespace detail", "", "}  // namespace larkwire", ""]
    return "\n".join(out)


def all_header(api):
    out = [banner(api), "// larkwire/records/all.hpp: every record of the Bot API.", "#pragma once", ""]
    out += sorted(f'#include "larkwire/records/{area}.hpp"' for area in api.areas) + [""]
    return "\n".join(out)
