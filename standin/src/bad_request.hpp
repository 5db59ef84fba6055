// The error of a call the service refuses as malformed.
#pragma once

#include <string>
#include <string_view>

#include "larkwire/error.hpp"

namespace larkwire::standin::detail {

/// "Bad Request: <description>", carrying the 400 answer the service gives for it.
inline Error badRequest(std::string_view description) {
  const std::string text = "Bad Request: " + std::string(description);
  return Error(text).withAnswer(400, 400, text, 0, 0);
}

}  // namespace larkwire::standin::detail
