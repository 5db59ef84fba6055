# Compiles state_compile_fail.cpp once per case and checks the compiler's answer: "fine" must
# compile, every other case must fail with its message.
# Run as: cmake -DCXX=<compiler> -DSOURCE_DIR=<project> -P state_compile_fail.cmake
cmake_minimum_required(VERSION 3.20)
set(test_source "${SOURCE_DIR}/dispatch/test/state_compile_fail.cpp")
set(flags -std=c++20 "-I${SOURCE_DIR}/dispatch/include" "-I${SOURCE_DIR}/larkwire/include")
set(cases
  "fine|"
  "state_of_no_kind|a conversation's state is an enum or a std::string naming it"
  "data_of_no_kind|a conversation's data is a std::string, a number, a bool, an enum"
  "member_of_no_kind|a member listed in Fields() is a std::string, a number"
  "member_of_another_struct|a Field listed in Fields() names a member of another struct")

include("${SOURCE_DIR}/cmake/compile-cases.cmake")
larkwire_check_compile_cases()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) went wrong")
endif()
