# Compiles context_compile_fail_test.cpp once per case and checks the compiler's answer: "fine"
# must compile, every other case must fail with its message.
# Then every config of the API must go through Fill, Call and (where it sends a message) Reply.
# Run as: cmake -DCXX=<compiler> -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -P context_compile_fail_test.cmake
cmake_minimum_required(VERSION 3.20)
set(test_source "${SOURCE_DIR}/dispatch/test/context_compile_fail_test.cpp")
set(flags -std=c++20 "-I${SOURCE_DIR}/larkwire/include" "-I${SOURCE_DIR}/dispatch/include")
set(cases
  "fine|"
  "reply_with_a_config_that_sends_nothing|Reply sends a message: give it a text or the config of a method that sends one"
  "reply_with_a_number|Reply sends a message: give it a text or the config of a method that sends one"
  "reply_to_with_a_config_that_sends_nothing|ReplyTo sends a message in reply"
  "object_of_no_kind|Object<T> gives the record of an update's kind")

include("${SOURCE_DIR}/cmake/compile-cases.cmake")
larkwire_check_compile_cases()

# Every config: the generated ones and those of larkwire/configs.hpp (less the abstract base).
file(GLOB config_headers "${SOURCE_DIR}/larkwire/include/larkwire/methods/*.hpp")
list(APPEND config_headers "${SOURCE_DIR}/larkwire/include/larkwire/configs.hpp")
set(configs "")
foreach(header IN LISTS config_headers)
  file(STRINGS "${header}" lines REGEX "^struct (LARKWIRE_EXPORT )?[A-Za-z]+Config[ {:]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^struct (LARKWIRE_EXPORT )?([A-Za-z]+Config).*" "\\2" name "${line}")
    if(NOT name STREQUAL "BaseFileConfig")
      list(APPEND configs "${name}")
    endif()
  endforeach()
endforeach()
list(LENGTH configs count)
if(count LESS 150)
  message(SEND_ERROR "found only ${count} configs in the library's headers")
  math(EXPR failures "${failures} + 1")
endif()
set(every "#include \"larkwire/dispatch/context.hpp\"\nnamespace larkwire::dispatch {\n")
string(APPEND every "template <class C> void use(const Context& ctx) {\n  C c{};\n  static_cast<void>(ctx.Fill(c));\n")
string(APPEND every "  static_cast<void>(ctx.Call(C{}));\n")
string(APPEND every "  if constexpr (detail::SendsMessage<C>) static_cast<void>(ctx.Reply(C{}));\n}\n")
string(APPEND every "void every(const Context& ctx) {\n")
foreach(name IN LISTS configs)
  string(APPEND every "  use<${name}>(ctx);\n")
endforeach()
string(APPEND every "}\n}  // namespace larkwire::dispatch\n")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/every_config.cpp" "${every}")
execute_process(
  COMMAND "${CXX}" ${flags} -fsyntax-only "${WORK_DIR}/every_config.cpp"
  RESULT_VARIABLE status ERROR_VARIABLE diagnostics OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(SEND_ERROR "the ${count} configs do not all go through Fill, Call and Reply:\n${diagnostics}")
  math(EXPR failures "${failures} + 1")
else()
  message(STATUS "all ${count} configs go through Fill, Call and Reply")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) went wrong")
endif()
