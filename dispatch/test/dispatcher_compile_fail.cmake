# Compiles dispatcher_compile_fail.cpp once per case: "fine" must compile, every other case
# must fail with its message.
# Run as: cmake -DCXX=<compiler> -DSOURCE_DIR=<project> -P dispatcher_compile_fail.cmake
cmake_minimum_required(VERSION 3.20)
set(test_source "${SOURCE_DIR}/dispatch/test/dispatcher_compile_fail.cpp")
set(flags -std=c++20 "-I${SOURCE_DIR}/larkwire/include" "-I${SOURCE_DIR}/webhook/include"
          "-I${SOURCE_DIR}/dispatch/include")
set(cases
  "fine|"
  "temporary_handling|the dispatcher keeps a reference to its handling: pass a named router or Handling that outlives it"
  "not_a_handling|a dispatcher runs a larkwire::dispatch::Handling, such as a Router")
include("${SOURCE_DIR}/cmake/compile-cases.cmake")
larkwire_check_compile_cases()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) went wrong")
endif()
