// Form encoding of request fields (application/x-www-form-urlencoded).
#pragma once

#include <string>
#include <string_view>

#include "larkwire/configs.hpp"

namespace larkwire::detail {

/// Appends text with every byte but ASCII letters, digits and "-_.~" percent-escaped
/// in uppercase hex, and a space written as "+".
void appendFormEscaped(std::string& out, std::string_view text);

/// Encodes the fields as name=value pairs joined by "&", names in byte order,
/// one pair per value in the order given.
std::string encodeForm(const Values& values);

}  // namespace larkwire::detail
