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
include("${SOURCE_DIR}/cmake/compile-cases.cmake")
larkwire_check_compile_cases()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) went wrong")
endif()
