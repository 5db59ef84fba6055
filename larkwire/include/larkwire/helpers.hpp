// larkwire/helpers.hpp: constructors of configs, keyboards and inline results.
//
// Each constructor fills what its request needs; set the rest by name:
//   auto cfg = NewPhotoUpload(chat_id, "tests/image.jpg");
//   cfg.Caption = "a photo";
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "larkwire/configs.hpp"
#include "larkwire/types.hpp"

namespace larkwire {

// --- Keyboards and inline query results ---

// --- Message configs ---

}  // namespace larkwire
