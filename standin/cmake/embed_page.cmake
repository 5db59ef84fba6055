# Writes the chat page's files into a C++ source as byte arrays with a table of names and
# media types, so the stand-in serves its page with nothing beside it:
#   cmake -DOUT=<cpp> -DFILES=<file|file|...> -P embed_page.cmake
string(REPLACE "|" ";" FILES "${FILES}")
set(arrays "")
set(rows "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  get_filename_component(ext "${path}" EXT)
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "embed_page: no media type for ${name}")
  endif()
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
         bytes "${bytes}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {\n${bytes}0x00};\n")
  string(APPEND rows "    {\"${name}\", \"${type}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
     "// Generated from standin/page by standin/cmake/embed_page.cmake; do not edit.\n"
     "#include <cstddef>\n\nnamespace larkwire::standin::detail {\n"
     "struct PageAsset {\n  const char* name;\n  const char* type;\n  const unsigned char* bytes;\n  std::size_t size;\n};\n"
     "extern const PageAsset kPageAssets[];\nextern const std::size_t kPageAssetCount;\n"
     "namespace {\n${arrays}}  // namespace\n"
     "const PageAsset kPageAssets[] = {\n${rows}};\n"
     "const std::size_t kPageAssetCount = ${index};\n}  // namespace larkwire::standin::detail\n")
file(RENAME "${OUT}.tmp" "${OUT}")
