// The envelope alone, as json_reader.cpp's decodeAnswer(body, env) reads it:
// that file sees only the template's declaration. Made here, in a file of its
// own, so that a program reading answers does not link every record's
// operations along with it (types.cpp).
#include "answer_decode.hpp"

namespace larkwire::detail {

template Error decodeAnswer<APIResponse>(std::string_view, APIResponse&, APIResponse*, ResultText, bool, ResultInto);

}  // namespace larkwire::detail
