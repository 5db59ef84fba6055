# Compiles every C++ block of README.md, so the documentation cannot drift from the API.
# A block with a main() is a whole program; any other block is the body of a function
# that has `bot` (std::shared_ptr<larkwire::BotAPI>) and `chat_id` to work with. A block that
# uses the bot side (larkwire::dispatch) is compiled only when the build makes it.
set(readme ${PROJECT_SOURCE_DIR}/README.md)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme})
file(READ ${readme} text)
set(dir ${PROJECT_BINARY_DIR}/readme_snippets)
set(sources "")
set(fence "```cpp\n")
set(n 0)
set(dispatch_include "")
if(LARKWIRE_BUILD_DISPATCH)
  set(dispatch_include "#include \"larkwire/dispatch.hpp\"\n")
endif()
while(TRUE)
  string(FIND "${text}" "${fence}" start)
  if(start EQUAL -1)
    break()
  endif()
  string(LENGTH "${fence}" fence_length)
  math(EXPR start "${start} + ${fence_length}")
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "```" end)
  string(SUBSTRING "${text}" 0 ${end} block)
  string(SUBSTRING "${text}" ${end} -1 text)
  math(EXPR n "${n} + 1")
  string(FIND "${block}" "dispatch" uses_dispatch)
  if(NOT uses_dispatch EQUAL -1 AND NOT LARKWIRE_BUILD_DISPATCH)
    continue()
  endif()
  string(FIND "${block}" "int main(" has_main)
  if(has_main EQUAL -1)
    string(CONCAT code "#include <cstdint>\n#include <iostream>\n#include <memory>\n#include <string>\n"
           "#include \"larkwire/larkwire.hpp\"\n#include \"larkwire/standin/server.hpp\"\n" ${dispatch_include}
           "[[maybe_unused]] void readmeSnippet${n}(std::shared_ptr<larkwire::BotAPI> bot, std::int64_t chat_id) {\n"
           "#line 1 \"README.md block ${n}\"\n" "${block}" "}\n")
  else()
    # Each program's main is renamed, so all of them fit in one library.
    string(REPLACE "int main(" "int readmeProgram${n}(" code "${block}")
    string(CONCAT code "#line 1 \"README.md block ${n}\"\n" "${code}")
    if(NOT DEFINED LARKWIRE_README_FIRST_BOT)
      # The first bot also becomes a program of its own, exactly as the README shows it,
      # which examples/ runs against the stand-in.
      set(LARKWIRE_README_FIRST_BOT ${dir}/first_bot.cpp)
      file(WRITE ${dir}/first_bot.cpp.new "${block}")
      file(COPY_FILE ${dir}/first_bot.cpp.new ${dir}/first_bot.cpp ONLY_IF_DIFFERENT)
      file(REMOVE ${dir}/first_bot.cpp.new)
    endif()
  endif()
  # Rewritten only when its text changed, so a re-run of cmake rebuilds no snippet.
  file(WRITE ${dir}/block_${n}.cpp.new "${code}")
  file(COPY_FILE ${dir}/block_${n}.cpp.new ${dir}/block_${n}.cpp ONLY_IF_DIFFERENT)
  file(REMOVE ${dir}/block_${n}.cpp.new)
  list(APPEND sources ${dir}/block_${n}.cpp)
endwhile()
# Blocks that the README no longer has.
file(GLOB stale ${dir}/block_*.cpp)
if(sources)
  list(REMOVE_ITEM stale ${sources})
endif()
if(stale)
  file(REMOVE ${stale})
endif()
# Compiling them answers the same in every build, so the sanitizer builds leave it to the others,
# as they do the other checks of the sources alone (LARKWIRE_SOURCE_CHECKS); the first bot is
# built and run in every build all the same.
if(sources AND LARKWIRE_SOURCE_CHECKS)
  add_library(larkwire_readme_snippets OBJECT ${sources})
  target_link_libraries(larkwire_readme_snippets PRIVATE larkwire::larkwire larkwire::standin)
  if(LARKWIRE_BUILD_DISPATCH)
    target_link_libraries(larkwire_readme_snippets PRIVATE larkwire::dispatch)
  endif()
  # A renamed main() may end without a return, as main() may.
  target_compile_options(larkwire_readme_snippets PRIVATE -Wno-return-type)
endif()
