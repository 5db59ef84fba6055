// Small texts of the HTTP layer: base64, the path's percent escapes, reason phrases and
// media types.
#pragma once

#include <string>
#include <string_view>

namespace larkwire::standin::detail {

/// `in` in base64 with padding (the alphabet of A-Z, a-z, 0-9, "+" and "/").
std::string base64(std::string_view in);

/// The standard reason phrase of an HTTP status, "" for one it does not name.
std::string_view standardReasonPhrase(int status);
/// The standard reason phrase of an HTTP status, "Error" for one it does not name.
std::string_view reasonPhrase(int status);

/// The media type of a Content-Type value, lower-cased, without parameters.
std::string mediaType(std::string_view value);

/// The path with its "%XX" escapes undone, as the service reads it before the token; false
/// on an escape without two hex digits or one that makes a NUL.
bool decodePath(std::string_view path, std::string& out);

}  // namespace larkwire::standin::detail
