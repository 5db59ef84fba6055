// The error of a call the service refuses as malformed.
#pragma once

#include <string>
#include <string_view>

#include "larkwire/error.hpp"

namespace larkwire::standin::detail {

/// "Bad Request: <description>", carrying the 400 answer the service gives for it.
inline Error badRequest(std::string_view description) {
  const std::string text = "Bad Request: " + std::string(description);
  return Error(text).WithAnswer({.Status = 400, .ErrorCode = 400, .Description = text});
}

}  // namespace larkwire::standin::detail
