// larkwire/configs.hpp: what a request carries.
//
// Form values and parameter maps are the text fields of a request; the request
// configs that render them are declared here too.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace larkwire {

/// Form values: each field name with one or more texts, posted in byte order of the names.
using Values = std::map<std::string, std::vector<std::string>>;

/// Parameter map: the text fields of a multipart upload, one text per name.
using Params = std::map<std::string, std::string>;

}  // namespace larkwire
