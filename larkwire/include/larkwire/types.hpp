// larkwire/types.hpp: the records the service's JSON answers decode into.
//
// Records are plain values, one struct for each type of the Bot API (larkwire/records/, generated from the
// schema by scripts/generate-api), with a union (a std::variant) for each type that is one of several.
// Optional parts are shared pointers to const records (absent when null); copies of a record may share them.
// ToJSON and DebugString work on every record (the Record concept), FromJSON on the ones the service sends
// (ReadableRecord); larkwire/records/forward.hpp says which is which.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "larkwire/http.hpp"
#include "larkwire/record_support.hpp"
#include "larkwire/records/all.hpp"
#include "larkwire/records/forward.hpp"
#include "larkwire/url.hpp"

namespace larkwire {

/// The envelope of every answer of the service.
struct APIResponse {
  bool Ok = false;             ///< true when the service carried out the method
  std::string Result{};        ///< the raw JSON text of "result", exactly as received; "" when absent
  std::int64_t ErrorCode = 0;  ///< the service's error code when Ok is false
  std::string Description{};   ///< the service's explanation
  std::shared_ptr<const ResponseParameters> Parameters{};  ///< absent when the answer had none
};

namespace detail {
template <>
inline constexpr RecordUse kRecordUse<APIResponse> = RecordUse::Read;
}  // namespace detail

}  // namespace larkwire
