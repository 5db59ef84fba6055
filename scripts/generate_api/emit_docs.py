"""docs/methods.md: every method with its config, its result and its official page."""

from .text import banner


def methods_doc(methods):
    alias = {struct: name for name, struct, _ in methods.aliases}
    rows = {name: (f"`{struct}`" + (f" or `{alias[struct]}`" if struct in alias else "") + " (larkwire/configs.hpp)",
                   returns, href) for name, struct, returns, href in methods.today}
    for m in methods.methods:
        rows[m.name] = (f"`{m.struct}` (larkwire/methods/{m.area}.hpp)", m.returns, m.href)
    out = [banner(methods.api, "<!--", " -->"),
           "# Every method and its config", "",
           f"The {len(methods.api.schema['methods'])} methods of {methods.api.schema.get('version', 'the Bot API')}, "
           f"from `api/{methods.api.source}`.", "",
           "`bot->Call(config)` sends any of these and gives the method's result as the type below (`Boolean` is",
           "`bool`, `Integer` is `std::int64_t`, `String` is `std::string`, `Array of` a `std::vector`, `Message or",
           "Boolean` a `larkwire::MessageOrBool`). Each method links to its official page. Every config has the name of",
           "its method (`sendPoll`: `SendPollConfig`); those of `larkwire/configs.hpp` have a shorter one beside it",
           "(`MessageConfig`, also `SendMessageConfig`), with `New...` helpers in `larkwire/helpers.hpp`.", "",
           "| method | config | result |", "|---|---|---|"]
    for name in methods.api.schema["methods"]:
        config, returns, href = rows[name]
        out.append(f"| [{name}]({href}) | {config} | {returns} |")
    return "\n".join(out) + "\n"
