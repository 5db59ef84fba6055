# Compiles router_compile_fail_test.cpp once per case and checks the compiler's answer:
# "fine" must compile, every other case must fail with its message.
# Run as: cmake -DCXX=<compiler> -DSOURCE_DIR=<project> -P router_compile_fail_test.cmake
cmake_minimum_required(VERSION 3.20)
set(test_source "${SOURCE_DIR}/dispatch/test/router_compile_fail_test.cpp")
set(flags -std=c++20 "-I${SOURCE_DIR}/larkwire/include" "-I${SOURCE_DIR}/webhook/include"
          "-I${SOURCE_DIR}/dispatch/include")
set(cases
  "fine|"
  "kind_handler_of_another_record|a handler of a kind takes (Context&) or (Context&, const <the kind's record>&)"
  "handler_returning_a_number|a handler takes (Context&) or, behind a filter of messages, (Context&, const Message&)"
  "handler_not_copyable|a handler must be copyable"
  "middleware_without_next|a middleware takes (Context&, Next) and returns void or larkwire::Error"
  "fallback_taking_a_record|a fallback takes (Context&)"
  "packer_of_a_double|each member must be a std::string, a bool, an integer or an enum")
set(failures 0)
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 want)
  execute_process(
    COMMAND "${CXX}" ${flags} -fsyntax-only "-DLARKWIRE_CASE_${name}" "${test_source}"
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
