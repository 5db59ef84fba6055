# Compiles compile_fail_test.cpp once per case and checks the compiler's answer:
# "fine" must compile, every other case must fail with its message.
# Run as: cmake -DCXX=<compiler> -DSOURCE_DIR=<project> -P compile_fail_test.cmake
cmake_minimum_required(VERSION 3.20)
set(cases
  "fine|"
  "encodable_from_text|Encodable holds a record of the library"
  "from_json_into_int|FromJSON reads a record the service sends"
  "from_json_into_written_record|FromJSON reads a record the service sends"
  "to_json_of_text|ToJSON writes a record of the library"
  "debug_string_of_int|DebugString renders a record of the library"
  "table_empty_key|field table: a field has an empty JSON key or debug name"
  "table_non_ascii_key|field table: a JSON key holds a byte beyond ASCII"
  "table_repeated_key|field table: a JSON key is listed twice"
  "table_omit_never_absent|field table: Omit::WhenAbsent on a member that cannot be absent"
  "table_misnamed|field table: a field's debug name is not its member's name")

set(failures 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 want)
  execute_process(
    COMMAND "${CXX}" -std=c++20 -fsyntax-only "-DLARKWIRE_CASE_${name}"
            "-I${SOURCE_DIR}/larkwire/include" "-I${SOURCE_DIR}/larkwire/src"
            "${SOURCE_DIR}/larkwire/test/compile_fail_test.cpp"
    RESULT_VARIABLE status ERROR_VARIABLE diagnostics OUTPUT_QUIET)
  if(name STREQUAL "fine")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "case ${name}: the right uses do not compile:\n${diagnostics}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(status EQUAL 0)
    message(SEND_ERROR "case ${name}: compiled, but must not")
    math(EXPR failures "${failures} + 1")
  else()
    string(FIND "${diagnostics}" "${want}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "case ${name}: refused without \"${want}\":\n${diagnostics}")
      math(EXPR failures "${failures} + 1")
    else()
      message(STATUS "case ${name}: refused with \"${want}\"")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) went wrong")
endif()
