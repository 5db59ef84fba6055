"""The configs: larkwire/methods/<area>.hpp, options.hpp and all.hpp, and their parameter tables,
src/generated/methods_<area>.cpp (one unit per area of the methods) and methods_options.cpp."""

import textwrap

from .areas import METHOD_AREAS
from .model import default_init
from .text import aligned, banner, std_headers


def config_text(m):
    lines = [f"/// See {m.href}", f"struct {m.struct} {{"]
    rows = [(f'static constexpr std::string_view kMethod = "{m.name}";', "the method's name"),
            (f"using Result = {m.result};", "what the method answers")]
    rows += [(f"{p.kind} {p.member}{default_init(p.kind)};", p.comment) for p in m.params]
    if m.attaching:
        rows.append(("std::vector<larkwire::Attachment> Attachments{};",
                     "the new files its records name by \"attach://<name>\", sent as parts of those names"))
    lines += aligned(rows)
    lines.append("};")
    return "\n".join(lines)


def method_header(methods, area, title):
    structs = [config_text(m) for m in methods.by_area(area)]
    out = [banner(methods.api), f"// larkwire/methods/{area}.hpp: the configs of the methods of {title}.",
           "#pragma once", ""]
    out += sorted(std_headers(structs) + ["#include <string_view>"]) + [""]
    out += ['#include "larkwire/call_support.hpp"', '#include "larkwire/types.hpp"', ""]
    out += ["namespace larkwire {", "", "// clang-format off", "\n\n".join(structs), "// clang-format on", "",
            "}  // namespace larkwire", ""]
    return "\n".join(out)


def options_header(methods):
    structs = []
    for o in methods.options:
        config = o.struct[:-len("Options")]
        rows = [(f"{p.kind} {p.member}{default_init(p.kind)};", p.comment) for p in o.params]
        lines = [f"/// The parameters of {o.name} that {config}'s own fields do not cover, each sent only when set.",
                 f"/// See {o.href}", f"struct {o.struct} {{"] + aligned(rows) + ["};"]
        structs.append("\n".join(lines))
    out = [banner(methods.api),
           "// larkwire/methods/options.hpp: the further parameters of the methods that today's configs serve, as",
           "// bases of those configs (larkwire/configs.hpp).", "#pragma once", ""]
    out += sorted(std_headers(structs)) + [""]
    out += ['#include "larkwire/files.hpp"', '#include "larkwire/types.hpp"', ""]
    out += ["namespace larkwire {", "", "// clang-format off", "\n\n".join(structs), "// clang-format on", "",
            "}  // namespace larkwire", ""]
    return "\n".join(out)


def options_unit(methods):
    out = [banner(methods.api),
           "// The parameter tables of the bases of today's configs (larkwire/methods/options.hpp).",
           '#include "larkwire/bot.hpp"', '#include "method_tables.hpp"', "", "namespace larkwire::detail {", "",
           "// clang-format off"]
    blocks = []
    for o in methods.options:
        lines = [f"LARKWIRE_PARAMS({o.struct})"]
        lines += [f'LARKWIRE_{p.macro}({o.struct}, {p.member}, "{p.key}")' for p in o.params]
        lines.append(f"LARKWIRE_END_PARAMS({o.struct})")
        blocks.append("\n".join(lines))
    out.append("\n\n".join(blocks))
    out += ["// clang-format on", "", "}  // namespace larkwire::detail", ""]
    return "\n".join(out)


def names_header(methods):
    structs = [f"struct {struct};" for _, struct, _ in methods.aliases]
    names = [f"/// The config of {name}, {struct}, by the name every other method's config has.\n"
             f"using {alias} = {struct};" for alias, struct, name in methods.aliases]
    out = [banner(methods.api),
           "// larkwire/methods/names.hpp: the configs of larkwire/configs.hpp by the names the generated configs",
           "// have (sendMessage -> SendMessageConfig), so that every method's config is found by its name.",
           "#pragma once", "", "namespace larkwire {", "", "// clang-format off"] + structs + [""]
    out += ["\n".join(names), "// clang-format on", "", "}  // namespace larkwire", ""]
    return "\n".join(out)


def methods_all_header(methods):
    out = [banner(methods.api), "// larkwire/methods/all.hpp: a config for every method of the Bot API that",
           "// larkwire/configs.hpp does not serve.", "#pragma once", ""]
    out += sorted(f'#include "larkwire/methods/{area}.hpp"' for area in methods.areas) + [""]
    return "\n".join(out)


def method_unit(methods, area):
    title = next(title for a, title, _ in METHOD_AREAS if a == area)
    about = (f"The parameter tables of the configs of {title} (larkwire/methods/{area}.hpp), and each config's "
             f"method.")
    out = [banner(methods.api)] + ["// " + line for line in textwrap.wrap(about, 117)] + [
           '#include "larkwire/bot.hpp"', '#include "method_tables.hpp"', "", "namespace larkwire::detail {", "",
           "// clang-format off"]
    blocks = []
    for m in methods.by_area(area):
        s = m.struct
        lines = [f"LARKWIRE_PARAMS({s})"]
        lines += [f'LARKWIRE_{p.macro}({s}, {p.member}, "{p.key}")' for p in m.params]
        lines.append(f"LARKWIRE_END_PARAMS({s})")
        if m.attaching:
            lines.append(f'LARKWIRE_METHOD_ATTACHING({s}, "{m.returns}", Attachments)')
        else:
            lines.append(f'LARKWIRE_METHOD({s}, "{m.returns}")')
        blocks.append("\n".join(lines))
    out.append("\n\n".join(blocks))
    out += ["// clang-format on", "", "}  // namespace larkwire::detail", ""]
    return "\n".join(out)
