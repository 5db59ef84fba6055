// Strict parsing of application/x-www-form-urlencoded bodies and query strings.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "larkwire/error.hpp"

namespace larkwire::standin::detail {

/// Fields as a request sent them (query, form or multipart text parts), in order; a repeated
/// name keeps every value.
using ParsedForm = std::vector<std::pair<std::string, std::string>>;

/// Appends the fields of `text` to `fields`: "+" is a space, "%XX" takes two hex digits of
/// either case. Every pair needs a non-empty name and "="; an empty text has no fields.
/// A malformed text gives an error "Bad Request: ..." and leaves `fields` as it was.
Error parseForm(std::string_view text, ParsedForm& fields);

}  // namespace larkwire::standin::detail
