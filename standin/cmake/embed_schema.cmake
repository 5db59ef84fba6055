# Writes the Bot API schema's JSON text into a C++ source as a byte array, so the stand-in
# carries it built in: cmake -DIN=<json> -DOUT=<cpp> -P embed_schema.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       bytes "${bytes}")
file(WRITE "${OUT}.tmp"
     "// Generated from the project's Bot API schema by standin/cmake/embed_schema.cmake; do not edit.\n"
     "#include <cstddef>\n\nnamespace larkwire::standin::detail {\n"
     "extern const unsigned char kSchemaJSON[];\nextern const std::size_t kSchemaJSONSize;\n"
     "const unsigned char kSchemaJSON[] = {\n${bytes}0x00};\n"
     "const std::size_t kSchemaJSONSize = ${size};\n}  // namespace larkwire::standin::detail\n")
file(RENAME "${OUT}.tmp" "${OUT}")
