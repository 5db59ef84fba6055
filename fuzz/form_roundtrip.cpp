// Form values built from fuzz bytes go through the library's form writer and back through
// the stand-in's form parser: the same fields, in the writer's order, byte for byte. A field
// with an empty name is the one thing the parser refuses. Then the rest of the input is
// parsed as a form text of its own: what parses must survive being written and parsed again.
// The fields gathered as the configs gather them must encode as their Values do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "larkwire/src/form.hpp"
#include "larkwire/src/json_reader.hpp"
#include "standin/src/form.hpp"

namespace {

using larkwire::Error;
using larkwire::Values;
using larkwire::fuzz::Bytes;
using larkwire::fuzz::check;
using larkwire::standin::detail::ParsedForm;
namespace detail = larkwire::detail;
namespace standin = larkwire::standin::detail;

constexpr std::string_view kEmptyName = "Bad Request: invalid form body: empty field name";

bool isWireByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.~+%=&").find(c) != std::string_view::npos;
}

void writeThenParse(Bytes& in) {
  Values values;
  const int names = in.byte() % 6;
  for (int i = 0; i < names; ++i) {
    std::string name = in.text(64);
    auto& list = values[std::move(name)];
    const int count = in.byte() % 4;
    for (int j = 0; j < count; ++j) {
      list.push_back(in.text(128));
    }
  }
  static_cast<void>(detail::debugString(static_cast<const Values*>(&values)));

  ParsedForm expected;
  bool empty_name = false;
  for (const auto& [name, list] : values) {
    for (const auto& value : list) {
      expected.emplace_back(name, value);
      empty_name = empty_name || name.empty();
    }
  }
  const std::string text = detail::encodeForm(values);
  for (char c : text) {
    check(isWireByte(c), "the form writer left a byte unescaped", text);
  }

  // The configs' own form writer gives the bytes of the same fields, one text each.
  Values single;
  detail::FormFields gathered;
  for (const auto& [name, list] : values) {
    if (list.empty()) continue;
    single[name] = {list.front()};
    gathered.set(name, list.front());
  }
  check(gathered.encode() == detail::encodeForm(single), "the gathered fields encode differently", text);

  // The parser appends to what it is given and leaves it alone on a refusal.
  const ParsedForm before{{"already", "there"}};
  ParsedForm fields = before;
  const Error err = standin::parseForm(text, fields);
  if (empty_name) {
    check(err && err.message() == kEmptyName, "an empty field name is not refused as such", err ? err.message() : text);
    check(fields == before, "a refused form changed the fields");
    return;
  }
  check(!err, "the writer's form does not parse", err.message() + " in " + text);
  ParsedForm want = before;
  want.insert(want.end(), expected.begin(), expected.end());
  check(fields == want, "the parsed fields differ from those written", text);
}

void parseThenWrite(std::string_view text) {
  ParsedForm fields;
  if (standin::parseForm(text, fields)) {
    check(fields.empty(), "a refused form left fields behind");
    return;
  }
  std::string again;
  for (const auto& [name, value] : fields) {
    check(!name.empty(), "the parser accepted an empty name", text);
    if (!again.empty()) {
      again += '&';
    }
    detail::appendFormEscaped(again, name);
    again += '=';
    detail::appendFormEscaped(again, value);
  }
  ParsedForm reparsed;
  const Error err = standin::parseForm(again, reparsed);
  check(!err && reparsed == fields, "parsed fields do not survive being written again", again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  writeThenParse(in);
  parseThenWrite(in.rest());
  return 0;
}
