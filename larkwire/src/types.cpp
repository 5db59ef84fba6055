// The records' hand-written member functions, Encodable, and the debug form of form values;
// the records' operations come from their tables (generated/tables_*.cpp).
#include "larkwire/types.hpp"

#include <vector>

#include "json_reader.hpp"
#include "record_desc.hpp"

namespace larkwire {

std::string User::String() const {
  if (!UserName.empty()) return UserName;
  if (LastName.empty()) return FirstName;
  return FirstName + " " + LastName;
}

bool Chat::IsPrivate() const noexcept { return Type == "private"; }
bool Chat::IsGroup() const noexcept { return Type == "group"; }
bool Chat::IsSuperGroup() const noexcept { return Type == "supergroup"; }
bool Chat::IsChannel() const noexcept { return Type == "channel"; }

Result<std::string> Encodable::ToJSON() const {
  if (holder_ == nullptr) return {"null", {}};
  return holder_->encode();
}

namespace detail {

std::string debugString(const Values* v) {
  std::string out = "map[";
  if (v != nullptr) {
    bool first = true;
    for (const auto& [name, texts] : *v) {
      if (!first) out += ' ';
      first = false;
      out += name;
      out += ":[";
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ' ';
        out += texts[i];
      }
      out += ']';
    }
  }
  out += ']';
  return out;
}

}  // namespace detail
}  // namespace larkwire

// The answer envelope is the library's own record, not one of the API's types.
namespace larkwire::detail {
// clang-format off
LARKWIRE_RECORD(APIResponse)
LARKWIRE_FIELD(APIResponse, Ok, "ok")
LARKWIRE_RAW(APIResponse, Result, "result")
LARKWIRE_FIELD(APIResponse, ErrorCode, "error_code")
LARKWIRE_FIELD(APIResponse, Description, "description")
LARKWIRE_FIELD(APIResponse, Parameters, "parameters")
LARKWIRE_END_RECORD(APIResponse)
LARKWIRE_READ(APIResponse)
// clang-format on
}  // namespace larkwire::detail
