#include "form.hpp"

#include "ascii.hpp"

namespace larkwire::standin::detail {
namespace {

Error formError(std::string_view what) { return Error("Bad Request: invalid form body: " + std::string(what)); }

// Decodes one name or value; false on a bad escape.
bool decodeComponent(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      const int hi = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
      const int lo = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        return false;
      }
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

}  // namespace

Error parseForm(std::string_view text, ParsedForm& fields) {
  if (text.empty()) {
    return {};
  }
  ParsedForm parsed;
  std::string name;
  std::string value;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view pair = text.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    if (pair.empty()) {
      return formError("empty field");
    }
    if (eq == std::string_view::npos) {
      return formError("field without \"=\"");
    }
    if (eq == 0) {
      return formError("empty field name");
    }
    if (!decodeComponent(pair.substr(0, eq), name) || !decodeComponent(pair.substr(eq + 1), value)) {
      return formError("\"%\" not followed by two hex digits");
    }
    parsed.emplace_back(name, value);
    start = end + 1;
  }
  fields.insert(fields.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
  return {};
}

}  // namespace larkwire::standin::detail
